// One frame of the flight, interpolated between the kept frames around it,
// and what the host showed at that frame.

import { PLACEMENT_NEAR, PLACEMENT_FAR, PLACEMENT_MASK, FLAG_LIFTED, FLAG_OTHER_CAMERA, FLAG_AIM_CHECKED,
  FLAG_HIDDEN, FLAG_FAILED, FLAG_AIM_OUTSIDE, STATUS_TEXT } from "./flags.js";
import { timeOf, travelAt } from "./flight_data.js";

export function wrapAngle(a) {
  return a - 2 * Math.PI * Math.round(a / (2 * Math.PI));
}

// Index of the last element of the sorted `array` that is <= value, or -1.
export function lastAtOrBefore(array, value) {
  let low = 0, high = array.length - 1, found = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (array[mid] <= value) { found = mid; low = mid + 1; } else high = mid - 1;
  }
  return found;
}

function placementOf(fl) {
  const p = fl & PLACEMENT_MASK;
  return p === PLACEMENT_NEAR ? "near" : p === PLACEMENT_FAR ? "far" : "none";
}

// Everything about one frame, interpolated when it was not kept. The state
// (placement, flags, site) is the kept frame's at or before it: every frame
// next to a change of state is kept.
/**
 * One frame, as every pane reads it.
 * @typedef {object} Sample
 * @property {number} frame
 * @property {number} t seconds
 * @property {boolean} exact the frame was kept, not interpolated
 * @property {number} kept the kept frame at or before it
 * @property {number[]} aircraft h0, h1, alt
 * @property {number[]} camera h0, h1, alt, as the plug-in reported it
 * @property {number} pitch radians, as the plug-in set it
 * @property {number} heading radians, as the plug-in set it
 * @property {boolean} aimChecked
 * @property {number} aimPitch radians
 * @property {number} aimHeading radians
 * @property {boolean} aimOutside the emulator's judgement of the kept frame
 * @property {number} groundSpeed
 * @property {number} verticalSpeed
 * @property {number} heightAboveGround
 * @property {string} placement "near", "far" or "none"
 * @property {boolean} lifted
 * @property {boolean} otherCamera
 * @property {boolean} hidden
 * @property {boolean} failed
 * @property {number} site
 * @property {number} travelYaw
 * @property {number} travelClimb
 * @property {{camera: number[], pitch: number, heading: number, differs: boolean} | null} other
 *   with --compare, the other build's camera
 * @property {string} [eye] "other" where the camera view looks through the other build's eye (page.js)
 */

/**
 * @param {any} flight the flight as flight_data.js reads it
 * @param {number} frameNumber
 * @returns {Sample}
 */
export function sampleAt(flight, frameNumber) {
  const { cols } = flight;
  const frame = Math.max(0, Math.min(flight.frameCount - 1, Math.round(frameNumber)));
  let k = lastAtOrBefore(cols.frame, frame);
  if (k < 0) k = 0;
  const exact = cols.frame[k] === frame;
  const next = exact || k + 1 >= flight.kept ? k : k + 1;
  const w = next === k ? 0 : (frame - cols.frame[k]) / (cols.frame[next] - cols.frame[k]);
  // A kept frame's own values as they are: an infinite one less itself is
  // NaN, which would hide what the plug-in handed back.
  const mix = (column) => (w === 0 ? column[k] : column[k] + (column[next] - column[k]) * w);
  const mixAngle = (column) => (w === 0 ? column[k] : column[k] + wrapAngle(column[next] - column[k]) * w);
  const fl = cols.flags[k];
  const [travelYaw, travelClimb] = travelAt(flight, k);
  return {
    frame, t: timeOf(flight, frame), exact, kept: k,
    aircraft: cols.aircraft.map(mix),
    camera: cols.camera.map(mix),
    pitch: mixAngle(cols.pitch), heading: mixAngle(cols.heading),
    aimChecked: (fl & FLAG_AIM_CHECKED) !== 0 && (exact || (cols.flags[next] & FLAG_AIM_CHECKED) !== 0),
    aimPitch: mix(cols.aimPitch), aimHeading: mix(cols.aimHeading),
    // As the emulator judged the kept frame: every frame next to a change of it is kept.
    aimOutside: (fl & FLAG_AIM_OUTSIDE) !== 0,
    groundSpeed: mix(cols.groundSpeed), verticalSpeed: mix(cols.verticalSpeed), heightAboveGround: mix(cols.heightAboveGround),
    placement: placementOf(fl),
    lifted: (fl & FLAG_LIFTED) !== 0,
    otherCamera: (fl & FLAG_OTHER_CAMERA) !== 0,
    hidden: (fl & FLAG_HIDDEN) !== 0,
    failed: exact && (fl & FLAG_FAILED) !== 0,
    site: cols.site[k],
    travelYaw, travelClimb,
    // With --compare: the other build's camera here, and whether its frame differs from this one.
    other: cols.other ? { camera: cols.other.camera.map(mix), pitch: mixAngle(cols.other.pitch),
                          heading: mixAngle(cols.other.heading), differs: cols.other.differs[k] === 1 } : null,
  };
}

// The camera's values at a frame that are not finite, as the plug-in handed
// them back ("pitch NaN", "camera h0 Infinity"): no camera stands or looks
// at them.
/** @param {Sample} s */
export function valuesNotFinite(s) {
  const values = [["camera h0", s.camera[0]], ["camera h1", s.camera[1]], ["camera alt", s.camera[2]],
                  ["pitch", s.pitch], ["heading", s.heading]];
  return values.filter(([, value]) => !Number.isFinite(value)).map(([name, value]) => `${name} ${value}`);
}

// The texts on screen at a frame: for each number, its latest text, while
// within a few seconds of its last showing.
export function textsOnScreen(flight, frame) {
  const out = [];
  for (const [number, r] of flight.runs) {
    const i = lastAtOrBefore(r.first, frame);
    if (i >= 0 && frame <= r.last[i] + flight.showFrames)
      out.push({ number, text: flight.texts[r.text[i]] });
  }
  return out.sort((a, b) => a.number - b.number);
}

// The status line that the plug-in showed last, at or before a frame.
export function latestStatus(flight, frame) {
  const r = flight.runs.get(STATUS_TEXT);
  if (!r) return null;
  const i = lastAtOrBefore(r.first, frame);
  return i < 0 ? null : flight.texts[r.text[i]];
}

export function otherCameraAt(flight, t) {
  return flight.otherCameras.find((c) => t >= c.from && t < c.to) || null;
}
