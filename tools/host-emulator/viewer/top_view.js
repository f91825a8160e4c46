// The top view: sites, hills, the square beyond which the camera goes far,
// the aircraft's track and the near camera's, drawn once; the current frame's
// aircraft, camera and sight line drawn over them. It shows where the camera
// worked (the near frames, and their sites), or the whole flight when the
// camera never came near.
"use strict";

const FAR_HALF_SIDE = 2100;

function topViewBounds(flight) {
  const { cols } = flight;
  let b = { low0: Infinity, high0: -Infinity, low1: Infinity, high1: -Infinity };
  const add = (h0, h1) => {
    if (!Number.isFinite(h0) || !Number.isFinite(h1)) return;
    b.low0 = Math.min(b.low0, h0); b.high0 = Math.max(b.high0, h0);
    b.low1 = Math.min(b.low1, h1); b.high1 = Math.max(b.high1, h1);
  };
  for (let k = 0; k < flight.kept; ++k)
    if ((cols.flags[k] & PLACEMENT_MASK) === PLACEMENT_NEAR) {
      add(cols.aircraft[0][k], cols.aircraft[1][k]);
      add(cols.camera[0][k], cols.camera[1][k]);
      const site = flight.sites[cols.site[k]];
      if (site) add(site.h0, site.h1);
    }
  if (!Number.isFinite(b.low0)) {
    for (let k = 0; k < flight.kept; ++k) add(cols.aircraft[0][k], cols.aircraft[1][k]);
    for (const s of flight.sites) add(s.h0, s.h1);
  }
  if (!Number.isFinite(b.low0)) b = { low0: -100, high0: 100, low1: -100, high1: 100 };
  return b;
}

function makeTopView(canvas, flight) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || canvas.width, height = canvas.clientHeight || canvas.height;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const ctx = canvas.getContext("2d");

  const b = topViewBounds(flight);
  const span0 = Math.max(b.high0 - b.low0, 50) * 1.12, span1 = Math.max(b.high1 - b.low1, 50) * 1.12;
  const scale = Math.min(width / span0, height / span1);  // one scale for both axes
  const mid0 = (b.low0 + b.high0) / 2, mid1 = (b.low1 + b.high1) / 2;
  const px = (h0) => width / 2 + (h0 - mid0) * scale;
  const py = (h1) => height / 2 - (h1 - mid1) * scale;

  const background = document.createElement("canvas");
  background.width = canvas.width;
  background.height = canvas.height;
  const g = background.getContext("2d");
  g.scale(ratio, ratio);
  g.fillStyle = "#fcfcfa";
  g.fillRect(0, 0, width, height);

  // Grid at round spacings, labelled.
  const step = roundSpacing(Math.max(width, height) / scale / 7);
  g.strokeStyle = "#e4e4e4";
  g.fillStyle = "#888";
  g.font = "9px 'DejaVu Sans', sans-serif";
  g.lineWidth = 1;
  const left0 = mid0 - width / 2 / scale, right0 = mid0 + width / 2 / scale;
  const low1 = mid1 - height / 2 / scale, high1 = mid1 + height / 2 / scale;
  for (let v = Math.ceil(left0 / step) * step; v <= right0; v += step) {
    g.beginPath(); g.moveTo(px(v), 0); g.lineTo(px(v), height); g.stroke();
    g.fillText(String(Math.round(v)), px(v) + 2, height - 3);
  }
  for (let v = Math.ceil(low1 / step) * step; v <= high1; v += step) {
    g.beginPath(); g.moveTo(0, py(v)); g.lineTo(width, py(v)); g.stroke();
    g.fillText(String(Math.round(v)), 2, py(v) - 2);
  }

  for (const hill of flight.hills) {
    const [h0, h1, radius] = hill;
    const gradient = g.createRadialGradient(px(h0), py(h1), 0, px(h0), py(h1), radius * scale);
    gradient.addColorStop(0, "rgba(160,119,58,0.55)");
    gradient.addColorStop(1, "rgba(160,119,58,0)");
    g.fillStyle = gradient;
    g.beginPath(); g.arc(px(h0), py(h1), radius * scale, 0, 2 * Math.PI); g.fill();
  }
  g.setLineDash([6, 4]);
  g.strokeStyle = "#999";
  for (const s of flight.sites)
    g.strokeRect(px(s.h0 - FAR_HALF_SIDE), py(s.h1 + FAR_HALF_SIDE), 2 * FAR_HALF_SIDE * scale, 2 * FAR_HALF_SIDE * scale);
  g.setLineDash([]);

  // Tracks: the aircraft's whole path, the camera's where it was near.
  const { cols } = flight;
  g.lineWidth = 1.4;
  g.strokeStyle = "#1f5fbf";
  g.beginPath();
  for (let k = 0; k < flight.kept; ++k) {
    const x = px(cols.aircraft[0][k]), y = py(cols.aircraft[1][k]);
    if (k === 0) g.moveTo(x, y); else g.lineTo(x, y);
  }
  g.stroke();
  g.strokeStyle = "#d62728";
  g.beginPath();
  let drawing = false;
  for (let k = 0; k < flight.kept; ++k) {
    const near = (cols.flags[k] & PLACEMENT_MASK) === PLACEMENT_NEAR;
    const x = px(cols.camera[0][k]), y = py(cols.camera[1][k]);
    if (!near) { drawing = false; continue; }
    if (drawing) g.lineTo(x, y); else g.moveTo(x, y);
    drawing = true;
  }
  g.stroke();

  g.font = "12px 'DejaVu Sans', sans-serif";
  for (const s of flight.sites) {
    g.fillStyle = "#2a2a2a";
    g.fillRect(px(s.h0) - 4, py(s.h1) - 4, 8, 8);
    const roomRight = px(s.h0) + 10 + g.measureText(s.name).width < width;
    g.textAlign = roomRight ? "left" : "right";
    g.fillText(s.name, px(s.h0) + (roomRight ? 7 : -7), py(s.h1) - 7);
  }
  g.textAlign = "left";

  return function drawTopView(s, fovDegrees) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(background, 0, 0);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const a = [px(s.aircraft[0]), py(s.aircraft[1])];
    const c = [px(s.camera[0]), py(s.camera[1])];
    // The view's width on the ground: the horizontal field of view.
    const across = Math.atan(Math.tan(fovDegrees * Math.PI / 360) * 16 / 9);
    const reach = 40;
    ctx.fillStyle = "rgba(214,39,40,0.12)";
    ctx.beginPath();
    ctx.moveTo(c[0], c[1]);
    ctx.lineTo(c[0] + reach * Math.cos(s.heading - across), c[1] - reach * Math.sin(s.heading - across));
    ctx.lineTo(c[0] + reach * Math.cos(s.heading + across), c[1] - reach * Math.sin(s.heading + across));
    ctx.closePath();
    ctx.fill();
    ctx.strokeStyle = "#555";
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 3]);
    ctx.beginPath(); ctx.moveTo(c[0], c[1]); ctx.lineTo(a[0], a[1]); ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = "#d62728";
    ctx.fillRect(c[0] - 4, c[1] - 4, 8, 8);
    // The aircraft: a triangle along its travel.
    const yaw = s.travelYaw;
    ctx.fillStyle = "#1f5fbf";
    ctx.beginPath();
    ctx.moveTo(a[0] + 9 * Math.cos(yaw), a[1] - 9 * Math.sin(yaw));
    ctx.lineTo(a[0] + 5 * Math.cos(yaw + 2.4), a[1] - 5 * Math.sin(yaw + 2.4));
    ctx.lineTo(a[0] + 5 * Math.cos(yaw - 2.4), a[1] - 5 * Math.sin(yaw - 2.4));
    ctx.closePath();
    ctx.fill();
    if (s.placement === "far") {
      ctx.fillStyle = "#333";
      ctx.font = "11px 'DejaVu Sans', sans-serif";
      ctx.fillText("camera 7500 up", c[0] + 7, c[1] + 14);
    }
  };
}
