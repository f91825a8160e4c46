// The frame the page opens on: the first near frame whose aircraft the
// camera shows, in the picture and not hidden by terrain; frame 0 when there
// is none. Home still goes to frame 0.

import { PLACEMENT_NEAR, PLACEMENT_MASK, FLAG_HIDDEN } from "./flags.js";
import { viewOf, toView, inPicture } from "./projection.js";
import { withColumns, movesWithin } from "./flight_data.js";

// The kept frames that the first frame is drawn from, at first: enough to
// find the opening frame in, as a rule, and a small part of a long flight.
export const FIRST_FRAMES = 1024;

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

// The opening frame from as few of the first kept frames as will do: decodes
// the first `first` of them (payload.js's columnDecoder), four times as many
// while the opening frame is not among them, and gives the flight (of
// readHeader) only those until the rest are decoded. The frame after the
// opening and some move of the aircraft must be among them too: then the
// opening's sample and direction of travel are what the whole flight gives.
// Answers the opening frame (0 when there is none).
export function openOnFirstFrames(flight, decoder, width, height, fovDegrees, first = FIRST_FRAMES) {
  for (let n = first; ; n *= 4) {
    decoder.decodeTo(n);
    withColumns(flight, decoder.first(n));
    const k = openingKept(flight, width, height, fovDegrees);
    if (flight.kept === decoder.count || (k >= 0 && k + 1 < flight.kept && movesWithin(flight)))
      return k < 0 ? 0 : flight.cols.frame[k];
  }
}
