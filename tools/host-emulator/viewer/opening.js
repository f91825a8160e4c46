// The frame the page opens on: the first near frame whose aircraft the
// camera shows, in the picture, not hidden by terrain and not so close that
// the camera stands within its size (where the lens sees a face or a cross
// filling the view); frame 0 when there is none. Home still goes to frame 0.

import { PLACEMENT_NEAR, PLACEMENT_MASK, FLAG_HIDDEN } from "./flags.js";
import { viewOf, toView, inPicture } from "./projection.js";
import { AIRCRAFT_SPAN } from "./aircraft_model.js";

export function openingFrame(flight, width, height, fovDegrees) {
  const { cols } = flight;
  for (let k = 0; k < flight.kept; ++k) {
    const fl = cols.flags[k];
    if ((fl & PLACEMENT_MASK) !== PLACEMENT_NEAR || (fl & FLAG_HIDDEN) !== 0) continue;
    const camera = [cols.camera[0][k], cols.camera[1][k], cols.camera[2][k]];
    const aircraft = [cols.aircraft[0][k], cols.aircraft[1][k], cols.aircraft[2][k]];
    if (Math.hypot(aircraft[0] - camera[0], aircraft[1] - camera[1], aircraft[2] - camera[2]) < AIRCRAFT_SPAN) continue;
    const v = viewOf(camera, cols.pitch[k], cols.heading[k], width, height, fovDegrees);
    if (inPicture(v, toView(v, ...aircraft))) return cols.frame[k];
  }
  return 0;
}
