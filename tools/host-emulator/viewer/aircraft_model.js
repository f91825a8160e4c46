// The aircraft's models, one a kind, at their real sizes: polygons in the
// aircraft's own frame (x along its travel, y to its left, z up), in the
// scenario's units, which a real log's import gives in metres.

export const AIRCRAFT_COLOUR = "#ff00ff";  // used by nothing else on the page
// Below this size on screen the model is hard to make out: a marker of fixed
// size shows where it is.
export const SMALLEST_SEEN = 12;

function box(x0, x1, y, z0, z1) {
  return [
    [[x0, -y, z0], [x1, -y, z0], [x1, y, z0], [x0, y, z0]],
    [[x0, -y, z1], [x1, -y, z1], [x1, y, z1], [x0, y, z1]],
    [[x0, -y, z0], [x1, -y, z0], [x1, -y, z1], [x0, -y, z1]],
    [[x0, y, z0], [x1, y, z0], [x1, y, z1], [x0, y, z1]],
    [[x0, -y, z0], [x0, y, z0], [x0, y, z1], [x0, -y, z1]],
  ];
}

// A flat plate at height z: from x0 to x1 along the travel, out to y on each side.
function plate(x0, x1, y, z, y0 = -y) {
  return [[x1, y0, z], [x1, y, z], [x0, y, z], [x0, y0, z]];
}

// A fin in the x-z plane.
function fin(xRootFront, xRootBack, zRoot, xTipFront, xTipBack, zTip) {
  return [[xRootFront, 0, zRoot], [xRootBack, 0, zRoot], [xTipBack, 0, zTip], [xTipFront, 0, zTip]];
}

// A nose: the fuselage's front face drawn to a point.
function nose(x, y, z0, z1, tip) {
  return [[[x, -y, z0], [x, y, z0], [tip, 0, 0]], [[x, -y, z1], [x, y, z1], [tip, 0, 0]],
          [[x, -y, z0], [x, -y, z1], [tip, 0, 0]], [[x, y, z0], [x, y, z1], [tip, 0, 0]]];
}

// A canopy's arc: `cells` flat panels from tip to tip along a half ellipse
// of the span, `rise` high at its middle, above the pilot.
function arc(span, chord, rise, cells) {
  const out = [];
  for (let i = 0; i < cells; ++i) {
    const a = Math.PI * i / cells, b = Math.PI * (i + 1) / cells;
    const [ya, za] = [-span / 2 * Math.cos(a), rise * Math.sin(a)], [yb, zb] = [-span / 2 * Math.cos(b), rise * Math.sin(b)];
    out.push([[chord / 2, ya, za], [chord / 2, yb, zb], [-chord / 2, yb, zb], [-chord / 2, ya, za]]);
  }
  return out;
}

// Each kind: its name for people, its size (the larger of its span and
// length), the words the page gives its size in, and its polygons.
const KINDS = {
  light: { name: "light aircraft", size: 11, sizeText: "span 11, length 9.2", polygons: [
    ...box(-4.2, 3.6, 0.55, -0.5, 0.55), ...nose(3.6, 0.55, -0.5, 0.55, 5.0),
    plate(-0.4, 1.2, 5.5, 0.1), plate(-0.4, 1.2, 5.5, -0.1),
    [[1.2, -5.5, -0.1], [1.2, 5.5, -0.1], [1.2, 5.5, 0.1], [1.2, -5.5, 0.1]],
    plate(-4.2, -3.3, 2.1, 0.3), fin(-2.9, -4.2, 0.55, -3.7, -4.2, 2.3)] },
  sailplane: { name: "sailplane", size: 15, sizeText: "span 15, length 6.7", polygons: [
    ...box(-4.6, 1.2, 0.32, -0.4, 0.3), ...nose(1.2, 0.32, -0.4, 0.3, 2.1),
    plate(-0.3, 0.6, 7.5, 0.15), plate(-0.3, 0.6, 7.5, 0.05),
    plate(-4.6, -4.0, 1.4, 1.35), fin(-3.8, -4.6, 0.3, -4.2, -4.6, 1.35)] },
  paraglider: { name: "paraglider", size: 11, sizeText: "span 11, canopy 6.5 above the pilot", polygons: [
    ...arc(11, 2.6, 1.6, 8).map((p) => p.map(([x, y, z]) => [x, y, z + 6.5])),
    ...box(-0.3, 0.3, 0.25, -0.6, 0.6),
    [[0, -0.25, 0.6], [0.4, -4.2, 6.6], [-0.4, -4.2, 6.6]], [[0, 0.25, 0.6], [0.4, 4.2, 6.6], [-0.4, 4.2, 6.6]]] },
  hangglider: { name: "hang glider", size: 10, sizeText: "span 10, keel 3.2", polygons: [
    [[1.6, 0, 0.4], [-1.6, -5, 0.2], [-1.2, 0, 0.5]], [[1.6, 0, 0.4], [-1.2, 0, 0.5], [-1.6, 5, 0.2]],
    ...box(-0.5, 0.5, 0.22, -1.5, -0.9), [[0.8, -0.6, -1.4], [0.8, 0.6, -1.4], [0, 0, 0.45]]] },
  airliner: { name: "airliner", size: 37.6, sizeText: "span 35.8, length 37.6", polygons: [
    ...box(-16.8, 15.6, 2.0, -2.0, 2.1), ...nose(15.6, 2.0, -2.0, 2.1, 20.8),
    plate(-4, 4, 17.9, -0.8), [[4, 1.9, -0.8], [4, -1.9, -0.8], [-1.5, -17.9, -0.2], [-4.5, -17.9, -0.2], [-4, -1.9, -0.8]],
    [[4, -1.9, -0.8], [4, 1.9, -0.8], [-1.5, 17.9, -0.2], [-4.5, 17.9, -0.2], [-4, 1.9, -0.8]],
    plate(-16.8, -13.5, 6.2, 1.2), fin(-12.5, -16.8, 2.1, -15.8, -16.8, 9.8),
    ...box(0.5, 4, 0.9, -2.4, -1.4).map((p) => p.map(([x, y, z]) => [x, y + 6, z])),
    ...box(0.5, 4, 0.9, -2.4, -1.4).map((p) => p.map(([x, y, z]) => [x, y - 6, z]))] },
  helicopter: { name: "helicopter", size: 11.7, sizeText: "rotor 10.1 across, length 11.7", polygons: [
    ...box(-1.2, 1.8, 0.65, -0.8, 0.9), ...nose(1.8, 0.65, -0.8, 0.9, 2.6),
    ...box(-6.65, -1.2, 0.15, 0.2, 0.5), fin(-6.05, -6.65, 0.5, -6.45, -6.65, 1.6),
    plate(-0.15, 0.15, 5.05, 1.6), [[5.05, -0.15, 1.6], [5.05, 0.15, 1.6], [-5.05, 0.15, 1.6], [-5.05, -0.15, 1.6]],
    plate(-1, 1, 0.6, -1.3, -0.6)] },
  drone: { name: "drone", size: 0.35, sizeText: "0.35 across its rotors", polygons: [
    ...box(-0.09, 0.09, 0.05, -0.03, 0.03),
    ...[[1, 1], [1, -1], [-1, 1], [-1, -1]].flatMap(([sx, sy]) => [
      [[0, 0, 0.02], [0.124 * sx, 0.124 * sy, 0.02], [0.124 * sx, 0.124 * sy + 0.01, 0.02], [0, 0.01, 0.02]],
      plate(0.124 * sx - 0.05, 0.124 * sx + 0.05, 0.124 * sy + 0.05, 0.04, 0.124 * sy - 0.05)])] },
};

export const AIRCRAFT_KINDS = Object.keys(KINDS);

// The middle of the model's surface, by area.
function surfaceMiddle(polygons) {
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
  return middle.map((m) => m / area);
}

// The model of a kind (a light aircraft for any other), its position the
// middle of its surface, so that the model seen from any side is centred
// where the camera aims: { kind, name, size, sizeText, polygons }.
const made = new Map();
export function modelOf(kind) {
  const known = KINDS[kind] ? kind : "light";
  if (!made.has(known)) {
    const { polygons, ...rest } = KINDS[known];
    const middle = surfaceMiddle(polygons);
    made.set(known, { kind: known, ...rest, polygons: polygons.map((p) => p.map((c) => c.map((x, k) => x - middle[k]))) });
  }
  return made.get(known);
}

// The model's polygons in world coordinates, at the sample's position and
// turned along its travel and climb.
export function aircraftInWorld(s, model) {
  const cy = Math.cos(s.travelYaw), sy = Math.sin(s.travelYaw);
  const cc = Math.cos(s.travelClimb), sc = Math.sin(s.travelClimb);
  const [a0, a1, a2] = s.aircraft;
  const world = ([x, y, z]) => {
    const fx = x * cc - z * sc, fz = x * sc + z * cc;  // climb about the wings' axis
    return [a0 + fx * cy - y * sy, a1 + fx * sy + y * cy, a2 + fz];
  };
  return model.polygons.map((polygon) => polygon.map(world));
}
