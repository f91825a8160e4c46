// The flight's events, for the keys that go to the next and the previous
// one: each key, each change of placement, each change of the nearest site,
// and the first frame of each run of frames that fail a check. Every frame
// next to a change is kept, so each is an exact frame.

import { PLACEMENT_MASK, FLAG_FAILED } from "./flags.js";
import { timeOf } from "./frame_time.js";

// The events' frames, sorted, each once.
export function eventFrames(flight) {
  const { frame, flags, site } = flight.cols;
  const out = flight.keys.map((k) => k.frame);
  for (let k = 1; k < flight.kept; ++k) {
    if ((flags[k] & PLACEMENT_MASK) !== (flags[k - 1] & PLACEMENT_MASK) || site[k] !== site[k - 1]) out.push(frame[k]);
    if ((flags[k] & FLAG_FAILED) !== 0 && (flags[k - 1] & FLAG_FAILED) === 0) out.push(frame[k]);
  }
  if (flight.kept > 0 && (flags[0] & FLAG_FAILED) !== 0) out.push(frame[0]);
  return [...new Set(out)].sort((a, b) => a - b);
}

// The first event after `now` (step 1) or the last before it (step -1);
// null when there is none that way.
export function eventFrom(events, now, step) {
  if (step > 0) return events.find((f) => f > now) ?? null;
  for (let i = events.length - 1; i >= 0; --i) if (events[i] < now) return events[i];
  return null;
}

// A moment's address, "#t=812.5": the frame's time in seconds, with the
// fewest decimals that still name that frame. Null for any other fragment.
export function momentOf(flight, frame) {
  const t = timeOf(flight, frame);
  for (let digits = 0; digits < 9; ++digits) {
    const text = t.toFixed(digits);
    if (Math.round((Number(text) - flight.start) * flight.rate) === frame) return `#t=${Number(text)}`;
  }
  return `#t=${t}`;
}

// The frame a moment's address names, within the flight; null when the
// fragment is no moment.
export function frameOfMoment(flight, hash) {
  const m = /^#t=(-?\d+(?:\.\d*)?|-?\.\d+)$/.exec(hash);
  if (!m) return null;
  const frame = Math.round((Number(m[1]) - flight.start) * flight.rate);
  return Math.max(0, Math.min(flight.frameCount - 1, frame));
}
