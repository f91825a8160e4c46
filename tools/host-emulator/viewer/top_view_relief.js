// The terrain on the top view: shaded relief from the page's copy of the
// grid, one pixel a post, lit from the same south-west light as the camera
// view's mesh and tinted from green low down to brown high up; drawn once
// for the flight and scaled into each frame's background.

import { groundAt } from "./ground.js";

const LIGHT = [-0.45, -0.35, 0.82];
const reliefs = new WeakMap();

function reliefOf(flight) {
  const t = flight.terrain;
  const canvas = document.createElement("canvas");
  canvas.width = t.columns;
  canvas.height = t.rows;
  const g = canvas.getContext("2d");
  const image = g.createImageData(t.columns, t.rows);
  const at = (c, r) => groundAt(flight, t.origin0 + c * t.spacing, t.origin1 + r * t.spacing);
  let low = Infinity, high = -Infinity;
  for (const h of t.heights) { low = Math.min(low, h); high = Math.max(high, h); }
  for (let r = 0; r < t.rows; ++r)
    for (let c = 0; c < t.columns; ++c) {
      const c0 = Math.max(0, c - 1), c1 = Math.min(t.columns - 1, c + 1);
      const r0 = Math.max(0, r - 1), r1 = Math.min(t.rows - 1, r + 1);
      const d0 = (at(c1, r) - at(c0, r)) / ((c1 - c0) * t.spacing), d1 = (at(c, r1) - at(c, r0)) / ((r1 - r0) * t.spacing);
      const lit = Math.max(0, (-d0 * LIGHT[0] - d1 * LIGHT[1] + LIGHT[2]) / Math.hypot(d0, d1, 1));
      const share = high > low ? (t.heights[r * t.columns + c] - low) / (high - low) : 0;
      const shade = 0.45 + 0.55 * lit;
      const k = 4 * ((t.rows - 1 - r) * t.columns + c);  // the image's first row is the highest h1
      image.data[k] = Math.round((150 + 60 * share) * shade);
      image.data[k + 1] = Math.round((175 - 25 * share) * shade);
      image.data[k + 2] = Math.round((120 - 30 * share) * shade);
      image.data[k + 3] = 170;
    }
  g.putImageData(image, 0, 0);
  return canvas;
}

// Each post's pixel centred on the post.
export function drawTerrainRelief(g, f, flight) {
  const t = flight.terrain;
  if (!t) return;
  if (!reliefs.has(flight)) reliefs.set(flight, reliefOf(flight));
  const half = t.spacing / 2;
  const left = f.px(t.origin0 - half), top = f.py(t.origin1 + (t.rows - 1) * t.spacing + half);
  g.imageSmoothingEnabled = true;
  g.drawImage(reliefs.get(flight), left, top, t.columns * t.spacing * f.scale, t.rows * t.spacing * f.scale);
}
