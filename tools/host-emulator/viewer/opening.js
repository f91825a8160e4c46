// The frame the page opens on: the first near frame whose aircraft the
// camera shows, in the picture and not hidden by terrain; frame 0 when there
// is none. Home still goes to frame 0.

import { PLACEMENT_NEAR, PLACEMENT_MASK, FLAG_HIDDEN } from "./flags.js";
import { viewOf, toView, inPicture } from "./projection.js";

// Answers its index among the kept frames; -1 for none.
export function openingKept(flight, width, height, fovDegrees) {
  const { cols } = flight;
  for (let k = 0; k < flight.kept; ++k) {
    const fl = cols.flags[k];
    if ((fl & PLACEMENT_MASK) !== PLACEMENT_NEAR || (fl & FLAG_HIDDEN) !== 0) continue;
    const camera = [cols.camera[0][k], cols.camera[1][k], cols.camera[2][k]];
    const v = viewOf(camera, cols.pitch[k], cols.heading[k], width, height, fovDegrees);
    if (inPicture(v, toView(v, cols.aircraft[0][k], cols.aircraft[1][k], cols.aircraft[2][k]))) return k;
  }
  return -1;
}
