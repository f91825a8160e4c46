// The raised ground as a mesh of shaded quads: each quad its corners in
// world coordinates, a colour, and its centre for the depth order. The
// camera view draws these quads and the aircraft far to near, so that ground
// standing between the camera and the aircraft hides it. Hills give rings of
// quads, built once; a terrain gives its cells, coarse far off and the
// page's own cells around the camera (terrainQuadsAround).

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

// Coarse cells at most along each axis; around the camera the page's own
// cells, over this many coarse cells on each side of the camera's.
const COARSE_CELLS = 40, FINE_AROUND = 2;

// The cell from post (c0, r0) to post (c1, r1), standing on the ground
// (hills included), with its upward normal from its diagonals.
function cellQuad(flight, c0, r0, c1, r1) {
  const t = flight.terrain;
  const corner = (c, r) => {
    const h0 = t.origin0 + c * t.spacing, h1 = t.origin1 + r * t.spacing;
    return [h0, h1, groundAt(flight, h0, h1)];
  };
  const p = [corner(c0, r0), corner(c1, r0), corner(c1, r1), corner(c0, r1)];
  const quad = quadOf(p, 3);
  const a = sub(p[2], p[0]), b = sub(p[3], p[1]);
  quad.normal = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  return quad;
}

// The cells `step` posts wide over coarse cells [i0, i1) x [j0, j1).
function cellsOver(flight, step, i0, i1, j0, j1, coarseStep) {
  const t = flight.terrain, cells = [];
  const lastC = t.columns - 1, lastR = t.rows - 1;
  for (let r = Math.max(0, j0 * coarseStep); r < Math.min(j1 * coarseStep, lastR); r += step)
    for (let c = Math.max(0, i0 * coarseStep); c < Math.min(i1 * coarseStep, lastC); c += step)
      cells.push(cellQuad(flight, c, r, Math.min(c + step, lastC), Math.min(r + step, lastR)));
  return cells;
}

const meshes = new WeakMap();

function terrainMeshOf(flight) {
  if (!meshes.has(flight)) {
    const t = flight.terrain;
    const step = Math.max(1, Math.ceil((Math.max(t.columns, t.rows) - 1) / COARSE_CELLS));
    const across = Math.ceil((t.columns - 1) / step), along = Math.ceil((t.rows - 1) / step);
    const coarse = [];
    for (let j = 0; j < along; ++j)
      for (let i = 0; i < across; ++i) coarse.push(...cellsOver(flight, step, i, i + 1, j, j + 1, step));
    meshes.set(flight, { step, across, coarse, fine: [], fineAt: null });
  }
  return meshes.get(flight);
}

// A cell is seen from above its plane only: from below, nearer ground
// hides it, and a cell of the coarse copy that stands over a camera on the
// real ground would otherwise cover the view.
function facing(quad, camera) {
  const n = quad.normal, c = quad.corners[0];
  const up = n[2] < 0 ? -1 : 1;
  return up * (n[0] * (camera[0] - c[0]) + n[1] * (camera[1] - c[1]) + n[2] * (camera[2] - c[2])) > 0;
}

// The terrain's cells that the camera may see, for this frame: none
// without a terrain.
export function terrainQuadsAround(flight, camera) {
  if (!flight.terrain) return [];
  const mesh = terrainMeshOf(flight), t = flight.terrain, step = mesh.step;
  const ci = Math.floor((camera[0] - t.origin0) / t.spacing / step);
  const cj = Math.floor((camera[1] - t.origin1) / t.spacing / step);
  const fineHere = step > 1 && Number.isFinite(ci) && Number.isFinite(cj);
  if (fineHere && mesh.fineAt !== `${ci},${cj}`) {
    mesh.fine = cellsOver(flight, 1, ci - FINE_AROUND, ci + FINE_AROUND + 1, cj - FINE_AROUND, cj + FINE_AROUND + 1, step);
    mesh.fineAt = `${ci},${cj}`;
  }
  const out = [];
  mesh.coarse.forEach((quad, k) => {
    const i = k % mesh.across, j = Math.floor(k / mesh.across);
    const inFine = fineHere && Math.abs(i - ci) <= FINE_AROUND && Math.abs(j - cj) <= FINE_AROUND;
    if (!inFine && facing(quad, camera)) out.push(quad);
  });
  if (fineHere) for (const quad of mesh.fine) if (facing(quad, camera)) out.push(quad);
  return out;
}
