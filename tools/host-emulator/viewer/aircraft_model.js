// The aircraft: fuselage, nose, wings, tailplane and fin, as polygons in its
// own frame (x along its travel, y to its left, z up); span 11.

export const AIRCRAFT_SPAN = 11;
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

const POLYGONS = [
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

// The aircraft's position is the middle of its surface, so that the model
// seen from any side is centred where the camera aims.
export const AIRCRAFT_MODEL = (() => {
  const middle = surfaceMiddle(POLYGONS);
  return POLYGONS.map((p) => p.map((corner) => corner.map((x, k) => x - middle[k])));
})();

// The model's polygons in world coordinates, at the sample's position and
// turned along its travel and climb.
export function aircraftInWorld(s) {
  const cy = Math.cos(s.travelYaw), sy = Math.sin(s.travelYaw);
  const cc = Math.cos(s.travelClimb), sc = Math.sin(s.travelClimb);
  const [a0, a1, a2] = s.aircraft;
  const world = ([x, y, z]) => {
    const fx = x * cc - z * sc, fz = x * sc + z * cc;  // climb about the wings' axis
    return [a0 + fx * cy - y * sy, a1 + fx * sy + y * cy, a2 + fz];
  };
  return AIRCRAFT_MODEL.map((polygon) => polygon.map(world));
}
