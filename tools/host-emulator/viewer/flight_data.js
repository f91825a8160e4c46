// The flight as the host emulator wrote it into the page: scalars and lists
// as JSON, the kept frames as columns of typed arrays (payload.js). Frames
// count from 0 at the flight's start; frame i is at start + i / rate seconds.
// A long flight keeps only some frames, and a frame between two kept ones is
// interpolated. A real log's `clock` is the UTC time at t = 0, in
// milliseconds since 1970 (null for a made-up path).

import { stretchesOf } from "./stretches.js";
import { modelOf } from "./aircraft_model.js";
import { eventFrames } from "./events.js";
import { timeOf } from "./frame_time.js";

export { timeOf };

function columnsOf(c) {
  return {
    frame: c.frame,
    aircraft: [c.aircraftH0, c.aircraftH1, c.aircraftAlt],
    camera: [c.cameraH0, c.cameraH1, c.cameraAlt],
    pitch: c.pitch, heading: c.heading, aimPitch: c.aimPitch, aimHeading: c.aimHeading,
    groundSpeed: c.groundSpeed, verticalSpeed: c.verticalSpeed, heightAboveGround: c.heightAboveGround,
    flags: c.flags, site: c.site,
    // With --compare: the other build's camera, and where the two builds' frames differ.
    other: c.otherCameraH0 ? { camera: [c.otherCameraH0, c.otherCameraH1, c.otherCameraAlt], pitch: c.otherPitch,
                               heading: c.otherHeading, differs: c.differs } : null,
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

// The page's coarse copy of the terrain grid (report/page_terrain.h), or
// null: posts `spacing` apart from `origin`, row by row from the least h1.
function terrainOf(t) {
  if (!t) return null;
  return { origin0: t.origin[0], origin1: t.origin[1], spacing: t.spacing, columns: t.size[0], rows: t.size[1],
           heights: Float32Array.from(t.heights) };
}

// The flight from the page's JSON (`f`) and its decoded columns.
export function readFlight(f, columns) {
  return withColumns(readHeader(f), columns);
}

// The flight's scalars and lists from the page's JSON, all that the page's
// head needs: read while its columns are still being decoded.
export function readHeader(f) {
  const flight = {
    title: f.title, scenario: f.scenario, siteSource: f.siteSource || "", viewName: f.viewName, plugin: f.plugin,
    rate: f.rate, start: f.start, clock: f.clock ?? null, frameCount: f.frameCount, aimTolerance: f.aimTolerance,
    distance: f.distance, groundElevation: f.ground, terrain: terrainOf(f.terrain), hills: f.hills,
    sites: f.sites.map(([name, h0, h1, alt]) => ({ name, h0, h1, alt })),
    otherCameras: f.otherCameras.map(([from, to, tag]) => ({ from, to, tag })),
    // A recorded log's stretches with no fix: [from, to] in seconds.
    gaps: f.gaps || [],
    texts: f.texts, showFrames: f.showFrames, droppedTexts: f.droppedTexts,
    thinning: f.thinning, verdict: f.verdict || null, findings: f.findings || {}, kept: f.columns.count,
    compare: f.compare || null,
    // What flew, and where the scenario's choice of it came from ("" when
    // it named none).
    model: modelOf(f.aircraft ? f.aircraft.kind : "light"), modelSource: f.aircraft ? f.aircraft.source : "",
  };
  flight.keys = f.keys.map(([frame, name, code, word, result, tag, status, others], i) =>
    ({ number: i + 1, frame, name, code, word, result, tag, status, others }));
  flight.runs = textRunsOf(f.textRuns);
  return flight;
}

// The flight of readHeader() with its decoded columns added, or with the
// first of them until the rest are decoded: what was worked out from
// columns given before is forgotten.
export function withColumns(flight, columns) {
  const cols = flight.cols = columnsOf(columns);
  const kept = flight.kept = cols.frame.length;
  // Worked out when first asked for: the first frame needs none of them.
  lazily(flight, "times", () => {
    const times = new Float64Array(kept);
    for (let k = 0; k < kept; ++k) times[k] = timeOf(flight, cols.frame[k]);
    return times;
  });
  lazily(flight, "stretches", () => stretchesOf(flight));
  lazily(flight, "events", () => eventFrames(flight));
  flight.travel = { yaw: new Float32Array(kept).fill(NaN), climb: new Float32Array(kept).fill(NaN) };
  return flight;
}

function lazily(object, name, make) {
  let value;
  Object.defineProperty(object, name, { get: () => (value === undefined ? (value = make()) : value), configurable: true });
}

// The move from kept frame `from` to the next, when the aircraft moved.
function moveFrom(cols, from) {
  const [a0, a1, a2] = cols.aircraft;
  const d0 = a0[from + 1] - a0[from], d1 = a1[from + 1] - a1[from];
  const across = Math.sqrt(d0 * d0 + d1 * d1);
  return across > 1e-3 ? [Math.atan2(d1, d0), Math.atan2(a2[from + 1] - a2[from], across)] : null;
}

// Whether the aircraft moves in the kept frames at all: if it does, each
// frame's direction of travel (travelAt) is found among them, and frames
// kept after them cannot change it.
export function movesWithin(flight) {
  for (let from = 0; from + 1 < flight.kept; ++from) if (moveFrom(flight.cols, from)) return true;
  return false;
}

// The aircraft's direction of travel at kept frame k (heading from h0
// toward h1, and climb), from its next move; a stopped aircraft keeps the
// direction it last had, and one that has not moved yet the first it takes.
// Each is worked out once, when first asked for.
export function travelAt(flight, k) {
  const { cols, travel, kept } = flight;
  if (!Number.isNaN(travel.yaw[k])) return [travel.yaw[k], travel.climb[k]];
  let move = null;
  for (let from = Math.min(k, kept - 2); from >= 0 && !move; --from) move = moveFrom(cols, from);
  for (let from = k + 1; from + 1 < kept && !move; ++from) move = moveFrom(cols, from);
  [travel.yaw[k], travel.climb[k]] = move || [0, 0];
  return [travel.yaw[k], travel.climb[k]];
}
