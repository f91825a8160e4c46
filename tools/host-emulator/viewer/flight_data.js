// The flight as the host emulator wrote it into the page: scalars and lists
// as JSON, the kept frames as base64 columns of typed arrays. Frames count
// from 0 at the flight's start; frame i is at start + i / rate seconds. A long
// flight keeps only some frames, and a frame between two kept ones is
// interpolated.
"use strict";

const PLACEMENT_NEAR = 1, PLACEMENT_FAR = 2, PLACEMENT_MASK = 3;
const FLAG_LIFTED = 4, FLAG_OTHER_CAMERA = 8, FLAG_AIM_CHECKED = 16;
const STATUS_TEXT = 1, SITE_NAME_TEXT = 10;

function decodeColumn(base64, Type) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return new Type(bytes.buffer);
}

// A hill's height at `distance` from its centre: half a cosine wave, as the
// host's ground has it.
function hillHeight(hill, distance) {
  const [, , radius, height] = hill;
  return distance >= radius ? 0 : height * 0.5 * (1 + Math.cos(Math.PI * distance / radius));
}

function wrapAngle(a) {
  return a - 2 * Math.PI * Math.round(a / (2 * Math.PI));
}

// Index of the last element of the sorted `array` that is <= value, or -1.
function lastAtOrBefore(array, value) {
  let low = 0, high = array.length - 1, found = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (array[mid] <= value) { found = mid; low = mid + 1; } else high = mid - 1;
  }
  return found;
}

function readFlight(json) {
  const f = JSON.parse(json);
  const c = f.columns;
  const cols = {
    frame: decodeColumn(c.frame, Uint32Array),
    aircraft: [decodeColumn(c.aircraftH0, Float32Array), decodeColumn(c.aircraftH1, Float32Array),
               decodeColumn(c.aircraftAlt, Float32Array)],
    camera: [decodeColumn(c.cameraH0, Float32Array), decodeColumn(c.cameraH1, Float32Array),
             decodeColumn(c.cameraAlt, Float32Array)],
    pitch: decodeColumn(c.pitch, Float32Array),
    heading: decodeColumn(c.heading, Float32Array),
    aimPitch: decodeColumn(c.aimPitch, Float32Array),
    aimHeading: decodeColumn(c.aimHeading, Float32Array),
    flags: decodeColumn(c.flags, Uint8Array),
    site: decodeColumn(c.site, f.siteType === "u32" ? Uint32Array : Uint16Array),
  };
  const kept = cols.frame.length;
  const flight = {
    title: f.title, scenario: f.scenario, viewName: f.viewName, plugin: f.plugin,
    rate: f.rate, start: f.start, frameCount: f.frameCount, aimTolerance: f.aimTolerance,
    distance: f.distance, groundElevation: f.ground, hills: f.hills,
    sites: f.sites.map(([name, h0, h1, alt]) => ({ name, h0, h1, alt })),
    otherCameras: f.otherCameras.map(([from, to, tag]) => ({ from, to, tag })),
    texts: f.texts, showFrames: f.showFrames, droppedTexts: f.droppedTexts,
    thinning: f.thinning, kept, cols,
  };
  flight.keys = f.keys.map(([frame, name, code, word, result, tag, status, others], i) =>
    ({ number: i + 1, frame, name, code, word, result, tag, status, others }));

  // Text runs by number, in order of their first frame.
  flight.runs = new Map();
  for (const [first, last, number, text] of f.textRuns) {
    if (!flight.runs.has(number)) flight.runs.set(number, { first: [], last: [], text: [] });
    const r = flight.runs.get(number);
    r.first.push(first); r.last.push(last); r.text.push(text);
  }

  flight.travel = travelDirections(cols, kept);
  flight.times = new Float64Array(kept);
  for (let k = 0; k < kept; ++k) flight.times[k] = timeOf(flight, cols.frame[k]);
  flight.stretches = stretchesOf(flight);
  return flight;
}

function timeOf(flight, frame) {
  return flight.start + frame / flight.rate;
}

// The aircraft's direction of travel at each kept frame (heading from h0
// toward h1, and climb), from its next move; a stopped aircraft keeps the
// direction it last had.
function travelDirections(cols, kept) {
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

// Stretches of kept frames in one state, as [first frame, frame after], and
// the changes of nearest site. Every frame next to a change is kept, so the
// edges are exact frames.
function stretchesOf(flight) {
  const { frame, flags, site } = flight.cols;
  const out = { near: [], far: [], lifted: [], other: [], sites: [] };
  const open = { near: -1, far: -1, lifted: -1, other: -1 };
  const tests = {
    near: (fl) => (fl & PLACEMENT_MASK) === PLACEMENT_NEAR,
    far: (fl) => (fl & PLACEMENT_MASK) === PLACEMENT_FAR,
    lifted: (fl) => (fl & FLAG_LIFTED) !== 0,
    other: (fl) => (fl & FLAG_OTHER_CAMERA) !== 0,
  };
  for (let k = 0; k < flight.kept; ++k) {
    for (const name in tests) {
      const inside = tests[name](flags[k]);
      if (inside && open[name] < 0) open[name] = frame[k];
      if (!inside && open[name] >= 0) { out[name].push([open[name], frame[k]]); open[name] = -1; }
    }
    if (k === 0 || site[k] !== site[k - 1]) out.sites.push([frame[k], site[k]]);
  }
  for (const name in tests)
    if (open[name] >= 0) out[name].push([open[name], flight.frameCount]);
  return out;
}

// Everything about one frame, interpolated when it was not kept.
function sampleAt(flight, frameNumber) {
  const { cols } = flight;
  const frame = Math.max(0, Math.min(flight.frameCount - 1, Math.round(frameNumber)));
  let k = lastAtOrBefore(cols.frame, frame);
  if (k < 0) k = 0;
  const exact = cols.frame[k] === frame;
  const next = exact || k + 1 >= flight.kept ? k : k + 1;
  const w = next === k ? 0 : (frame - cols.frame[k]) / (cols.frame[next] - cols.frame[k]);
  const mix = (column) => column[k] + (column[next] - column[k]) * w;
  const mixAngle = (column) => column[k] + wrapAngle(column[next] - column[k]) * w;
  const fl = cols.flags[k];
  return {
    frame, t: timeOf(flight, frame), exact, kept: k,
    aircraft: cols.aircraft.map(mix),
    camera: cols.camera.map(mix),
    pitch: mixAngle(cols.pitch), heading: mixAngle(cols.heading),
    aimChecked: (fl & FLAG_AIM_CHECKED) !== 0 && (exact || (cols.flags[next] & FLAG_AIM_CHECKED) !== 0),
    aimPitch: mix(cols.aimPitch), aimHeading: mix(cols.aimHeading),
    placement: (fl & PLACEMENT_MASK) === PLACEMENT_NEAR ? "near" : (fl & PLACEMENT_MASK) === PLACEMENT_FAR ? "far" : "none",
    lifted: (fl & FLAG_LIFTED) !== 0,
    otherCamera: (fl & FLAG_OTHER_CAMERA) !== 0,
    site: cols.site[k],
    travelYaw: flight.travel.yaw[k], travelClimb: flight.travel.climb[k],
  };
}

// The texts on screen at a frame: for each number, its latest text, while
// within a few seconds of its last showing.
function textsOnScreen(flight, frame) {
  const out = [];
  for (const [number, r] of flight.runs) {
    const i = lastAtOrBefore(r.first, frame);
    if (i >= 0 && frame <= r.last[i] + flight.showFrames)
      out.push({ number, text: flight.texts[r.text[i]] });
  }
  return out.sort((a, b) => a.number - b.number);
}

// The status line that the plug-in showed last, at or before a frame.
function latestStatus(flight, frame) {
  const r = flight.runs.get(STATUS_TEXT);
  if (!r) return null;
  const i = lastAtOrBefore(r.first, frame);
  return i < 0 ? null : flight.texts[r.text[i]];
}

function otherCameraAt(flight, t) {
  return flight.otherCameras.find((c) => t >= c.from && t < c.to) || null;
}

function groundAt(flight, h0, h1) {
  let g = flight.groundElevation;
  for (const hill of flight.hills) g += hillHeight(hill, Math.hypot(h0 - hill[0], h1 - hill[1]));
  return g;
}
