// The flight as the host emulator wrote it into the page: scalars and lists
// as JSON, the kept frames as columns of typed arrays (payload.js). Frames
// count from 0 at the flight's start; frame i is at start + i / rate seconds.
// A long flight keeps only some frames, and a frame between two kept ones is
// interpolated.

import { stretchesOf } from "./stretches.js";

export function timeOf(flight, frame) {
  return flight.start + frame / flight.rate;
}

function columnsOf(c) {
  return {
    frame: c.frame,
    aircraft: [c.aircraftH0, c.aircraftH1, c.aircraftAlt],
    camera: [c.cameraH0, c.cameraH1, c.cameraAlt],
    pitch: c.pitch, heading: c.heading, aimPitch: c.aimPitch, aimHeading: c.aimHeading,
    flags: c.flags, site: c.site,
  };
}

// Text runs by number, in order of their first frame.
function textRunsOf(textRuns) {
  const runs = new Map();
  for (const [first, last, number, text] of textRuns) {
    if (!runs.has(number)) runs.set(number, { first: [], last: [], text: [] });
    const r = runs.get(number);
    r.first.push(first); r.last.push(last); r.text.push(text);
  }
  return runs;
}

// The flight from the page's JSON (`f`) and its decoded columns.
export function readFlight(f, columns) {
  const cols = columnsOf(columns);
  const kept = cols.frame.length;
  const flight = {
    title: f.title, scenario: f.scenario, viewName: f.viewName, plugin: f.plugin,
    rate: f.rate, start: f.start, frameCount: f.frameCount, aimTolerance: f.aimTolerance,
    distance: f.distance, groundElevation: f.ground, hills: f.hills,
    sites: f.sites.map(([name, h0, h1, alt]) => ({ name, h0, h1, alt })),
    otherCameras: f.otherCameras.map(([from, to, tag]) => ({ from, to, tag })),
    texts: f.texts, showFrames: f.showFrames, droppedTexts: f.droppedTexts,
    thinning: f.thinning, verdict: f.verdict || null, findings: f.findings || {}, kept, cols,
  };
  flight.keys = f.keys.map(([frame, name, code, word, result, tag, status, others], i) =>
    ({ number: i + 1, frame, name, code, word, result, tag, status, others }));
  flight.runs = textRunsOf(f.textRuns);
  flight.travel = travelDirections(cols, kept);
  flight.times = new Float64Array(kept);
  for (let k = 0; k < kept; ++k) flight.times[k] = timeOf(flight, cols.frame[k]);
  flight.stretches = stretchesOf(flight);
  return flight;
}

// The aircraft's direction of travel at each kept frame (heading from h0
// toward h1, and climb), from its next move; a stopped aircraft keeps the
// direction it last had.
export function travelDirections(cols, kept) {
  const yaw = new Float32Array(kept), climb = new Float32Array(kept);
  const [a0, a1, a2] = cols.aircraft;
  let lastYaw = 0, lastClimb = 0, known = false;
  for (let k = 0; k < kept; ++k) {
    const from = k + 1 < kept ? k : k - 1, to = from + 1;
    if (from >= 0 && to < kept) {
      const d0 = a0[to] - a0[from], d1 = a1[to] - a1[from], d2 = a2[to] - a2[from];
      const across = Math.hypot(d0, d1);
      if (across > 1e-3) {
        lastYaw = Math.atan2(d1, d0);
        lastClimb = Math.atan2(d2, across);
        if (!known) { yaw.fill(lastYaw, 0, k); climb.fill(lastClimb, 0, k); known = true; }
      }
    }
    yaw[k] = lastYaw; climb[k] = lastClimb;
  }
  return { yaw, climb };
}
