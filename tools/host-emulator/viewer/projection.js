// A plain pinhole camera in the host's conventions: the camera stands where
// the plug-in reported it (after the ground check); heading is the angle from
// the h0 axis toward the h1 axis; pitch is positive when the view looks down,
// 1.57 straight down; the view never rolls. World axes: h0, h1 on the ground,
// alt up, with h1 to the left of a view along h0 (as on the top view, h0 to
// the right and h1 up).

// A real lens sees nothing nearer than this: whatever lies closer is cut away.
export const NEAR_PLANE = 0.25;

// The view's frame: forward, right and up unit vectors, and the scale that
// turns a slope into pixels.
export function viewOf(camera, pitch, heading, width, height, fovDegrees) {
  const cp = Math.cos(pitch), sp = Math.sin(pitch);
  const ch = Math.cos(heading), sh = Math.sin(heading);
  const forward = [cp * ch, cp * sh, -sp];
  const right = [sh, -ch, 0];
  const up = [ch * sp, sh * sp, cp];  // right x forward
  const focal = (height / 2) / Math.tan(fovDegrees * Math.PI / 360);
  return { camera, forward, right, up, focal, cx: width / 2, cy: height / 2, width, height };
}

// World point -> [across, up, ahead] in the view's frame.
export function toView(v, p0, p1, p2) {
  const d0 = p0 - v.camera[0], d1 = p1 - v.camera[1], d2 = p2 - v.camera[2];
  return [d0 * v.right[0] + d1 * v.right[1] + d2 * v.right[2],
          d0 * v.up[0] + d1 * v.up[1] + d2 * v.up[2],
          d0 * v.forward[0] + d1 * v.forward[1] + d2 * v.forward[2]];
}

export function toScreen(v, q) {
  return [v.cx + v.focal * q[0] / q[2], v.cy - v.focal * q[1] / q[2]];
}

// A polygon in the view's frame, cut at the near plane as a lens would cut
// it (Sutherland-Hodgman against one plane); empty when wholly nearer.
export function clipToNear(points, near = NEAR_PLANE) {
  const out = [];
  for (let i = 0; i < points.length; ++i) {
    const a = points[i], b = points[(i + 1) % points.length];
    const aIn = a[2] >= near, bIn = b[2] >= near;
    if (aIn) out.push(a);
    if (aIn !== bIn) {
      const s = (near - a[2]) / (b[2] - a[2]);
      out.push([a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s, near]);
    }
  }
  return out;
}

// A world segment, cut at the near plane; null when wholly behind.
export function segmentOnScreen(v, a, b) {
  const out = [0, 0, 0, 0];
  if (!segmentInto(v, a[0], a[1], a[2], b[0], b[1], b[2], out)) return null;
  return [[out[0], out[1]], [out[2], out[3]]];
}

// The world segment from (a0, a1, a2) to (b0, b1, b2), cut at the near
// plane, into `out` as its ends on screen, [x0, y0, x1, y1]; false when
// wholly behind. The same sums as toView, clipToNear and toScreen, without
// their arrays: the ground grid projects thousands of segments a frame.
export function segmentInto(v, a0, a1, a2, b0, b1, b2, out) {
  const { camera, right, up, forward } = v;
  const da0 = a0 - camera[0], da1 = a1 - camera[1], da2 = a2 - camera[2];
  const db0 = b0 - camera[0], db1 = b1 - camera[1], db2 = b2 - camera[2];
  let ax = da0 * right[0] + da1 * right[1] + da2 * right[2];
  let ay = da0 * up[0] + da1 * up[1] + da2 * up[2];
  let az = da0 * forward[0] + da1 * forward[1] + da2 * forward[2];
  let bx = db0 * right[0] + db1 * right[1] + db2 * right[2];
  let by = db0 * up[0] + db1 * up[1] + db2 * up[2];
  let bz = db0 * forward[0] + db1 * forward[1] + db2 * forward[2];
  const aIn = az >= NEAR_PLANE, bIn = bz >= NEAR_PLANE;
  if (!aIn && !bIn) return false;
  if (aIn !== bIn) {
    const s = (NEAR_PLANE - az) / (bz - az);
    const x = ax + (bx - ax) * s, y = ay + (by - ay) * s;
    if (aIn) { bx = x; by = y; bz = NEAR_PLANE; } else { ax = x; ay = y; az = NEAR_PLANE; }
  }
  out[0] = v.cx + v.focal * ax / az;
  out[1] = v.cy - v.focal * ay / az;
  out[2] = v.cx + v.focal * bx / bz;
  out[3] = v.cy - v.focal * by / bz;
  return true;
}

// World polygon -> screen points, cut at the near plane; empty when behind.
export function polygonOnScreen(v, corners) {
  return clipToNear(corners.map((c) => toView(v, c[0], c[1], c[2]))).map((q) => toScreen(v, q));
}

// Round spacings: 1, 2 or 5 times a power of ten, no less than `least`.
export function roundSpacing(least) {
  const power = Math.pow(10, Math.floor(Math.log10(least)));
  for (const m of [1, 2, 5, 10]) if (m * power >= least) return m * power;
  return 10 * power;
}

// Is a point in the view's frame inside the picture?
export function inPicture(v, q) {
  if (q[2] < NEAR_PLANE) return false;
  const [x, y] = toScreen(v, q);
  return x >= 0 && x <= v.width && y >= 0 && y <= v.height;
}

// Where the view would have to turn to see a point outside it, as a unit
// direction across the screen (x right, y down): the shortest turn of the
// view's axis toward the point, which for a point behind the camera is
// still its side of the axis. Answers { behind: true } for a point so
// nearly straight behind that no side is nearer than another.
export function turnToward(q) {
  const side = Math.hypot(q[0], q[1]);
  const length = Math.hypot(side, q[2]);
  if (length === 0) return null;
  if (q[2] < 0 && side < 0.02 * length) return { behind: true };
  return { behind: q[2] < 0, dx: q[0] / side, dy: -q[1] / side };
}

// The arrow's tip on a rectangle `margin` inside the picture's edge, from
// the centre along the direction (dx, dy).
export function edgePoint(v, dx, dy, margin) {
  const reach = Math.min((v.width / 2 - margin) / Math.max(Math.abs(dx), 1e-9),
                         (v.height / 2 - margin) / Math.max(Math.abs(dy), 1e-9));
  return [v.cx + dx * reach, v.cy + dy * reach];
}
