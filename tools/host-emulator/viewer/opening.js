// The frame the page opens on: the first near frame whose aircraft the
// camera shows, in the picture, not hidden by terrain and not so close that
// the camera stands within its size (where a face or a cross of its faces
// fills the view); frame 0 when there is none. Home still goes to frame 0.

import { AIRCRAFT_SPAN } from "./aircraft_model.js";
import { PLACEMENT_NEAR, PLACEMENT_MASK, FLAG_HIDDEN } from "./flags.js";
import { viewOf, toView, inPicture } from "./projection.js";

export function openingFrame(flight, width, height, fovDegrees) {
  const { cols } = flight;
  for (let k = 0; k < flight.kept; ++k) {
    const fl = cols.flags[k];
    if ((fl & PLACEMENT_MASK) !== PLACEMENT_NEAR || (fl & FLAG_HIDDEN) !== 0) continue;
    const camera = [cols.camera[0][k], cols.camera[1][k], cols.camera[2][k]];
    if (Math.hypot(cols.aircraft[0][k] - camera[0], cols.aircraft[1][k] - camera[1], cols.aircraft[2][k] - camera[2]) < AIRCRAFT_SPAN) continue;
    const v = viewOf(camera, cols.pitch[k], cols.heading[k], width, height, fovDegrees);
    if (inPicture(v, toView(v, cols.aircraft[0][k], cols.aircraft[1][k], cols.aircraft[2][k]))) return cols.frame[k];
  }
  return 0;
}
