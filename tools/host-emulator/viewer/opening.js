// The frame the page opens on: the first near frame whose model stands at
// least OPENING_HEIGHT pixels tall in the picture, not hidden by terrain and
// not so close that the camera stands within its size (where it is drawn
// see-through, a cross of its faces over the view); where no frame shows it
// so tall, the one that shows it tallest; frame 0 when no near frame shows
// it at all. Home still goes to frame 0.

import { PLACEMENT_NEAR, PLACEMENT_MASK, FLAG_HIDDEN } from "./flags.js";
import { viewOf, toView, inPicture, NEAR_PLANE } from "./projection.js";
import { withColumns, movesWithin, travelAt } from "./flight_data.js";
import { modelHeightOnScreen } from "./camera_view.js";

// The kept frames that the first frame is drawn from, at first: enough to
// find the opening frame in, as a rule, and a small part of a long flight.
export const FIRST_FRAMES = 1024;
// A model this tall shows what it is and which way it flies.
export const OPENING_HEIGHT = 20;

// Answers { kept, tall }: the opening's index among the kept frames (-1 for
// none), and whether its model stands OPENING_HEIGHT tall; when none does,
// the tallest seen.
export function openingKept(flight, width, height, fovDegrees) {
  const { cols } = flight;
  let best = -1, bestHeight = -1;
  for (let k = 0; k < flight.kept; ++k) {
    const fl = cols.flags[k];
    if ((fl & PLACEMENT_MASK) !== PLACEMENT_NEAR || (fl & FLAG_HIDDEN) !== 0) continue;
    const camera = [cols.camera[0][k], cols.camera[1][k], cols.camera[2][k]];
    if (Math.hypot(cols.aircraft[0][k] - camera[0], cols.aircraft[1][k] - camera[1], cols.aircraft[2][k] - camera[2]) < flight.model.size) continue;
    const v = viewOf(camera, cols.pitch[k], cols.heading[k], width, height, fovDegrees);
    const centre = toView(v, cols.aircraft[0][k], cols.aircraft[1][k], cols.aircraft[2][k]);
    if (!inPicture(v, centre)) continue;
    // No point of the model lies nearer than its centre less its size: a
    // model that cannot stand as tall as the one to beat is not drawn out.
    const tallest = flight.model.size * v.focal / Math.max(centre[2] - flight.model.size, NEAR_PLANE);
    if (tallest < OPENING_HEIGHT && tallest <= bestHeight) continue;
    const [travelYaw, travelClimb] = travelAt(flight, k);
    const s = { aircraft: [cols.aircraft[0][k], cols.aircraft[1][k], cols.aircraft[2][k]], travelYaw, travelClimb };
    const modelHeight = modelHeightOnScreen(v, s, flight.model);
    if (modelHeight >= OPENING_HEIGHT) return { kept: k, tall: true };
    if (modelHeight > bestHeight) [best, bestHeight] = [k, modelHeight];
  }
  return { kept: best, tall: false };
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
    const { kept: k, tall } = openingKept(flight, width, height, fovDegrees);
    if (flight.kept === decoder.count || (tall && k + 1 < flight.kept && movesWithin(flight)))
      return k < 0 ? 0 : flight.cols.frame[k];
  }
}
