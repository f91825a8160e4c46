// The raised ground as a mesh of shaded quads, built once: each quad its
// corners in world coordinates, a colour, and its centre for the depth
// order. The camera view draws these quads and the aircraft far to near, so
// that ground standing between the camera and the aircraft hides it. Hills
// give rings of quads; a terrain grid would give its cells to the same path.

import { groundAt } from "./ground.js";

// A light in the south-west, high up.
const LIGHT = [-0.45, -0.35, 0.82];

function sub(a, b) {
  return [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
}

// The colour of a quad of grass lit from LIGHT: its upward normal from two
// of its edges (a quad that closes on a point uses its diagonal).
export function shadeOf(p, edgeTo) {
  const e1 = sub(p[1], p[0]), e2 = sub(p[edgeTo], p[0]);
  let n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
  if (n[2] < 0) n = n.map((x) => -x);
  const length = Math.hypot(n[0], n[1], n[2]) || 1;
  const lit = Math.max(0, (n[0] * LIGHT[0] + n[1] * LIGHT[1] + n[2] * LIGHT[2]) / length);
  const shade = 0.55 + 0.45 * lit;
  return `rgb(${Math.round(118 * shade)},${Math.round(138 * shade)},${Math.round(78 * shade)})`;
}

export function quadOf(p, edgeTo) {
  const centre = [(p[0][0] + p[2][0]) / 2, (p[0][1] + p[2][1]) / 2, (p[0][2] + p[2][2]) / 2];
  return { corners: p, colour: shadeOf(p, edgeTo), centre };
}

// Each hill as rings of quads around its centre, standing on the ground.
export function hillMeshes(flight) {
  const rings = 10, around = 28;
  const quads = [];
  for (const [c0, c1, radius] of flight.hills) {
    const corner = (i, j) => {
      const r = radius * i / rings, a = 2 * Math.PI * j / around;
      const h0 = c0 + r * Math.cos(a), h1 = c1 + r * Math.sin(a);
      return [h0, h1, groundAt(flight, h0, h1)];
    };
    for (let i = 0; i < rings; ++i)
      for (let j = 0; j < around; ++j)
        quads.push(quadOf([corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)], i === 0 ? 2 : 3));
  }
  return quads;
}
