// The camera's view, drawn with Canvas 2D and a plain pinhole projection.
//
// The host's conventions: the camera stands where the plug-in reported it
// (after the ground check); heading is the angle from the h0 axis toward the
// h1 axis; pitch is positive when the view looks down, 1.57 straight down;
// the view never rolls. World axes: h0, h1 on the ground, alt up, with h1 to
// the left of a view along h0 (as on the top view, h0 to the right and h1 up).
"use strict";

const AIRCRAFT_COLOUR = "#ff00ff";  // used by nothing else on the page
const NEAR_PLANE = 0.25;

// The view's frame: forward, right and up unit vectors, and the scale that
// turns a slope into pixels.
function viewOf(camera, pitch, heading, width, height, fovDegrees) {
  const cp = Math.cos(pitch), sp = Math.sin(pitch);
  const ch = Math.cos(heading), sh = Math.sin(heading);
  const forward = [cp * ch, cp * sh, -sp];
  const right = [sh, -ch, 0];
  const up = [ch * sp, sh * sp, cp];  // right x forward
  const focal = (height / 2) / Math.tan(fovDegrees * Math.PI / 360);
  return { camera, forward, right, up, focal, cx: width / 2, cy: height / 2, width, height };
}

// World point -> [across, up, ahead] in the view's frame.
function toView(v, p0, p1, p2) {
  const d0 = p0 - v.camera[0], d1 = p1 - v.camera[1], d2 = p2 - v.camera[2];
  return [d0 * v.right[0] + d1 * v.right[1] + d2 * v.right[2],
          d0 * v.up[0] + d1 * v.up[1] + d2 * v.up[2],
          d0 * v.forward[0] + d1 * v.forward[1] + d2 * v.forward[2]];
}

function toScreen(v, q) {
  return [v.cx + v.focal * q[0] / q[2], v.cy - v.focal * q[1] / q[2]];
}

// A world segment, cut at the near plane; null when wholly behind.
function segmentOnScreen(v, a, b) {
  let qa = toView(v, a[0], a[1], a[2]), qb = toView(v, b[0], b[1], b[2]);
  if (qa[2] < NEAR_PLANE && qb[2] < NEAR_PLANE) return null;
  if (qa[2] < NEAR_PLANE || qb[2] < NEAR_PLANE) {
    const s = (NEAR_PLANE - qa[2]) / (qb[2] - qa[2]);
    const cut = [qa[0] + (qb[0] - qa[0]) * s, qa[1] + (qb[1] - qa[1]) * s, NEAR_PLANE];
    if (qa[2] < NEAR_PLANE) qa = cut; else qb = cut;
  }
  return [toScreen(v, qa), toScreen(v, qb)];
}

// Round spacings: 1, 2 or 5 times a power of ten, no less than `least`.
function roundSpacing(least) {
  const power = Math.pow(10, Math.floor(Math.log10(least)));
  for (const m of [1, 2, 5, 10]) if (m * power >= least) return m * power;
  return 10 * power;
}

// The hills as meshes of quads on rings, built once: corners in world
// coordinates and a shade from a light in the south-west, high up.
function hillMeshes(flight) {
  const rings = 10, around = 28, light = [-0.45, -0.35, 0.82];
  const quads = [];
  for (const hill of flight.hills) {
    const [c0, c1, radius] = hill;
    const corner = (i, j) => {
      const r = radius * i / rings, a = 2 * Math.PI * j / around;
      const h0 = c0 + r * Math.cos(a), h1 = c1 + r * Math.sin(a);
      return [h0, h1, groundAt(flight, h0, h1)];
    };
    for (let i = 0; i < rings; ++i)
      for (let j = 0; j < around; ++j) {
        const p = [corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)];
        const e1 = [p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]];
        const e2 = [p[3][0] - p[0][0], p[3][1] - p[0][1], p[3][2] - p[0][2]];
        if (i === 0) { e2[0] = p[2][0] - p[0][0]; e2[1] = p[2][1] - p[0][1]; e2[2] = p[2][2] - p[0][2]; }
        let n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
        if (n[2] < 0) n = n.map((x) => -x);
        const length = Math.hypot(n[0], n[1], n[2]) || 1;
        const lit = Math.max(0, (n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / length);
        const shade = 0.55 + 0.45 * lit;
        const colour = `rgb(${Math.round(118 * shade)},${Math.round(138 * shade)},${Math.round(78 * shade)})`;
        quads.push({ corners: p, colour, centre: [(p[0][0] + p[2][0]) / 2, (p[0][1] + p[2][1]) / 2, (p[0][2] + p[2][2]) / 2] });
      }
  }
  return quads;
}

// The aircraft: fuselage, nose, wings, tailplane and fin, as polygons in its
// own frame (x along its travel, y to its left, z up); span 11.
const AIRCRAFT_MODEL = (() => {
  const box = (x0, x1, y, z0, z1) => [
    [[x0, -y, z0], [x1, -y, z0], [x1, y, z0], [x0, y, z0]],
    [[x0, -y, z1], [x1, -y, z1], [x1, y, z1], [x0, y, z1]],
    [[x0, -y, z0], [x1, -y, z0], [x1, -y, z1], [x0, -y, z1]],
    [[x0, y, z0], [x1, y, z0], [x1, y, z1], [x0, y, z1]],
    [[x0, -y, z0], [x0, y, z0], [x0, y, z1], [x0, -y, z1]],
  ];
  const polygons = [
    ...box(-4.2, 3.6, 0.55, -0.5, 0.55),
    [[3.6, -0.55, -0.5], [3.6, 0.55, -0.5], [5.0, 0, 0]],  // nose
    [[3.6, -0.55, 0.55], [3.6, 0.55, 0.55], [5.0, 0, 0]],
    [[3.6, -0.55, -0.5], [3.6, -0.55, 0.55], [5.0, 0, 0]],
    [[3.6, 0.55, -0.5], [3.6, 0.55, 0.55], [5.0, 0, 0]],
    [[1.2, -5.5, 0.1], [1.2, 5.5, 0.1], [-0.4, 5.5, 0.1], [-0.4, -5.5, 0.1]],  // wings
    [[1.2, -5.5, -0.1], [1.2, 5.5, -0.1], [-0.4, 5.5, -0.1], [-0.4, -5.5, -0.1]],
    [[1.2, -5.5, -0.1], [1.2, 5.5, -0.1], [1.2, 5.5, 0.1], [1.2, -5.5, 0.1]],
    [[-3.3, -2.1, 0.3], [-3.3, 2.1, 0.3], [-4.2, 2.1, 0.3], [-4.2, -2.1, 0.3]],  // tailplane
    [[-2.9, 0, 0.55], [-4.2, 0, 0.55], [-4.2, 0, 2.3], [-3.7, 0, 2.3]],  // fin
  ];
  // The aircraft's position is the middle of its surface, so that the model
  // seen from any side is centred where the camera aims.
  let area = 0;
  const middle = [0, 0, 0];
  for (const p of polygons)
    for (let i = 1; i + 1 < p.length; ++i) {
      const [a, b, c] = [p[0], p[i], p[i + 1]];
      const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]], w = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
      const t = 0.5 * Math.hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
      area += t;
      for (let k = 0; k < 3; ++k) middle[k] += t * (a[k] + b[k] + c[k]) / 3;
    }
  return polygons.map((p) => p.map((corner) => corner.map((x, k) => x - middle[k] / area)));
})();

function drawAircraft(ctx, v, s, labels) {
  const cy = Math.cos(s.travelYaw), sy = Math.sin(s.travelYaw);
  const cc = Math.cos(s.travelClimb), sc = Math.sin(s.travelClimb);
  const [a0, a1, a2] = s.aircraft;
  const world = ([x, y, z]) => {
    const fx = x * cc - z * sc, fz = x * sc + z * cc;  // climb about the wings' axis
    return [a0 + fx * cy - y * sy, a1 + fx * sy + y * cy, a2 + fz];
  };
  const centre = toView(v, a0, a1, a2);
  if (centre[2] < NEAR_PLANE) return false;
  ctx.fillStyle = AIRCRAFT_COLOUR;
  const [px, py] = toScreen(v, centre);
  // Too far to make out: a dot of a few pixels, centred where it is.
  if (11 * v.focal / centre[2] < 10) {
    ctx.fillRect(Math.round(px) - 2, Math.round(py) - 2, 4, 4);
    labels.push("aircraft");
    return true;
  }
  for (const polygon of AIRCRAFT_MODEL) {
    const points = [];
    for (const corner of polygon) {
      const q = toView(v, ...world(corner));
      if (q[2] < NEAR_PLANE) { points.length = 0; break; }
      points.push(toScreen(v, q));
    }
    if (points.length === 0) continue;
    ctx.beginPath();
    ctx.moveTo(points[0][0], points[0][1]);
    for (let i = 1; i < points.length; ++i) ctx.lineTo(points[i][0], points[i][1]);
    ctx.closePath();
    ctx.fill();
  }
  labels.push("aircraft");
  return true;
}

// An aircraft outside the view: a white arrow on the edge toward it, with
// its distance.
function drawAircraftPointer(ctx, v, s, labels) {
  const q = toView(v, s.aircraft[0], s.aircraft[1], s.aircraft[2]);
  if (q[2] > NEAR_PLANE) {
    const [x, y] = toScreen(v, q);
    if (x >= 0 && x <= v.width && y >= 0 && y <= v.height) return;
  }
  // Its direction across the screen, also for an aircraft behind the camera.
  let dx = q[0], dy = -q[1];
  const length = Math.hypot(dx, dy);
  if (length < 1e-9) return;
  dx /= length; dy /= length;
  const margin = 26;
  const reach = Math.min((v.width / 2 - margin) / Math.max(Math.abs(dx), 1e-9),
                         (v.height / 2 - margin) / Math.max(Math.abs(dy), 1e-9));
  const x = v.cx + dx * reach, y = v.cy + dy * reach;
  ctx.fillStyle = "rgba(255,255,255,0.9)";
  ctx.strokeStyle = "rgba(0,0,0,0.6)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(x + dx * 14, y + dy * 14);
  ctx.lineTo(x - dy * 7, y + dx * 7);
  ctx.lineTo(x + dy * 7, y - dx * 7);
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
  const distance = Math.hypot(s.aircraft[0] - v.camera[0], s.aircraft[1] - v.camera[1], s.aircraft[2] - v.camera[2]);
  ctx.textAlign = dx > 0.3 ? "right" : dx < -0.3 ? "left" : "center";
  outlinedText(ctx, `aircraft ${Math.round(distance)}`, x - dx * 14, y - dy * 14 + 4, "12px 'DejaVu Sans', sans-serif", "#ffffff");
  ctx.textAlign = "left";
  labels.push("pointer:aircraft");
}

function drawSky(ctx, v) {
  const { width, height } = v;
  // The horizon of a flat world: where the view's rays run level, found
  // through the same frame as everything else in the view.
  const [f0, f1, f2] = v.forward;
  const across = Math.hypot(f0, f1);
  let horizon;
  if (across < 1e-9) {
    horizon = f2 < 0 ? -Infinity : Infinity;
  } else {
    const level = [f0 / across, f1 / across, 0];
    const up = level[0] * v.up[0] + level[1] * v.up[1];
    const ahead = level[0] * f0 + level[1] * f1;
    horizon = v.cy - v.focal * up / ahead;
  }
  const top = Math.max(0, Math.min(height, horizon));
  // A pitch of single-precision pi/2 lies just past the vertical: the view is
  // then upside down (its up points below the level), and the sky lies below
  // the horizon's line on screen.
  const upright = v.up[2] >= 0 || across < 1e-9;
  const skyFrom = upright ? 0 : top, skyTo = upright ? top : height;
  if (skyTo > skyFrom) {
    const sky = upright ? ctx.createLinearGradient(0, Math.min(horizon - height, 0), 0, top)
                        : ctx.createLinearGradient(0, Math.max(horizon + height, height), 0, top);
    sky.addColorStop(0, "#3d6fb6");
    sky.addColorStop(1, "#b9d3ec");
    ctx.fillStyle = sky;
    ctx.fillRect(0, skyFrom, width, skyTo - skyFrom);
  }
  const groundFrom = upright ? top : 0, groundTo = upright ? height : top;
  if (groundTo > groundFrom) {
    ctx.fillStyle = "#6f8b51";
    ctx.fillRect(0, groundFrom, width, groundTo - groundFrom);
  }
  return horizon;
}

// Haze along the horizon, over the far ground and its grid.
function drawHaze(ctx, v, horizon) {
  if (!(horizon > -60 && horizon < v.height)) return;
  const haze = ctx.createLinearGradient(0, horizon, 0, horizon + 60);
  haze.addColorStop(0, "rgba(200,214,200,0.95)");
  haze.addColorStop(1, "rgba(200,214,200,0)");
  ctx.fillStyle = haze;
  ctx.fillRect(0, Math.max(0, horizon), v.width, 60);
  return horizon;
}

// Lines of the flat ground at round spacings, three levels of them, centred
// under the camera. Each line is cut into pieces that fade with their
// distance, so that no level ends in a visible edge.
function drawGroundGrid(ctx, v, flight) {
  const g = flight.groundElevation;
  const height = Math.max(2, v.camera[2] - g);
  const spacing = roundSpacing(Math.max(1, height / 10));
  const levels = [[spacing, 0.22], [spacing * 10, 0.32], [spacing * 100, 0.4]];
  const lines = 30, pieces = 16, bands = 6;
  ctx.lineWidth = 1;
  for (const [s, alpha] of levels) {
    const reach = s * lines;
    const c0 = Math.round(v.camera[0] / s) * s, c1 = Math.round(v.camera[1] / s) * s;
    const paths = Array.from({ length: bands }, () => new Path2D());
    for (let i = -lines; i <= lines; ++i) {
      for (const along0 of [true, false]) {
        const fixed = (along0 ? c1 : c0) + i * s;
        for (let p = 0; p < pieces; ++p) {
          const from = -reach + 2 * reach * p / pieces, to = -reach + 2 * reach * (p + 1) / pieces;
          const mid = (from + to) / 2;
          const distance = along0 ? Math.hypot(c0 + mid - v.camera[0], fixed - v.camera[1])
                                  : Math.hypot(fixed - v.camera[0], c1 + mid - v.camera[1]);
          const band = Math.floor(distance / reach * bands);
          if (band >= bands) continue;
          const a = along0 ? [c0 + from, fixed, g] : [fixed, c1 + from, g];
          const b = along0 ? [c0 + to, fixed, g] : [fixed, c1 + to, g];
          const seg = segmentOnScreen(v, a, b);
          if (!seg) continue;
          paths[band].moveTo(seg[0][0], seg[0][1]);
          paths[band].lineTo(seg[1][0], seg[1][1]);
        }
      }
    }
    paths.forEach((path, band) => {
      ctx.strokeStyle = `rgba(255,255,255,${(alpha * (1 - band / bands)).toFixed(3)})`;
      ctx.stroke(path);
    });
  }
  return spacing;
}

function drawHills(ctx, v, quads) {
  const visible = [];
  for (const quad of quads) {
    const depth = toView(v, ...quad.centre)[2];
    if (depth < NEAR_PLANE) continue;
    const points = [];
    for (const corner of quad.corners) {
      const q = toView(v, ...corner);
      if (q[2] < NEAR_PLANE) break;
      points.push(toScreen(v, q));
    }
    if (points.length === 4) visible.push({ depth, points, colour: quad.colour });
  }
  visible.sort((a, b) => b.depth - a.depth);  // far first
  for (const { points, colour } of visible) {
    ctx.fillStyle = colour;
    ctx.strokeStyle = colour;
    ctx.beginPath();
    ctx.moveTo(points[0][0], points[0][1]);
    for (let i = 1; i < 4; ++i) ctx.lineTo(points[i][0], points[i][1]);
    ctx.closePath();
    ctx.fill();
    ctx.stroke();  // closes the hairline seams between quads
  }
}

function outlinedText(ctx, text, x, y, font, fill) {
  ctx.font = font;
  ctx.lineJoin = "round";
  ctx.lineWidth = 3;
  ctx.strokeStyle = "rgba(0,0,0,0.75)";
  ctx.strokeText(text, x, y);
  ctx.fillStyle = fill;
  ctx.fillText(text, x, y);
}

function drawSites(ctx, v, flight, labels) {
  for (const site of flight.sites) {
    const foot = toView(v, site.h0, site.h1, site.alt);
    if (foot[2] < NEAR_PLANE) continue;
    const [x, y] = toScreen(v, foot);
    if (x < -200 || x > v.width + 200 || y < -50 || y > v.height + 50) continue;
    // A mast of 15 on the site, and its name above it.
    const seg = segmentOnScreen(v, [site.h0, site.h1, site.alt], [site.h0, site.h1, site.alt + 15]);
    ctx.strokeStyle = "#ffd23f";
    ctx.lineWidth = 2;
    if (seg) { ctx.beginPath(); ctx.moveTo(...seg[0]); ctx.lineTo(...seg[1]); ctx.stroke(); }
    ctx.fillStyle = "#ffd23f";
    ctx.strokeStyle = "#402a00";
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.moveTo(x, y - 6); ctx.lineTo(x + 6, y); ctx.lineTo(x, y + 6); ctx.lineTo(x - 6, y); ctx.closePath();
    ctx.fill(); ctx.stroke();
    ctx.textAlign = "left";
    const top = seg ? Math.min(seg[0][1], seg[1][1]) : y;
    outlinedText(ctx, site.name, x + 9, Math.min(top, y - 8), "bold 13px 'DejaVu Sans', sans-serif", "#ffe98a");
    labels.push("site:" + site.name);
  }
}

// The host's overlay: the latest text of each number, for a few seconds;
// the site's name (10) high in the middle, the status line (1) low on the
// left, any other number low on the right.
function drawHostTexts(ctx, v, texts, labels) {
  let other = 0;
  for (const { number, text } of texts) {
    if (number === SITE_NAME_TEXT) {
      ctx.textAlign = "center";
      outlinedText(ctx, text, v.cx, 62, "bold 22px 'DejaVu Sans', sans-serif", "#ffffff");
    } else if (number === STATUS_TEXT) {
      ctx.textAlign = "left";
      outlinedText(ctx, text, 14, v.height - 16, "bold 15px 'DejaVu Sans Mono', monospace", "#fff6a8");
    } else {
      ctx.textAlign = "right";
      outlinedText(ctx, `[${number}] ${text}`, v.width - 14, v.height - 40 - 20 * other++, "14px 'DejaVu Sans', sans-serif", "#ffffff");
    }
    labels.push(`text:${number}:${text}`);
  }
  ctx.textAlign = "left";
}

function badge(ctx, text, x, y, background, alignRight) {
  ctx.font = "bold 13px 'DejaVu Sans', sans-serif";
  const w = ctx.measureText(text).width + 16;
  const left = alignRight ? x - w : x;
  ctx.fillStyle = background;
  ctx.fillRect(left, y, w, 22);
  ctx.fillStyle = "#fff";
  ctx.textAlign = "left";
  ctx.fillText(text, left + 8, y + 15.5);
}

// A mark at the view's centre, open in the middle and under the aircraft,
// so that it hides nothing of what the camera aims at.
function drawAimMark(ctx, v) {
  ctx.strokeStyle = "rgba(255,255,255,0.8)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
    ctx.moveTo(v.cx + dx * 12, v.cy + dy * 12);
    ctx.lineTo(v.cx + dx * 22, v.cy + dy * 22);
  }
  ctx.stroke();
}

// Draws one frame; answers what it drew, for the page's readout and tests.
function drawCameraView(ctx, width, height, flight, s, texts, fovDegrees, hills) {
  const labels = [];
  const v = viewOf(s.camera, s.pitch, s.heading, width, height, fovDegrees);
  ctx.save();
  ctx.clearRect(0, 0, width, height);
  const horizon = drawSky(ctx, v);
  const spacing = drawGroundGrid(ctx, v, flight);
  drawHaze(ctx, v, horizon);
  drawHills(ctx, v, hills);
  drawSites(ctx, v, flight, labels);
  drawAimMark(ctx, v);
  const aircraftSeen = drawAircraft(ctx, v, s, labels);
  drawAircraftPointer(ctx, v, s, labels);
  drawHostTexts(ctx, v, texts, labels);

  const site = flight.sites[s.site];
  if (s.placement === "far") {
    badge(ctx, `FAR: 7500 above ${site ? site.name : "the site"}, looking straight down`, 10, 10, "rgba(20,40,110,0.85)");
    labels.push("badge:far");
  } else if (s.placement === "near") {
    badge(ctx, s.lifted ? "near, lifted by the ground check" : "near", 10, 10,
          s.lifted ? "rgba(190,90,0,0.85)" : "rgba(20,90,40,0.8)");
    labels.push(s.lifted ? "badge:lifted" : "badge:near");
  } else {
    badge(ctx, "not placed", 10, 10, "rgba(90,90,90,0.85)");
  }
  if (s.otherCamera) {
    const other = otherCameraAt(flight, s.t);
    badge(ctx, `another camera shown (${other ? other.tag : "?"}): keys refused`, width - 10, 10, "rgba(120,20,20,0.9)", true);
    labels.push("badge:other");
  }
  ctx.font = "11px 'DejaVu Sans', sans-serif";
  ctx.textAlign = "right";
  ctx.fillStyle = "rgba(255,255,255,0.85)";
  ctx.fillText(`${fovDegrees}\u00b0 vertical field of view \u00b7 grid ${spacing}, ${spacing * 10}, ${spacing * 100}` +
               (s.exact ? "" : " \u00b7 interpolated frame"), width - 10, height - 10);
  ctx.restore();
  return { labels, aircraftSeen, horizon, focal: v.focal };
}
