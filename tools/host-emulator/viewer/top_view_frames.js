// Which part of the ground the top view shows. Two frames, as the picture
// has two top views: the whole flight (every kept aircraft position, the
// near camera and the sites), and a zoom to where the camera was near (the
// near frames' aircraft, camera and site). The view shows the zoom while the
// current aircraft and camera lie inside it, and the whole flight otherwise,
// so that the aircraft is always in the view.

import { PLACEMENT_NEAR, PLACEMENT_MASK } from "./flags.js";

function emptyBounds() {
  return { low0: Infinity, high0: -Infinity, low1: Infinity, high1: -Infinity };
}

function addPoint(b, h0, h1) {
  if (!(h0 - h0 === 0 && h1 - h1 === 0)) return;  // not finite
  if (h0 < b.low0) b.low0 = h0;
  if (h0 > b.high0) b.high0 = h0;
  if (h1 < b.low1) b.low1 = h1;
  if (h1 > b.high1) b.high1 = h1;
}

// Bounds of the flight's points, in one pass: all of them (every kept
// aircraft position, the near camera, the sites), and the near frames'
// only (their aircraft, camera and site); null for none.
export function flightBounds(flight) {
  const { cols } = flight;
  const [a0, a1] = cols.aircraft, [c0, c1] = cols.camera;
  const all = emptyBounds(), near = emptyBounds();
  let lastSite = -1;
  for (let k = 0; k < flight.kept; ++k) {
    addPoint(all, a0[k], a1[k]);
    if ((cols.flags[k] & PLACEMENT_MASK) !== PLACEMENT_NEAR) continue;
    addPoint(all, c0[k], c1[k]);
    addPoint(near, a0[k], a1[k]);
    addPoint(near, c0[k], c1[k]);
    if (cols.site[k] !== lastSite) {
      lastSite = cols.site[k];
      const site = flight.sites[lastSite];
      if (site) addPoint(near, site.h0, site.h1);
    }
  }
  for (const s of flight.sites) addPoint(all, s.h0, s.h1);
  const known = (b) => (Number.isFinite(b.low0) ? b : null);
  return { all: known(all), near: known(near) };
}

// A frame for bounds on a canvas of width x height: one scale for both
// axes, a margin around, h0 to the right and h1 up.
export function frameOf(bounds, width, height, name) {
  const span0 = Math.max(bounds.high0 - bounds.low0, 50) * 1.12 + 40;
  const span1 = Math.max(bounds.high1 - bounds.low1, 50) * 1.12 + 40;
  const scale = Math.min(width / span0, height / span1);
  const mid0 = (bounds.low0 + bounds.high0) / 2, mid1 = (bounds.low1 + bounds.high1) / 2;
  return {
    name, width, height, scale, mid0, mid1,
    px: (h0) => width / 2 + (h0 - mid0) * scale,
    py: (h1) => height / 2 - (h1 - mid1) * scale,
  };
}

// Is the point well inside the frame (a marker's size from its edge)?
export function frameHolds(frame, h0, h1, inset = 12) {
  const x = frame.px(h0), y = frame.py(h1);
  return x >= inset && x <= frame.width - inset && y >= inset && y <= frame.height - inset;
}

export function topViewFrames(flight, width, height) {
  const bounds = flightBounds(flight);
  const all = bounds.all || { low0: -100, high0: 100, low1: -100, high1: 100 };
  const near = bounds.near;
  const whole = frameOf(all, width, height, "whole flight");
  const zoom = near ? frameOf(near, width, height, "where the camera was near") : null;
  // A zoom that shows about as much as the whole is no zoom.
  return { whole, zoom: zoom && zoom.scale > whole.scale * 1.25 ? zoom : null };
}

// The frame to show the sample in.
export function frameFor(frames, s) {
  const z = frames.zoom;
  if (z && frameHolds(z, s.aircraft[0], s.aircraft[1]) && frameHolds(z, s.camera[0], s.camera[1])) return z;
  return frames.whole;
}
