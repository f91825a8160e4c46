// The top view's current frame, over the background of top_view.js: the
// camera, the view's width on the ground, the sight line and the aircraft.

import { AIRCRAFT_COLOUR } from "./aircraft_model.js";
import { FAR_HEIGHT } from "./far_square.js";
import { labelSpot } from "./label_places.js";
import { COMPARED_COLOUR } from "./strips.js";

// The view's width on the ground: the horizontal field of view, for a view
// of 16 by 9.
function drawWedge(ctx, c, s, fovDegrees) {
  const across = Math.atan(Math.tan(fovDegrees * Math.PI / 360) * 16 / 9);
  const reach = 40;
  ctx.fillStyle = "rgba(214,39,40,0.12)";
  ctx.beginPath();
  ctx.moveTo(c[0], c[1]);
  ctx.lineTo(c[0] + reach * Math.cos(s.heading - across), c[1] - reach * Math.sin(s.heading - across));
  ctx.lineTo(c[0] + reach * Math.cos(s.heading + across), c[1] - reach * Math.sin(s.heading + across));
  ctx.closePath();
  ctx.fill();
}

export function drawTopNow(ctx, f, s, fovDegrees) {
  const a = [f.px(s.aircraft[0]), f.py(s.aircraft[1])];
  const c = [f.px(s.camera[0]), f.py(s.camera[1])];
  drawWedge(ctx, c, s, fovDegrees);
  ctx.strokeStyle = "#555";
  ctx.lineWidth = 1;
  ctx.setLineDash([4, 3]);
  ctx.beginPath(); ctx.moveTo(c[0], c[1]); ctx.lineTo(a[0], a[1]); ctx.stroke();
  ctx.setLineDash([]);
  ctx.fillStyle = "#d62728";
  ctx.fillRect(c[0] - 4, c[1] - 4, 8, 8);
  // With --compare, the other build's camera: an open square of its colour.
  if (s.other && Number.isFinite(s.other.camera[0]) && Number.isFinite(s.other.camera[1])) {
    ctx.strokeStyle = COMPARED_COLOUR;
    ctx.lineWidth = 2;
    ctx.strokeRect(f.px(s.other.camera[0]) - 5, f.py(s.other.camera[1]) - 5, 10, 10);
    ctx.lineWidth = 1;
  }
  // The aircraft: a triangle along its travel, in the camera view's colour.
  const yaw = s.travelYaw;
  ctx.fillStyle = AIRCRAFT_COLOUR;
  ctx.strokeStyle = "#5a005a";
  ctx.beginPath();
  ctx.moveTo(a[0] + 10 * Math.cos(yaw), a[1] - 10 * Math.sin(yaw));
  ctx.lineTo(a[0] + 6 * Math.cos(yaw + 2.4), a[1] - 6 * Math.sin(yaw + 2.4));
  ctx.lineTo(a[0] + 6 * Math.cos(yaw - 2.4), a[1] - 6 * Math.sin(yaw - 2.4));
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
  // A far camera's height by it, where it meets none of the background's
  // labels; left out where it would.
  let note = null;
  if (s.placement === "far") {
    ctx.fillStyle = "#333";
    ctx.font = "11px 'DejaVu Sans', sans-serif";
    const text = `camera ${FAR_HEIGHT} up`;
    const box = labelSpot(c[0], c[1], ctx.measureText(text).width, 13, 5, [...f.labels, ...f.siteLabels],
                          { x: 0, y: 0, w: f.width, h: f.height });
    if (box) {
      ctx.fillText(text, box.x, box.y + 10);
      note = { text, ...box };
    }
  }
  return { aircraft: a, camera: c, cameraNote: note };
}
