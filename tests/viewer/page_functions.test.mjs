// The replay page's pure functions, in node without a browser: decoding the
// packed columns, sampling and stretches, the projection and the off-view
// arrow, the far square, the top view's framing, the opening frame, and the
// timeline's labels.
import { test } from "node:test";
import assert from "node:assert/strict";
import zlib from "node:zlib";
import { unshuffle, undelta, decodeColumns, columnDecoder, decodeFlight, FIXED_SCALE } from "../../tools/host-emulator/viewer/payload.js";
import { sampleAt, lastAtOrBefore, wrapAngle } from "../../tools/host-emulator/viewer/sampling.js";
import { aimText } from "../../tools/host-emulator/viewer/readout.js";
import { PLACEMENT_NEAR, FLAG_AIM_CHECKED, FLAG_AIM_OUTSIDE, FLAG_LIFTED } from "../../tools/host-emulator/viewer/flags.js";
import { stretchesOf, groupKeys, placeLabels } from "../../tools/host-emulator/viewer/stretches.js";
import { viewOf, toView, toScreen, clipToNear, turnToward, inPicture, segmentOnScreen } from "../../tools/host-emulator/viewer/projection.js";
import { beyondFarSquare, farSquareOf, FAR_HALF_SIDE } from "../../tools/host-emulator/viewer/far_square.js";
import { topViewFrames, frameFor, frameOf } from "../../tools/host-emulator/viewer/top_view_frames.js";
import { openingKept, openOnFirstFrames } from "../../tools/host-emulator/viewer/opening.js";
import { compassOf } from "../../tools/host-emulator/viewer/camera_marks.js";
import { markerBox } from "../../tools/host-emulator/viewer/camera_pointer.js";
import { SMALLEST_SEEN } from "../../tools/host-emulator/viewer/aircraft_model.js";
import { grouped, distanceText } from "../../tools/host-emulator/viewer/text_format.js";
import { travelAt, readFlight, readHeader } from "../../tools/host-emulator/viewer/flight_data.js";
import { groundAt } from "../../tools/host-emulator/viewer/ground.js";
import { terrainQuadsAround } from "../../tools/host-emulator/viewer/terrain_mesh.js";
import { eventFrames, eventFrom, momentOf, frameOfMoment } from "../../tools/host-emulator/viewer/events.js";
import { groupedByPlace, labelSpot, labelOfGroup, groupTexts } from "../../tools/host-emulator/viewer/label_places.js";
import { modelOf, AIRCRAFT_KINDS } from "../../tools/host-emulator/viewer/aircraft_model.js";

// A column as the emulator packs it: 32-bit values, zigzagged differences,
// byte planes.
function packed(values, delta) {
  const words = new Uint32Array(values.length);
  let previous = 0;
  values.forEach((v, i) => {
    const step = delta ? (v - previous) | 0 : v;
    previous = v;
    words[i] = delta ? ((step << 1) ^ (step >> 31)) >>> 0 : step >>> 0;
  });
  const bytes = new Uint8Array(words.buffer), planes = new Uint8Array(bytes.length);
  for (let i = 0; i < values.length; ++i) for (let b = 0; b < 4; ++b) planes[b * values.length + i] = bytes[4 * i + b];
  return planes;
}

test("a column's byte planes and zigzagged differences come back as its values", () => {
  // [5, 7, 6]: steps 5, 2, -1, zigzagged 10, 4, 1.
  assert.deepEqual(Array.from(packed([5, 7, 6], true)), [10, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  const words = new Int32Array(unshuffle(packed([5, 7, 6], true), 4).buffer);
  assert.deepEqual(Array.from(undelta(words)), [5, 7, 6]);
  assert.deepEqual(Array.from(unshuffle(Uint8Array.of(1, 2, 3, 4), 2)), [1, 3, 2, 4]);
});

test("decodeColumns reads each type and encoding, and refuses data of the wrong length", () => {
  const f32 = new Uint8Array(Float32Array.of(1.5, -2.25).buffer);
  const f32Planes = Uint8Array.from([0, 1, 2, 3].flatMap((b) => [f32[b], f32[4 + b]]));
  const fixed = packed([Math.round(-800.15 * FIXED_SCALE), Math.round(0.3 * FIXED_SCALE)], true);
  const flags = Uint8Array.of(1, 33);
  const all = new Uint8Array([...packed([0, 2], true), ...fixed, ...f32Planes, ...flags]);
  const layout = [["frame", "u32", "delta"], ["h0", "fixed", "delta"], ["pitch", "f32", "plain"], ["flags", "u8", "plain"]];
  const c = decodeColumns(all, layout, 2);
  assert.deepEqual(Array.from(c.frame), [0, 2]);
  assert.ok(Math.abs(c.h0[0] + 800.15) < 1 / FIXED_SCALE && Math.abs(c.h0[1] - 0.3) < 1 / FIXED_SCALE);
  assert.deepEqual(Array.from(c.pitch), [1.5, -2.25]);
  assert.deepEqual(Array.from(c.flags), [1, 33]);
  assert.throws(() => decodeColumns(all.subarray(1), layout, 2), /ends early/);
  assert.throws(() => decodeColumns(new Uint8Array([...all, 0]), layout, 2), /more than its columns/);
  assert.throws(() => decodeColumns(all, [["flags", "u8", "delta"]], 2), /32-bit/);
});

// Columns as the emulator packs them, inflated: [name, type, encoding,
// values] each, every value's bytes in planes, differences zigzagged.
function packedColumns(columns) {
  const parts = columns.map(([, type, encoding, values]) => {
    if (encoding === "delta") return packed(type === "fixed" ? values.map((v) => Math.round(v * FIXED_SCALE)) : values, true);
    const typed = { u8: Uint8Array, u16: Uint16Array, u32: Uint32Array, f32: Float32Array }[type].from(values);
    const bytes = new Uint8Array(typed.buffer), width = typed.BYTES_PER_ELEMENT, planes = new Uint8Array(bytes.length);
    for (let i = 0; i < values.length; ++i) for (let b = 0; b < width; ++b) planes[b * values.length + i] = bytes[width * i + b];
    return planes;
  });
  const inflated = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (inflated.set(p, at), at + p.length), 0);
  return { inflated, layout: columns.map(([name, type, encoding]) => [name, type, encoding]) };
}

test("decoded a run of frames at a time, the columns are what one whole decode gives", () => {
  const n = 11;
  const columns = [["frame", "u32", "delta", Array.from({ length: n }, (_, i) => 3 * i + (i % 2))],
    ["h0", "fixed", "delta", Array.from({ length: n }, (_, i) => -800 + 37.25 * i * (i % 3 - 1))],
    ["pitch", "f32", "delta", Array.from({ length: n }, (_, i) => 0.001 * i * i)],
    ["aim", "f32", "plain", Array.from({ length: n }, (_, i) => -1.5 + i)],
    ["site", "u16", "plain", Array.from({ length: n }, (_, i) => 300 * i)],
    ["flags", "u8", "plain", Array.from({ length: n }, (_, i) => i * 7)]];
  const { inflated, layout } = packedColumns(columns);
  const whole = decodeColumns(inflated, layout, n);
  assert.deepEqual(Array.from(whole.frame), columns[0][3]);
  assert.deepEqual(Array.from(whole.site), columns[4][3]);
  for (const runs of [[1, n], [4, 5, n], [n - 1, n], [2, 2, 9, 30]]) {
    const decoder = columnDecoder(inflated, layout, n);
    for (const to of runs) {
      decoder.decodeTo(to);
      const first = decoder.first(to);
      for (const [name] of columns)
        assert.deepEqual(Array.from(first[name]), Array.from(whole[name].subarray(0, to)), `${name} after runs to ${runs}`);
    }
    for (const [name] of columns) assert.deepEqual(decoder.columns[name], whole[name], `${name} in runs to ${runs}`);
  }
});

test("decodeFlight inflates the base64 zlib stream of the flight's JSON", async () => {
  const stream = zlib.deflateSync(Buffer.from(packed([3, 4, 9], true)));
  const json = JSON.stringify({ title: "t", columns: { count: 3, layout: [["frame", "u32", "delta"]], deflated: stream.toString("base64") } });
  const { header, columns } = await decodeFlight(json);
  assert.equal(header.title, "t");
  assert.deepEqual(Array.from(columns.frame), [3, 4, 9]);
  const broken = JSON.stringify({ columns: { count: 3, layout: [["frame", "u32", "delta"]], deflated: stream.subarray(0, 5).toString("base64") } });
  await assert.rejects(decodeFlight(broken));
});

// A small flight of kept frames 0, 2, 4 (of 6), moving along h0.
function smallFlight(flags = [1, 1, 2], extra = {}) {
  const cols = {
    frame: Uint32Array.of(0, 2, 4),
    aircraft: [Float32Array.of(0, 20, 40), Float32Array.of(0, 0, 0), Float32Array.of(100, 100, 100)],
    camera: [Float32Array.of(-100, -100, -100), Float32Array.of(0, 0, 0), Float32Array.of(100, 100, 100)],
    pitch: Float32Array.of(0, 0, 0), heading: Float32Array.of(3.1, -3.1, 0),
    aimPitch: new Float32Array(3), aimHeading: new Float32Array(3),
    groundSpeed: Float32Array.of(10, 10, 10), verticalSpeed: Float32Array.of(-2, 2, 0), heightAboveGround: Float32Array.of(100, 50, 0),
    flags: Uint8Array.from(flags), site: Uint16Array.of(0, 0, 1),
  };
  const flight = { cols, kept: 3, frameCount: 6, start: 10, rate: 2, sites: [{ h0: 0, h1: 0 }, { h0: 5000, h1: 0 }],
                   groundElevation: 0, hills: [], model: modelOf("light"), ...extra };
  flight.travel = { yaw: new Float32Array(3).fill(NaN), climb: new Float32Array(3).fill(NaN) };
  return flight;
}

// The readout says what the emulator judged of each kept frame, whatever the
// numbers: a tiny error flagged outside is outside, a large one not flagged
// is not.
test("the aim readout shows the frame's own judgement, never one of its own", () => {
  const checked = PLACEMENT_NEAR | FLAG_AIM_CHECKED;
  const cases = [
    // [flags, aim pitch, aim heading, says]
    [checked | FLAG_AIM_OUTSIDE, 1e-9, 0, "pitch 1.00e-9  heading 0.00e+0 rad  OUTSIDE tolerance"],
    [checked, 0.5, -2, "pitch 5.00e-1  heading -2.00e+0 rad"],
    [checked | FLAG_AIM_OUTSIDE, NaN, 0, "pitch NaN  heading 0.00e+0 rad  OUTSIDE tolerance"],
    [PLACEMENT_NEAR | FLAG_LIFTED, 0, 0, "not checked: lifted"],
    [2, 0, 0, "not checked: far"],
  ];
  for (const [flags, pitch, heading, says] of cases) {
    const flight = smallFlight([flags, flags, flags], { aimTolerance: 1e-3 });
    flight.cols.aimPitch.fill(pitch);
    flight.cols.aimHeading.fill(heading);
    const s = sampleAt(flight, 2);
    assert.equal(s.aimOutside, (flags & FLAG_AIM_OUTSIDE) !== 0, says);
    assert.equal(aimText(s), says);
  }
});

test("sampleAt interpolates between kept frames, angles the short way round, and keeps the state of the frame before", () => {
  const flight = smallFlight();
  const s = sampleAt(flight, 1);
  assert.equal(s.exact, false);
  assert.equal(s.t, 10.5);
  assert.deepEqual(s.aircraft, [10, 0, 100]);
  assert.deepEqual([s.groundSpeed, s.verticalSpeed, s.heightAboveGround], [10, 0, 75], "the readouts interpolated");
  assert.ok(Math.abs(Math.abs(s.heading) - Math.PI) < 0.05, `heading ${s.heading} went the long way`);
  assert.equal(sampleAt(flight, 4).placement, "far");
  assert.equal(sampleAt(flight, 3).placement, "near");
  assert.equal(sampleAt(flight, 99).frame, 5, "clamped to the last frame");
  for (const [array, value, index] of [[[1, 3, 5], 0, -1], [[1, 3, 5], 3, 1], [[1, 3, 5], 4, 1], [[1, 3, 5], 9, 2], [[], 1, -1]])
    assert.equal(lastAtOrBefore(array, value), index, `${value} in ${array}`);
  assert.ok(Math.abs(wrapAngle(3 * Math.PI / 2) + Math.PI / 2) < 1e-12);
});

test("the aircraft's travel: along its next move; kept while it stands; before it moves, the first it makes", () => {
  const flight = smallFlight();
  flight.cols.aircraft[0] = Float32Array.of(0, 0, 0);
  flight.cols.aircraft[1] = Float32Array.of(0, 0, 10);
  assert.deepEqual(travelAt(flight, 0).map((a) => +a.toFixed(6)), [+(Math.PI / 2).toFixed(6), 0], "not yet moved: its first move");
  const going = smallFlight();
  going.cols.aircraft[0] = Float32Array.of(0, 10, 10);
  going.cols.aircraft[2] = Float32Array.of(100, 110, 110);
  assert.deepEqual(travelAt(going, 2).map((a) => +a.toFixed(6)), [0, +(Math.PI / 4).toFixed(6)], "stopped: as it last moved");
});

test("stretches: each state's runs of frames, open ones closed at the flight's end; site changes", () => {
  // near, near+hidden, far+failed
  const flight = smallFlight([1, 1 | 32, 2 | 64]);
  const s = stretchesOf(flight);
  assert.deepEqual(s.near, [[0, 4]]);
  assert.deepEqual(s.far, [[4, 6]]);
  assert.deepEqual(s.hidden, [[2, 4]]);
  assert.deepEqual(s.failed, [[4, 6]]);
  assert.deepEqual(s.lifted, []);
  assert.deepEqual(s.sites, [[0, 0], [4, 1]]);
});

test("keys close in time share one label, and labels placed in lanes never overlap", () => {
  const keys = [3, 3.3, 3.6, 3.9, 4.2, 100, 140, 170].map((t, i) => ({ number: i + 1, t }));
  const groups = groupKeys(keys, (k) => k.t * 4, 14);
  assert.deepEqual(groups.map((g) => g.label), ["1\u20135", "6", "7", "8"]);
  const wanted = [0, 5, 10, 15, 300, 310];
  const placed = placeLabels(wanted, wanted.map(() => [120, 20]), 2, 4, 6);
  for (const a of placed)
    for (const b of placed)
      if (a !== b && a.lane === b.lane)
        assert.ok(a.x + a.width + 6 <= b.x || b.x + b.width + 6 <= a.x, `${JSON.stringify(a)} and ${JSON.stringify(b)} overlap`);
  assert.ok(placed.every((p) => p.x >= wanted[p.index] && p.x - wanted[p.index] <= 4));
});

test("projection: ahead is the centre, h1 is to the left of a view along h0, up is up", () => {
  const v = viewOf([0, 0, 0], 0, 0, 800, 450, 40);
  assert.deepEqual(toScreen(v, toView(v, 100, 0, 0)), [400, 225]);
  const [xLeft] = toScreen(v, toView(v, 100, 10, 0));
  const [, yUp] = toScreen(v, toView(v, 100, 0, 10));
  assert.ok(xLeft < 400, "a point at +h1 shows on the left");
  assert.ok(yUp < 225, "a point above shows above the centre");
  const down = viewOf([0, 0, 100], Math.fround(Math.PI / 2), 0, 800, 450, 40);
  const [, yAhead] = toScreen(down, toView(down, 10, 0, 0));
  assert.ok(yAhead < 225, "looking down with heading 0, +h0 is at the top");
});

test("clipToNear cuts a polygon at the near plane as a lens would", () => {
  const square = [[-1, -1, -1], [1, -1, -1], [1, 1, 3], [-1, 1, 3]];
  const cut = clipToNear(square, 0.25);
  assert.equal(cut.length, 4);
  assert.ok(cut.every((q) => q[2] >= 0.25 - 1e-12));
  assert.deepEqual(clipToNear([[0, 0, -1], [1, 0, -1], [0, 1, -2]]), []);
});

test("the page's lens cuts at a quarter of a metre: a face a metre ahead stays whole, one nearer is cut", () => {
  const ahead = [[-1, -1, 1], [1, -1, 1], [0, 1, 1]];
  assert.deepEqual(clipToNear(ahead), ahead);
  const cut = clipToNear([[-1, -1, 1], [1, -1, 1], [0, 1, 0.2]]);
  assert.equal(cut.length, 4);
  assert.ok(cut.some((q) => Math.abs(q[2] - 0.25) < 1e-12) && cut.every((q) => q[2] >= 0.25 - 1e-12));
});

test("the aircraft's marker: around one too small to make out, and around any that ground hides, however large", () => {
  const v = viewOf([0, 0, 100], 0, 0, 800, 450, 40);
  const centre = toView(v, 300, 0, 100);
  // (hidden, size on screen, in the picture, camera within it, the marker's label or null)
  const cases = [
    [false, SMALLEST_SEEN - 1, true, false, "marker:small"],
    [false, SMALLEST_SEEN, true, false, null],
    [true, SMALLEST_SEEN - 1, true, false, "marker:hidden"],
    [true, 400, true, false, "marker:hidden"],
    [true, 400, false, false, null],
    [false, 3, true, true, null],
  ];
  for (const [hidden, size, inPicture, within, label] of cases) {
    const box = markerBox(v, { hidden }, { centre, size, inPicture, within });
    assert.equal(box === null ? null : box.label, label, JSON.stringify({ hidden, size, inPicture, within }));
    if (box) assert.deepEqual([box.x + box.w / 2, box.y + box.h / 2], toScreen(v, centre));
  }
});

test("a segment on screen is its ends in the view, cut at the near plane, to the last bit", () => {
  const v = viewOf([3.1, -2.7, 50.3], 0.3, 0.7, 800, 450, 40);
  let seed = 7;
  const next = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648 - 0.5) * 600;
  const seen = new Set();
  for (let i = 0; i < 400; ++i) {
    const a = [next(), next(), next() / 10 + 40], b = [next(), next(), next() / 10 + 40];
    const cut = clipToNear([toView(v, ...a), toView(v, ...b)]);
    seen.add(`${toView(v, ...a)[2] >= 0.25} ${toView(v, ...b)[2] >= 0.25}`);
    assert.deepEqual(segmentOnScreen(v, a, b), cut.length < 2 ? null : [toScreen(v, cut[0]), toScreen(v, cut[1])], `${a} to ${b}`);
  }
  assert.equal(seen.size, 4, "segments wholly ahead, wholly behind, and cut at either end");
});

// The arrow is right when turning the view a little that way brings its
// axis nearer the aircraft.
const angleBetween = (a, b) => Math.acos(Math.max(-1, Math.min(1, (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) /
  (Math.hypot(...a) * Math.hypot(...b)))));
for (const [what, pitch, heading] of [["level", 0, 0], ["level, turned", 0, 2], ["looking down", 0.7, 1],
  ["straight down", 1.57, 0], ["straight up, past the vertical", Math.fround(-Math.PI / 2), 0.5],
  ["straight down, past the vertical", Math.fround(Math.PI / 2), -1]]) {
  test(`the off-view arrow turns the view toward the aircraft: ${what}`, () => {
    const v = viewOf([0, 0, 100], pitch, heading, 800, 450, 40);
    let checked = 0;
    for (const target of [[0, 0, 95], [3, 1, 90], [-50, 20, 100], [10, -40, 300], [0, 0, 400], [-200, -5, 100], [5, 200, 20]]) {
      const q = toView(v, ...target);
      if (inPicture(v, q)) continue;
      const turn = turnToward(q);
      const d = [target[0] - 0, target[1] - 0, target[2] - 100];
      if (turn.behind && turn.dx === undefined) {
        assert.ok(angleBetween(v.forward, d) > Math.PI * 0.98, `${target}: called straight behind`);
        continue;
      }
      const e = 0.01;
      const turned = v.forward.map((f, k) => f + e * (turn.dx * v.right[k] - turn.dy * v.up[k]));
      assert.ok(angleBetween(turned, d) < angleBetween(v.forward, d), `${target}: the arrow (${turn.dx}, ${turn.dy}) turns away`);
      ++checked;
    }
    assert.ok(checked >= 3, `only ${checked} targets out of view`);
  });
}

test("an aircraft straight below a camera looking straight up is behind it, with no side", () => {
  const v = viewOf([0, 0, 100], Math.fround(-Math.PI / 2), 0, 800, 450, 40);
  assert.deepEqual(turnToward(toView(v, 0, 0, 95)), { behind: true });
});

test("the far square: far once either horizontal difference reaches 2100", () => {
  const site = { h0: 100, h1: -50 };
  assert.equal(FAR_HALF_SIDE, 2100);
  for (const [h0, h1, far] of [[100, -50, false], [2199.99, -50, false], [2200, -50, true], [100, 2050, true],
    [-1999, -2149.9, false], [-2000, 0, true]])
    assert.equal(beyondFarSquare(site, h0, h1), far, `${h0}, ${h1}`);
  assert.deepEqual(farSquareOf(site), { low0: -2000, high0: 2200, low1: -2150, high1: 2050 });
});

test("the top view: h1 up, h0 right; a zoom to the near frames, the whole flight when the aircraft leaves it", () => {
  const f = frameOf({ low0: 0, high0: 100, low1: 0, high1: 100 }, 400, 300, "x");
  assert.ok(f.py(100) < f.py(0), "h1 grows upward");
  assert.ok(f.px(100) > f.px(0), "h0 grows to the right");
  const flight = smallFlight([1, 1, 2]);
  flight.cols.aircraft[0] = Float32Array.of(0, 20, 9000);
  const frames = topViewFrames(flight, 400, 300);
  assert.ok(frames.zoom, "the near frames cover a small part of the flight");
  const at = (h0) => ({ aircraft: [h0, 0, 0], camera: [-100, 0, 0] });
  assert.equal(frameFor(frames, at(10)).name, "where the camera was near");
  assert.equal(frameFor(frames, at(9000)).name, "whole flight");
  const whole = frames.whole;
  for (const h0 of [-100, 0, 20, 9000]) {
    const x = whole.px(h0);
    assert.ok(x > 0 && x < 400, `h0 ${h0} at x ${x} is outside the whole flight's frame`);
  }
});

test("the opening frame is the first near frame whose aircraft is in the picture and not hidden", () => {
  const ahead = (flags) => { const f = smallFlight(flags); f.cols.heading = new Float32Array(3); return f; };
  // Kept frames 0, 2 and 4: the answer is the kept frame's index. Their
  // models stand under 20 px tall, the nearest the tallest.
  assert.equal(openingKept(ahead([1 | 32, 1, 1]), 800, 450, 40).kept, 1);
  assert.equal(openingKept(ahead([2, 1, 1]), 800, 450, 40).kept, 1, "a far frame is no opening");
  assert.equal(openingKept(smallFlight([2, 2, 2]), 800, 450, 40).kept, -1, "no near frame");
  const away = ahead([1, 1, 1]);
  away.cols.heading = Float32Array.of(Math.PI, Math.PI, 0);
  assert.equal(openingKept(away, 800, 450, 40).kept, 2, "looking away until frame 4");
});

test("the opening frame is the first whose model stands 20 px tall, else the one that shows it tallest", () => {
  // The aircraft at h0 0, 20 and 40, seen from behind: 2.8 tall, 618 px
  // of focal length, so 20 px tall from 86 or nearer.
  for (const [what, cameras, kept, tall] of [
    ["the first far off, the second 60 behind", [-300, -40, -100], 1, true],
    ["two tall enough: the first", [-60, -40, -30], 0, true],
    ["none tall enough: the nearest", [-300, -400, -500], 0, false],
    ["none tall enough, the last nearest", [-300, -400, -100], 2, false],
  ]) {
    const flight = smallFlight([1, 1, 1]);
    flight.cols.heading = new Float32Array(3);
    flight.cols.camera[0] = Float32Array.from(cameras);
    assert.deepEqual(openingKept(flight, 800, 450, 40), { kept, tall }, what);
  }
});

// A flight's JSON and packed columns: the camera at the origin looking
// along h0, the aircraft 50 ahead of it (in the picture, 20 px tall) where `ahead` says
// and behind it elsewhere, near in every frame, at h1 = `h1` of each frame.
function headedFlight(ahead, h1) {
  const n = ahead.length, zeros = new Array(n).fill(0);
  const columns = [["frame", "u32", "delta", Array.from({ length: n }, (_, i) => 2 * i)],
    ["aircraftH0", "fixed", "delta", ahead.map((a) => (a ? 50 : -50))], ["aircraftH1", "fixed", "delta", h1],
    ["aircraftAlt", "fixed", "delta", zeros], ["cameraH0", "fixed", "delta", zeros], ["cameraH1", "fixed", "delta", zeros],
    ["cameraAlt", "fixed", "delta", zeros], ["pitch", "f32", "delta", zeros], ["heading", "f32", "delta", zeros],
    ["aimPitch", "f32", "plain", zeros], ["aimHeading", "f32", "plain", zeros],
    ["groundSpeed", "fixed", "delta", zeros], ["verticalSpeed", "fixed", "delta", zeros], ["heightAboveGround", "fixed", "delta", zeros],
    ["flags", "u8", "plain", new Array(n).fill(1)], ["site", "u16", "plain", zeros]];
  const { inflated, layout } = packedColumns(columns);
  const header = { title: "t", rate: 2, start: 0, frameCount: 2 * n, sites: [], otherCameras: [], keys: [], textRuns: [],
                   hills: [], ground: 0, columns: { count: n, layout } };
  return { header, inflated, layout, n };
}

test("the first frame opens from the fewest first kept frames that give the whole flight's opening and its direction", () => {
  const n = 40, still = new Array(n).fill(0);
  const moving = Array.from({ length: n }, (_, i) => i);
  const cases = [
    // [what, is the aircraft ahead in kept frame i, its h1 there, kept frames decoded for the first frame]
    ["ahead from the start", () => true, moving, 4],
    ["ahead only past the first frames", (i) => i >= 10, moving, 16],
    ["ahead in the last of the first frames: the one after it is wanted", (i) => i === 3, moving, 16],
    ["standing still through the first frames", () => true, still.map((_, i) => (i < 9 ? 0 : i)), 16],
    ["never ahead: frame 0, and every frame decoded", () => false, moving, n],
  ];
  for (const [what, aheadAt, h1, decoded] of cases) {
    const ahead = Array.from({ length: n }, (_, i) => aheadAt(i));
    const { header, inflated, layout } = headedFlight(ahead, h1);
    const whole = readFlight(header, decodeColumns(inflated, layout, n));
    const k = openingKept(whole, 800, 450, 40).kept;
    const flight = readHeader(header), decoder = columnDecoder(inflated, layout, n);
    const opening = openOnFirstFrames(flight, decoder, 800, 450, 40, 4);
    assert.equal(opening, k < 0 ? 0 : whole.cols.frame[k], what);
    assert.equal(flight.kept, decoded, `${what}: kept frames decoded`);
    if (k >= 0) assert.deepEqual(sampleAt(flight, opening), sampleAt(whole, opening), `${what}: the opening's sample`);
  }
});

test("the camera's compass: looking straight down with heading 0, h0 is up and h1 left", () => {
  const rose = compassOf(viewOf([0, 0, 7500], 1.57, 0, 800, 450, 40));
  assert.ok(Math.abs(rose.h0[0]) < 1e-6 && Math.abs(rose.h0[1] + 1) < 1e-6, `h0 ${rose.h0}`);
  assert.ok(Math.abs(rose.h1[0] + 1) < 1e-6 && Math.abs(rose.h1[1]) < 1e-6, `h1 ${rose.h1}`);
  const turned = compassOf(viewOf([0, 0, 7500], 1.57, Math.PI / 2, 800, 450, 40));
  assert.ok(Math.abs(turned.h1[1] + 1) < 1e-6, `heading along h1 puts h1 up: ${turned.h1}`);
});

test("the opening frame's camera stands outside the aircraft's size", () => {
  // The camera 10.9 behind the aircraft, inside its span of 11, then 11 behind;
  // the next frame's camera 120 behind.
  for (const [behind, opening] of [[10.9, 1], [11, 0]]) {
    const close = smallFlight([1, 1, 1]);
    close.cols.heading = new Float32Array(3);
    close.cols.camera[0] = Float32Array.of(-behind, -100, 100);
    assert.equal(openingKept(close, 800, 450, 40).kept, opening, `the camera ${behind} from the aircraft`);
  }
});

test("events: keys, placement and site changes, the first of each run of failing frames; next and previous", () => {
  // Kept frames 0-10 (every other frame): near, near, far (site 1), far
  // failing, far failing, none, near failing, near, and a key at frame 3.
  const near = 1, far = 2, failed = 64;
  const flags = [near, near, far, far | failed, far | failed, 0, near | failed, near];
  const flight = { kept: flags.length, keys: [{ frame: 3 }], cols: {
    frame: Uint32Array.from(flags, (_, i) => 2 * i), flags: Uint8Array.from(flags),
    site: Uint16Array.of(0, 0, 1, 1, 1, 1, 1, 1) } };
  const events = eventFrames(flight);
  assert.deepEqual(events, [3, 4, 6, 10, 12], "key 3; far and site 1 at 4; failing 6; none 10; near and failing 12; passing at 14 is no event");
  for (const [now, step, want] of [[0, 1, 3], [3, 1, 4], [5, -1, 4], [4, -1, 3], [3, -1, null], [10, 1, 12], [12, 1, null], [14, -1, 12]])
    assert.equal(eventFrom(events, now, step), want, `from ${now}, step ${step}`);
  const failingFirst = { ...flight, keys: [], cols: { ...flight.cols, flags: Uint8Array.of(near | failed, near, near, near, near, near, near, near) } };
  assert.deepEqual(eventFrames(failingFirst), [0, 4], "a flight failing from its first frame; the site change at 4");
});

test("a moment's address: the fewest decimals that name the frame, and back; other fragments are none", () => {
  for (const [start, rate, frame, text] of [[0, 30, 3129, "#t=104.3"], [0, 30, 3130, "#t=104.33"], [0, 30, 0, "#t=0"],
    [12.5, 60, 1, "#t=12.52"], [-4, 1000, 4001, "#t=0.001"], [0, 1, 812, "#t=812"], [0, 2, 1625, "#t=812.5"]]) {
    const flight = { start, rate, frameCount: 1e6 };
    assert.equal(momentOf(flight, frame), text, `${rate} a second from ${start}, frame ${frame}`);
    assert.equal(frameOfMoment(flight, text), frame, text);
  }
  const flight = { start: 10, rate: 30, frameCount: 100 };
  for (const [hash, frame] of [["#t=9", 0], ["#t=99", 99], ["#t=.5", 0], ["#t=10.5", 15], ["", null], ["#t=", null],
    ["#t=1e3", null], ["#x=12", null], ["#t=12s", null]])
    assert.equal(frameOfMoment(flight, hash), frame, `"${hash}"`);
});

test("names: sites at one point share a label; a label takes a free spot in the view, a shorter text, or none", () => {
  const groups = groupedByPlace([{ x: 100, y: 100, name: "take-off" }, { x: 103, y: 98, name: "landing" },
    { x: 140, y: 100, name: "Tower" }, { x: 109, y: 100, name: "Fuel" }], 8);
  assert.deepEqual(groups.map((g) => g.names), [["take-off", "landing"], ["Tower"], ["Fuel"]], "within 8 of the first");
  assert.deepEqual(groupTexts(["a", "b", "c"]), ["a \u00b7 b \u00b7 c", "a +2"]);
  const bounds = { x: 0, y: 0, w: 200, h: 100 };
  for (const [what, x, y, taken, want] of [
    ["right and above", 50, 50, [], { x: 54, y: 26, w: 40, h: 20 }],
    ["left, the right taken", 50, 50, [{ x: 60, y: 30, w: 10, h: 10 }], { x: 6, y: 26, w: 40, h: 20 }],
    ["below, at the top edge", 50, 10, [], { x: 54, y: 14, w: 40, h: 20 }],
    ["left, at the right edge", 190, 50, [], { x: 146, y: 26, w: 40, h: 20 }],
    ["none: every spot taken", 50, 50, [{ x: 0, y: 0, w: 200, h: 100 }], null],
  ])
    assert.deepEqual(labelSpot(x, y, 40, 20, 4, taken, bounds), want, what);
  const widthOf = (t) => 10 * t.length;
  assert.equal(labelOfGroup(groupTexts(["take-off", "landing", "Fuel"]), widthOf, 5, 50, 14, 2, [], { x: 0, y: 0, w: 120, h: 100 }).text,
    "take-off +2", "the shorter text where the whole does not fit");
  assert.equal(labelOfGroup(["a long name"], widthOf, 10, 50, 14, 2, [], { x: 0, y: 0, w: 60, h: 100 }), null);
});

test("timeline labels end by their row's limit, or take a shorter choice, or another row, or none", () => {
  // [what, wanted xs, choices, limits, placed as [index, choice, lane]]
  for (const [what, wanted, choices, limits, want] of [
    ["room for all", [0, 100], [[50], [50]], [1000, 1000], [[0, 0, 0], [1, 0, 0]]],
    ["the long one past the limit: its short one", [0, 80], [[50], [60, 10]], [100, 100], [[0, 0, 0], [1, 1, 0]]],
    ["a row's own limit", [0, 60], [[50], [30]], [100, 70], [[0, 0, 0], [1, 0, 0]]],
    ["nothing fits: left out", [0, 95], [[50], [30, 20]], [100, 100], [[0, 0, 0]]],
  ]) {
    const placed = placeLabels(wanted, choices, 2, 4, 6, limits);
    assert.deepEqual(placed.map((p) => [p.index, p.choice, p.lane]), want, what);
    for (const p of placed) assert.ok(p.x + p.width <= limits[p.lane], `${what}: ${JSON.stringify(p)}`);
  }
});

test("the models at their real sizes: across (h1), along the travel (h0) and up, for every kind", () => {
  const extent = (m, k) => Math.max(...m.polygons.flat().map((c) => c[k])) - Math.min(...m.polygons.flat().map((c) => c[k]));
  // [kind, across, along, size], from the type's own numbers: a Cessna 172,
  // a 15 m class glider, a paraglider's flat span, a hang glider, an A320, a
  // Robinson R44, a DJI Mavic.
  const table = [["light", 11, 9.2, 11], ["sailplane", 15, 6.7, 15], ["paraglider", 11, 2.6, 11], ["hangglider", 10, 3.2, 10],
    ["airliner", 35.8, 37.6, 37.6], ["helicopter", 10.1, 11.7, 11.7], ["drone", 0.348, 0.348, 0.35]];
  assert.deepEqual(table.map(([k]) => k), AIRCRAFT_KINDS, "every kind");
  for (const [kind, across, along, size] of table) {
    const m = modelOf(kind);
    assert.ok(Math.abs(extent(m, 1) - across) <= 0.01 * across, `${kind}: ${extent(m, 1)} across`);
    assert.ok(Math.abs(extent(m, 0) - along) <= 0.01 * along, `${kind}: ${extent(m, 0)} along`);
    assert.equal(m.size, size, `${kind}: its size, the larger of its span and length`);
    assert.ok(Math.abs(m.size - Math.max(extent(m, 0), extent(m, 1))) <= 0.02 * size, `${kind}: size ${m.size}`);
    assert.ok(m.sizeText.includes(String(size)), `${kind}: "${m.sizeText}" does not say its size`);
  }
  assert.equal(modelOf("balloon").kind, "light", "an unknown kind draws the default");
});

test("numbers for people: thousands grouped, small distances to a tenth", () => {
  assert.equal(grouped(11496), "11,496");
  assert.equal(grouped(-2000), "\u22122,000");
  assert.equal(grouped(999.6), "1,000");
  assert.equal(distanceText(1.44), "1.4");
  assert.equal(distanceText(11496.2), "11,496");
});

// The page's copy of a terrain: 3 x 3 posts 10 apart from (100, 200), as the
// emulator's unit test of its ground has them.
function terrainFlight(terrain) {
  return { groundElevation: 20, hills: [], terrain };
}
const SMALL_TERRAIN = { origin0: 100, origin1: 200, spacing: 10, columns: 3, rows: 3,
                        heights: Float32Array.from([0, 10, 40, 5, 20, 60, 7, 30, 100]) };

test("the page's ground is the terrain's bilinear height inside it, the flat ground beyond", () => {
  const flight = terrainFlight(SMALL_TERRAIN);
  const cases = [[100, 200, 0], [120, 220, 100], [105, 200, 5], [120, 215, 80],
                 [102.5, 207.5, 0.25 * 0.25 * 10 + 0.75 * 0.75 * 5 + 0.25 * 0.75 * 20],
                 [99.9, 210, 20], [110, 230, 20]];
  for (const [h0, h1, want] of cases) assert.ok(Math.abs(groundAt(flight, h0, h1) - want) < 1e-9, `${h0}, ${h1}`);
  flight.hills = [[110, 210, 10, 8]];
  assert.equal(groundAt(flight, 110, 210), 28, "a hill stands on the terrain");
});

test("the terrain's cells: the ground covered once, the page's own cells around the camera, none seen from below", () => {
  // 201 x 201 posts, a slope rising along h0: coarse cells 5 posts wide, the
  // page's own within two coarse cells of the camera's.
  const n = 201, heights = new Float32Array(n * n);
  for (let r = 0; r < n; ++r) for (let c = 0; c < n; ++c) heights[r * n + c] = 2 * c;
  const flight = terrainFlight({ origin0: 0, origin1: 0, spacing: 10, columns: n, rows: n, heights });
  const area = (q) => (q.corners[2][0] - q.corners[0][0]) * (q.corners[2][1] - q.corners[0][1]);
  const above = terrainQuadsAround(flight, [1005, 1005, 5000]);
  assert.equal(above.reduce((sum, q) => sum + area(q), 0), 2000 * 2000, "every cell once, no gap, no overlap");
  const fine = above.filter((q) => area(q) === 100);
  assert.equal(fine.length, 25 * 25, "five coarse cells each way around the camera's, in the page's own");
  // The camera's coarse cell runs from 1000 to 1050 along each axis.
  assert.ok(fine.every((q) => q.corners[0][0] >= 900 && q.corners[2][0] <= 1150 && q.corners[0][1] >= 900 &&
                              q.corners[2][1] <= 1150));
  // Under the slope's plane (201 high at the camera), every cell is seen from below.
  assert.equal(terrainQuadsAround(flight, [1005, 1005, 100]).length, 0);
  assert.equal(terrainQuadsAround(terrainFlight(null), [0, 0, 0]).length, 0, "no terrain, no cells");
});
