// What the replay page shows, against what a camera at that place would see
// and what the flight's numbers say: in screenshots of headless Chromium,
// with every geometry worked out here again from the flight's numbers, in
// the host's conventions, not taken from the page. Each screenshot is kept
// among the build's artefacts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, goTo, viewPixels, viewsAt, screenshotOf, readPng, aircraftCentroid, pagePath, sharedPages, ARTEFACTS } from "./browser.mjs";

let browser;
before(async () => { browser = await launchBrowser(); fs.mkdirSync(ARTEFACTS, { recursive: true }); });
after(async () => { await browser?.close(); });

const pageOf = sharedPages(() => browser);

const artefact = (name) => path.join(ARTEFACTS, `truth-${name}.png`);

// The view's frame in the host's conventions: heading from h0 toward h1,
// pitch positive looking down; h1 lies to the left of a view along h0.
function project(s, focal, width, height, point = s.aircraft) {
  const cp = Math.cos(s.pitch), sp = Math.sin(s.pitch), ch = Math.cos(s.heading), sh = Math.sin(s.heading);
  const d = [point[0] - s.camera[0], point[1] - s.camera[1], point[2] - s.camera[2]];
  const ahead = d[0] * cp * ch + d[1] * cp * sh - d[2] * sp;
  const across = d[0] * sh - d[1] * ch;
  const up = d[0] * ch * sp + d[1] * sh * sp + d[2] * cp;
  return { x: width / 2 + focal * across / ahead, y: height / 2 - focal * up / ahead, ahead, across, up };
}

const inside = (p, width, height, margin = 0) =>
  p.ahead > 0.25 && p.x >= margin && p.x <= width - margin && p.y >= margin && p.y <= height - margin;

function rgb(image, x, y) {
  const i = 4 * (Math.round(y) * image.width + Math.round(x));
  return [image.data[i], image.data[i + 1], image.data[i + 2]];
}

// A pixel of the page's white marks within a pixel of (x, y).
function whiteNear(image, x, y) {
  for (let dy = -1; dy <= 1; ++dy)
    for (let dx = -1; dx <= 1; ++dx) {
      const [r, g, b] = rgb(image, x + dx, y + dy);
      if (r > 200 && g > 200 && b > 200) return true;
    }
  return false;
}

const isAircraft = ([r, g, b]) => Math.min(r, b) - g > 50;

function aircraftPixelsNear(image, x, y, radius) {
  let n = 0;
  for (let dy = -radius; dy <= radius; ++dy)
    for (let dx = -radius; dx <= radius; ++dx) {
      const px = Math.round(x) + dx, py = Math.round(y) + dy;
      if (px >= 0 && py >= 0 && px < image.width && py < image.height && isAircraft(rgb(image, px, py))) ++n;
    }
  return n;
}

async function shotOf(page, box, name) {
  const png = await screenshotOf(page, box);
  fs.writeFileSync(artefact(name), png);
  return readPng(png);
}

// Every kept frame's sample, once a page.
const samplesOf = new WeakMap();
async function samples(page) {
  if (!samplesOf.has(page))
    samplesOf.set(page, await page.evaluate(() => window.orvane.keptFrames().map((f) => window.orvane.sample(f))));
  return samplesOf.get(page);
}

// Kept frames chosen by `want(sample)`, spread over the flight.
async function framesWhere(page, want, most) {
  const frames = (await samples(page)).filter(want).map((s) => s.frame);
  const step = Math.max(1, Math.floor(frames.length / most));
  return frames.filter((_, i) => i % step === 0).slice(0, most);
}

// Placed frames whose aircraft lies outside the picture, by the geometry
// worked out here.
async function framesOutOfView(page, most) {
  const { focal, view } = await goTo(page, 0);
  return framesWhere(page, (s) => s.placement !== "none" && s.exact &&
    !inside(project(s, focal, view.width, view.height), view.width, view.height, 0), most);
}

// How far the camera stands from the aircraft.
const apart = (s) => Math.hypot(s.aircraft[0] - s.camera[0], s.aircraft[1] - s.camera[1], s.aircraft[2] - s.camera[2]);

const overlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

// The height of the model's pixels in a screenshot.
function modelHeight(image) {
  let top = Infinity, bottom = -Infinity;
  for (let y = 0; y < image.height; ++y)
    for (let x = 0; x < image.width; ++x)
      if (isAircraft(rgb(image, x, y))) { top = Math.min(top, y); bottom = Math.max(bottom, y); }
  return bottom >= top ? bottom - top + 1 : 0;
}

// Whether the model stands 20 px tall in some near frame of the flight: in
// the demo's approach it never does (the camera some 150 behind), in the
// imported flight's climb-out it does.
for (const [name, tall] of [["approach", false], ["igc-circuit", true]]) {
  test(`page, ${name}: point 8, the page opens on the first near frame whose model stands 20 px tall, else the tallest`, async () => {
    // A page of its own, as it opens: the shared one may stand on any frame.
    // These come first, so that their pages are the ones the tests after share.
    const { page, problems } = await pageOf.fresh(name);
    const drawn = await page.evaluate(() => window.orvane.drawn());
    const { size } = await page.evaluate(() => window.orvane.flight.model);
    const image = await viewPixels(page, drawn, artefact(`opening-${name}`));
    assert.equal(drawn.sample.placement, "near");
    assert.ok(aircraftCentroid(image), "no aircraft in the opening frame");
    assert.ok(apart(drawn.sample) >= size, `the opening frame's camera is ${apart(drawn.sample)} from the aircraft, of size ${size}`);
    assert.ok(!drawn.labels.includes("badge:within"), `the opening frame: ${drawn.labels}`);
    const height = modelHeight(image);
    assert.equal(height >= 20, tall, `the opening's model stands ${height} px tall`);
    // The near frames in sight by the geometry worked out here, before the
    // opening (where it is tall enough) or anywhere (where it is the
    // tallest): a few spread over them, each drawn.
    const inSight = (await samples(page)).filter((s) => s.placement === "near" && !s.hidden && apart(s) >= size &&
      inside(project(s, drawn.focal, image.width, image.height), image.width, image.height) && (!tall || s.frame < drawn.frame));
    const step = Math.max(1, Math.floor(inSight.length / 12));
    const others = inSight.filter((_, i) => i % step === 0).slice(0, 12).map((s) => s.frame);
    assert.ok(tall || others.length >= 8, `only ${others.length} other frames in sight`);
    for await (const other of viewsAt(page, others)) {
      const h = modelHeight(other.image);
      if (tall) assert.ok(h < 20, `frame ${other.drawn.frame}, before the opening, shows the model ${h} px tall`);
      else assert.ok(h <= height + 1, `frame ${other.drawn.frame} shows the model ${h} px tall, the opening ${height}`);
    }
    await page.keyboard.press("Home");
    const home = await page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(window.orvane.drawn().frame)))));
    assert.equal(home, 0, "Home goes to frame 0");
    assert.deepEqual(problems, []);
  });
}

test("camera, circuit: point 1, hills hide the aircraft: no aircraft pixel where it is, a badge says so, the timeline marks it", async () => {
  const { page, problems } = await pageOf("circuit");
  const hidden = await framesWhere(page, (s) => s.hidden && s.exact, 5);
  assert.ok(hidden.length >= 4, `only ${hidden.length} hidden frames`);
  let behindPicture = 0;
  for await (const { drawn, image } of viewsAt(page, hidden, (frame) => artefact(`hidden-${frame}`))) {
    const { frame } = drawn;
    const p = project(drawn.sample, drawn.focal, image.width, image.height);
    if (!inside(p, image.width, image.height, 4)) continue;
    ++behindPicture;
    assert.equal(aircraftPixelsNear(image, p.x, p.y, 2), 0, `frame ${frame}: the aircraft shows through the hill`);
    assert.ok(drawn.labels.includes("badge:hidden"), `frame ${frame}: ${drawn.labels}`);
  }
  assert.ok(behindPicture >= 3, `only ${behindPicture} hidden frames with the aircraft's place in the picture`);
  // A frame in the clear shows the aircraft where it is: the test can see it.
  const clear = (await framesWhere(page, (s) => s.placement === "near" && !s.hidden && !s.lifted && s.exact, 40))[10];
  const drawn = await goTo(page, clear);
  const image = await viewPixels(page, drawn);
  const p = project(drawn.sample, drawn.focal, image.width, image.height);
  assert.ok(aircraftPixelsNear(image, p.x, p.y, 2) > 0, `frame ${clear}: the aircraft in the clear is not seen`);
  // The timeline's row of hidden stretches, in the strips' own pixels.
  const layout = await page.evaluate(() => window.orvane.timelineLayout());
  const stretches = await page.evaluate(() => window.orvane.flight.stretches.hidden);
  const strips = await shotOf(page, { x: layout.x, y: layout.y, width: layout.plotLeft + layout.plotWidth, height: 150 }, "hidden-timeline");
  const [top, h] = layout.rows["hidden by terrain"];
  for (const [a, b] of stretches.filter(([a, b]) => b - a > 60)) {
    const x = layout.plotLeft + ((a + b) / 2) / layout.frameCount * layout.plotWidth;
    assert.deepEqual(rgb(strips, x, top + h / 2), [0x8a, 0x6a, 0x3a], `the hidden stretch ${a}-${b} is not marked`);
  }
  assert.deepEqual(problems, []);
});

// The share of the view in the model's hue, every shade of its faces.
// Drawn solid, at or beside the camera, a face or a cross of its faces
// would fill the view: 50-99% of it. Within three of its lengths (33), or
// wherever its box would cover a quarter of the view, it is drawn
// see-through, and its colour covers at most a tenth of the view.
function modelShare(image) {
  let n = 0;
  const data = image.data;
  for (let i = 0; i < data.length; i += 4)
    if (Math.min(data[i], data[i + 2]) - data[i + 1] > 50) ++n;  // isAircraft, for every pixel of the view
  return n / (image.width * image.height);
}
const MODEL_SHARE_MOST = 0.1;
const SEE_THROUGH_WITHIN = 33;

// The share of the view in which the scene shows: sky (blue over red and
// green) or grass (green over blue), as they are, or through the model's tint.
function sceneShare(image) {
  let n = 0;
  const data = image.data;
  for (let i = 0; i < data.length; i += 4) {
    const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
    if (b - Math.max(r, g) > 30 || g > b) ++n;
  }
  return n / (image.width * image.height);
}

// The camera 1.5-1.8 from the model in the circuit (t = 100-140 s), and
// about 5 from the glider at the imported flight's end.
for (const [name, least, most] of [["circuit", 0, 2], ["igc-circuit", 4, 6]]) {
  test(`camera, ${name}: point 2, the camera ${least}-${most} from the aircraft sees the scene through the model, which says so`, async () => {
    const { page, problems } = await pageOf(name);
    const { focal, view } = await goTo(page, 0);
    const close = await framesWhere(page, (s) => apart(s) >= least && apart(s) < most && s.exact && s.placement === "near" &&
      project(s, focal, view.width, view.height).ahead > 0, 3);
    assert.ok(close.length >= 3, `only ${close.length} frames with the camera ${least}-${most} from the aircraft`);
    for await (const { drawn, image } of viewsAt(page, close, (frame) => artefact(`within-${name}-${frame}`))) {
      const { frame } = drawn;
      assert.ok(drawn.labels.includes("badge:within"), `frame ${frame}: ${drawn.labels}`);
      assert.ok(drawn.labels.includes("aircraft") && drawn.labels.includes("aircraft see-through"), `frame ${frame}: ${drawn.labels}`);
      const model = modelShare(image), scene = sceneShare(image);
      assert.ok(model > 0.002 && model <= MODEL_SHARE_MOST, `frame ${frame}: the model's colour covers ${model.toFixed(3)} of the view`);
      assert.ok(scene >= 0.5, `frame ${frame}: the scene shows in ${scene.toFixed(2)} of the view`);
    }
    assert.deepEqual(problems, []);
  });
}

test("camera, circuit: point 2, over the flight the model covers at most a tenth of the view, see-through within 33", async () => {
  const { page, problems } = await pageOf("circuit");
  let through = 0;
  for await (const { drawn, image } of viewsAt(page, await framesWhere(page, (s) => s.exact, 100))) {
    const share = modelShare(image), s = drawn.sample;
    assert.ok(share <= MODEL_SHARE_MOST, `frame ${drawn.frame}: the model covers ${share.toFixed(2)} of the view`);
    if (apart(s) < 11) assert.ok(drawn.labels.includes("badge:within"), `frame ${drawn.frame}: ${drawn.labels}`);
    const shown = drawn.labels.includes("aircraft");
    assert.equal(drawn.labels.includes("aircraft see-through"), shown && apart(s) < SEE_THROUGH_WITHIN,
      `frame ${drawn.frame}, ${apart(s).toFixed(1)} from the aircraft: ${drawn.labels}`);
    if (shown && apart(s) < SEE_THROUGH_WITHIN) ++through;
  }
  assert.ok(through >= 10, `only ${through} frames with the model see-through`);
  assert.deepEqual(problems, []);
});

// The small-model marker: orange (#ff8c00) brackets in a black edge, 28 px
// out on each side of the aircraft's true place, outside the centre
// cross's reach (22), and its distance beside them.
const MARKER_HALF = 28;
const isMarker = ([r, g, b]) => r > 220 && g > 110 && g < 170 && b < 60;
function markerNear(image, x, y) {
  for (let dy = -2; dy <= 2; ++dy)
    for (let dx = -2; dx <= 2; ++dx) if (isMarker(rgb(image, x + dx, y + dy))) return true;
  return false;
}
// What the marker stands on: the pixels just inside its square, away from
// the aircraft, read as sky (blue over red and green) or ground.
function backgroundAt(image, p) {
  let sky = 0, ground = 0;
  for (const [sx, sy] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
    const [r, g, b] = rgb(image, p.x + sx * (MARKER_HALF - 12), p.y + sy * (MARKER_HALF - 12));
    if (b - Math.max(r, g) > 30) ++sky; else ++ground;
  }
  return sky > ground ? "sky" : "ground";
}

test("camera, circuit and replay: point 3, a model under 12 px gets a marker, found by its colour against sky and ground, its distance beside it", async () => {
  const seen = new Set(), sizes = new Set();
  // Near frames far off, against the sky; far frames, looking down on the ground.
  for (const [name, want] of [["circuit", (s) => s.placement === "near" && apart(s) > 900],
                              ["replay", (s) => s.placement === "far"]]) {
    const { page, problems } = await pageOf(name);
    const frames = await framesWhere(page, (s) => !s.hidden && s.exact && want(s), 5);
    assert.ok(frames.length >= 4, `${name}: only ${frames.length} frames`);
    for await (const { drawn, image } of viewsAt(page, frames, (frame) => artefact(`small-${name}-${frame}`))) {
      const { frame } = drawn;
      const p = project(drawn.sample, drawn.focal, image.width, image.height);
      if (!inside(p, image.width, image.height, MARKER_HALF + 2)) continue;
      const box = drawn.boxes.find((b) => b.label === "marker:small");
      if (!box) assert.fail(`${name} frame ${frame}, ${drawn.aircraftSize} px: ${drawn.labels}`);
      assert.ok(drawn.aircraftSize < 12, `${name} frame ${frame}: ${drawn.aircraftSize} px`);
      sizes.add(`${box.w}x${box.h}`);
      if (drawn.boxes.some((b) => b.label.startsWith("text:") && overlap(b, box))) continue;  // the colour over text
      for (const [sx, sy] of [[-1, -1], [1, -1], [1, 1], [-1, 1]])
        assert.ok(markerNear(image, p.x + sx * MARKER_HALF, p.y + sy * MARKER_HALF),
          `${name} frame ${frame}: no marker's colour at (${sx * MARKER_HALF}, ${sy * MARKER_HALF})`);
      // Nothing of the marker within the centre cross's reach.
      for (let dy = -22; dy <= 22; ++dy)
        for (let dx = -22; dx <= 22; ++dx)
          assert.ok(!isMarker(rgb(image, p.x + dx, p.y + dy)), `${name} frame ${frame}: the marker at (${dx}, ${dy})`);
      const distance = drawn.boxes.find((b) => b.label === "marker:distance");
      const d = apart(drawn.sample);
      assert.equal(distance.text, d < 100 ? d.toFixed(1) : Math.round(d).toLocaleString("en-US"), `${name} frame ${frame}`);
      assert.ok(Math.abs(distance.y + distance.h / 2 - (box.y + box.h / 2)) < 1 || Math.abs(distance.x + distance.w / 2 - (box.x + box.w / 2)) < 1,
        `${name} frame ${frame}: the distance is not beside the marker`);
      const found = aircraftCentroid(image);
      if (found) assert.ok(Math.hypot(found.x - p.x, found.y - p.y) <= 2, `${name} frame ${frame}: the model is not at its place`);
      seen.add(backgroundAt(image, p));
    }
    assert.deepEqual(problems, []);
  }
  assert.deepEqual([...sizes], ["56x56"]);
  assert.deepEqual([...seen].sort(), ["ground", "sky"], "the marker found against both sky and ground");
});

// Over every third kept frame (a page draws a few hundred a second, all its
// panes), the boxes of what the camera view lays over the picture that meet. The one meeting allowed is the aircraft's marker, which
// stays at the aircraft's true place, with a host's text, which stays where
// the host puts it: the marker drawn after the text, over it.
// The boxes come from the view laid out without painting; a few frames
// spread over the flight are drawn as well, and must lay out the same.
async function overlapsOverKeptFrames(page) {
  const kept = (await page.evaluate(() => window.orvane.keptFrames())).filter((_, i) => i % 3 === 0);
  const meetings = [], markedUnderText = [], laidOut = new Map();
  for (let i = 0; i < kept.length; i += 1000) {
    const drawn = await page.evaluate((frames) => window.orvane.overlaysAt(frames), kept.slice(i, i + 1000));
    for (const { frame, boxes } of drawn) laidOut.set(frame, boxes);
    for (const { frame, boxes } of drawn)
      for (let a = 0; a < boxes.length; ++a)
        for (let b = a + 1; b < boxes.length; ++b) {
          if (!overlap(boxes[a], boxes[b])) continue;
          if (boxes[a].label.startsWith("text:") && boxes[b].label.startsWith("marker:")) markedUnderText.push(frame);
          else meetings.push(`frame ${frame}: ${boxes[a].label} overlaps ${boxes[b].label}`);
        }
  }
  for (const frame of [1, 2, 3, 4, 5].map((k) => kept[Math.floor(k * kept.length / 6)]))
    assert.deepEqual((await goTo(page, frame)).boxes, laidOut.get(frame), `frame ${frame}: laid out otherwise than drawn`);
  return { kept: kept.length, meetings, markedUnderText: [...new Set(markedUnderText)] };
}

// A pixel of the marker's colour over the host's text (#40e8ff) within a
// pixel of (x, y).
function markerOverTextNear(image, x, y) {
  for (let dy = -1; dy <= 1; ++dy)
    for (let dx = -1; dx <= 1; ++dx) {
      const [r, g, b] = rgb(image, x + dx, y + dy);
      if (r < 120 && g > 180 && b > 200) return true;
    }
  return false;
}

// Each flight, and whether its aircraft passes under the site's name in a far frame.
for (const [name, underText] of [["circuit", false], ["replay", true], ["igc-circuit", true]]) {
  test(`page, ${name}: point 10, in every third kept frame nothing on the camera view sits on anything else`, async () => {
    const { page, problems } = await pageOf(name);
    const { kept, meetings, markedUnderText } = await overlapsOverKeptFrames(page);
    assert.ok(kept > 1000, `only ${kept} frames looked at`);
    assert.deepEqual(meetings.slice(0, 10), [], `${meetings.length} meetings`);
    assert.equal(markedUnderText.length > 0, underText, `frames with the marker on a host's text: ${markedUnderText.length}`);
    // There the marker's corners stand out of the letters in their own colour.
    for (const frame of markedUnderText.filter((_, i) => i % 10 === 0).slice(0, 4)) {
      const drawn = await goTo(page, frame);
      const image = await viewPixels(page, drawn, artefact(`under-text-${frame}`));
      const p = project(drawn.sample, drawn.focal, image.width, image.height);
      for (const [sx, sy] of [[-1, -1], [1, -1], [1, 1], [-1, 1]])
        assert.ok(markerOverTextNear(image, p.x + sx * MARKER_HALF, p.y + sy * MARKER_HALF),
          `frame ${frame}: the marker's corner (${sx * MARKER_HALF}, ${sy * MARKER_HALF}) is lost`);
    }
    assert.deepEqual(problems, []);
  });
}

// The keys a timeline label names: "3 KP6: ...", "3", "1\u20134 KP6", "+2 more".
function keysNamed(text) {
  const more = /^\+(\d+) more$/.exec(text);
  if (more) return Number(more[1]);
  const [, a, b] = /^(\d+)(?:\u2013(\d+))?/.exec(text);
  return b === undefined ? 1 : Number(b) - Number(a) + 1;
}
const inBox = (b, w, h) => b.x >= 0 && b.y >= 0 && b.x + b.w <= w + 0.5 && b.y + b.h <= h + 0.5;
function meetingsOf(boxes) {
  const out = [];
  for (let i = 0; i < boxes.length; ++i)
    for (let j = i + 1; j < boxes.length; ++j) if (overlap(boxes[i], boxes[j])) out.push(`${boxes[i].text} / ${boxes[j].text}`);
  return out;
}

// A busy field (ten sites within 450, take-off and landing at one point)
// at three widths of window: in the top view, the camera's far and near
// frames and the timeline no label meets another; sites at one point share
// one; what finds no room is left out and counted.
for (const width of [1400, 800, 400]) {
  test(`views, crowded_field: point 10, at ${width} px no label meets another in the top view, the far view or the timeline`, async () => {
    const tab = await browser.newPage();
    await tab.setViewport({ width, height: 1000, deviceScaleFactor: 1 });
    const problems = [];
    tab.on("pageerror", (e) => problems.push(e.message));
    await tab.goto(`file://${path.resolve(pagePath("crowded_field"))}`, { waitUntil: "load" });
    await tab.waitForFunction(() => window.orvane && window.orvane.plotsReady());
    // The timeline: every key named once, by a label or the count.
    const keyFrames = await tab.evaluate(() => window.orvane.flight.keyFrames);
    const { keys } = await tab.evaluate(() => window.orvane.timelineLabels());
    const { plotLeft, plotWidth } = await tab.evaluate(() => window.orvane.timelineLayout());
    assert.deepEqual(meetingsOf(keys), [], `${width} px: the timeline's labels`);
    for (const k of keys) assert.ok(k.x >= plotLeft - 0.5 && k.x + k.w <= plotLeft + plotWidth + 0.5, `${width} px: "${k.text}" outside the plot`);
    assert.equal(keys.reduce((n, k) => n + keysNamed(k.text), 0), keyFrames.length, `${width} px: ${keys.map((k) => k.text)}`);
    // The camera view, every third kept frame laid out; the top view at a
    // near frame and a far one.
    const kept = await tab.evaluate(() => window.orvane.keptFrames());
    const laidOut = await tab.evaluate((frames) => window.orvane.overlaysAt(frames), kept.filter((_, i) => i % 3 === 0));
    const { view } = await tab.evaluate(() => window.orvane.drawn());
    let shared = 0;
    for (const { frame, placement, boxes } of laidOut) {
      const sites = boxes.filter((b) => b.label.startsWith("site:"));
      for (const b of [...sites, ...boxes.filter((b) => b.label === "footer")])
        assert.ok(inBox(b, view.width, view.height), `${width} px, frame ${frame}: ${b.label} ${b.text || ""} outside the view`);
      const meet = [];
      for (let a = 0; a < boxes.length; ++a)
        for (let b = a + 1; b < boxes.length; ++b)
          if (overlap(boxes[a], boxes[b]) && !(boxes[a].label.startsWith("text:") && boxes[b].label.startsWith("marker:")))
            meet.push(`${boxes[a].label} / ${boxes[b].label}`);
      assert.deepEqual(meet, [], `${width} px, frame ${frame} (${placement})`);
      if (placement === "far" && sites.some((b) => /^site:take-off( \u00b7 landing| \+)/.test(b.label))) ++shared;
      assert.ok(!sites.some((b) => b.label === "site:take-off") || !sites.some((b) => b.label === "site:landing"),
        `${width} px, frame ${frame}: take-off and landing labelled apart`);
    }
    assert.ok(shared > 10, `${width} px: only ${shared} far frames with take-off and landing under one label`);
    const samplesHere = await tab.evaluate((fs) => fs.map((f) => window.orvane.sample(f).placement), kept);
    for (const placement of ["near", "far"]) {
      const drawn = await tab.evaluate((f) => window.orvane.goTo(f), kept[samplesHere.indexOf(placement) + 100]);
      const top = drawn.top;
      const labels = [...top.labels, ...top.siteLabels, ...(top.cameraNote ? [top.cameraNote] : [])];
      assert.deepEqual(meetingsOf(labels), [], `${width} px, the top view at a ${placement} frame`);
      for (const l of labels) assert.ok(inBox(l, top.width, top.height), `${width} px: "${l.text}" outside the top view`);
      const names = top.siteLabels.reduce((n, l) => n + (/ \+(\d+)$/.exec(l.text) ? 1 + Number(/ \+(\d+)$/.exec(l.text)[1]) : l.text.split(" \u00b7 ").length), 0);
      assert.ok(names + top.namesLeftOut <= 10 && names >= 1, `${width} px: ${names} names shown, ${top.namesLeftOut} left out`);
      const note = await tab.$eval("#top-note", (e) => e.textContent);
      assert.equal(note.includes(`site ${top.namesLeftOut} name`), top.namesLeftOut > 0, `${width} px: "${note}"`);
    }
    // A window made this narrow after the page opened lays the timeline out again.
    await tab.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });
    await tab.waitForFunction(() => window.orvane.timelineLayout().plotWidth > 1000);
    await tab.setViewport({ width, height: 1000, deviceScaleFactor: 1 });
    await tab.waitForFunction((w) => window.orvane.timelineLayout().plotWidth < w - 60, {}, width);
    const resized = await tab.evaluate(() => ({ ...window.orvane.timelineLabels(), ...window.orvane.timelineLayout() }));
    assert.deepEqual(resized.keys, keys, `${width} px, from 1400 px: the timeline's labels as when it opened so`);
    await tab.close();
    assert.deepEqual(problems, []);
  });
}

test("page, circuit: point 10, the timeline's key labels stand apart", async () => {
  const { page, problems } = await pageOf("circuit");
  const { keys, keyTickBottom } = await page.evaluate(() => window.orvane.timelineLabels());
  for (let i = 0; i < keys.length; ++i) {
    assert.ok(keys[i].y >= keyTickBottom, `${keys[i].text} reaches into the key marks`);
    for (let j = i + 1; j < keys.length; ++j) assert.ok(!overlap(keys[i], keys[j]), `${keys[i].text} overlaps ${keys[j].text}`);
  }
  assert.ok(keys.some((k) => k.text.startsWith("1\u20135")), `keys 1 to 5, 0.3 s apart, as one label: ${keys.map((k) => k.text)}`);
  const layout = await page.evaluate(() => window.orvane.timelineLayout());
  await shotOf(page, { x: layout.x, y: layout.y, width: layout.plotLeft + layout.plotWidth, height: 150 }, "timeline-labels");
  assert.deepEqual(problems, []);
});

test("camera, approach: point 5, a far frame carries a compass that turns as the ground lies under the camera", async () => {
  const { page, problems } = await pageOf("approach");
  const { focal, view } = await goTo(page, 0);
  const far = await framesWhere(page, (s) => s.placement === "far" && s.exact && inside(project(s, focal, view.width, view.height),
    view.width, view.height, 30), 5);
  let seen = 0;
  for (const frame of far) {
    const drawn = await goTo(page, frame);
    const image = await viewPixels(page, drawn, artefact(`compass-${frame}`));
    assert.ok(drawn.compass, `frame ${frame}: no compass`);
    const { x, y, h0, h1 } = drawn.compass;
    assert.ok(whiteNear(image, x + h0[0] * 18, y + h0[1] * 18), `frame ${frame}: the h0 arrow's tip is not drawn where the compass says`);
    // The aircraft's place in the picture, worked out here, against where the
    // compass puts it from its offset on the ground; and the page's marker there.
    const p = project(drawn.sample, drawn.focal, image.width, image.height);
    if (!inside(p, image.width, image.height, 20)) continue;
    const d0 = drawn.sample.aircraft[0] - drawn.sample.camera[0], d1 = drawn.sample.aircraft[1] - drawn.sample.camera[1];
    const want = [d0 * h0[0] + d1 * h1[0], d0 * h0[1] + d1 * h1[1]];
    const got = [p.x - image.width / 2, p.y - image.height / 2];
    const cos = (want[0] * got[0] + want[1] * got[1]) / (Math.hypot(...want) * Math.hypot(...got));
    assert.ok(cos > 0.99, `frame ${frame}: the compass points ${want}, the aircraft lies ${got}`);
    assert.ok(markerNear(image, p.x + MARKER_HALF, p.y + MARKER_HALF) || markerOverTextNear(image, p.x + MARKER_HALF, p.y + MARKER_HALF) ||
      aircraftPixelsNear(image, p.x, p.y, 2) > 0, `frame ${frame}: nothing drawn at the aircraft`);
    ++seen;
  }
  assert.ok(seen >= 2, `only ${seen} far frames show the aircraft`);
  const top = await page.$eval("#top-pane h2 svg", (e) => e.getAttribute("aria-label"));
  assert.equal(top, "compass: h0 to the right, h1 up");
  assert.deepEqual(problems, []);
});

test("views, approach: point 6, the top view holds the aircraft in every frame, far ones too, with its labels inside", async () => {
  const { page, problems } = await pageOf("approach");
  const frames = await framesWhere(page, () => true, 8);
  const names = new Set();
  for (const frame of frames) {
    const drawn = await goTo(page, frame);
    const image = await shotOf(page, drawn.topView, `top-${frame}`);
    const [x, y] = drawn.top.aircraft;
    assert.ok(x > 0 && x < image.width && y > 0 && y < image.height, `frame ${frame}: the aircraft at (${x}, ${y})`);
    assert.ok(aircraftPixelsNear(image, x, y, 4) > 4, `frame ${frame}: no aircraft drawn at (${x}, ${y})`);
    for (const l of drawn.top.labels)
      assert.ok(l.x >= 0 && l.x + l.w <= drawn.top.width && l.y >= 0 && l.y + l.h <= drawn.top.height, `frame ${frame}: label ${l.text} cut`);
    names.add(drawn.top.frame);
  }
  assert.deepEqual([...names].sort(), ["where the camera was near", "whole flight"]);
  assert.deepEqual(problems, []);
});

test("views, approach: fault, the top view has h0 to the right and h1 up", async () => {
  const { page, problems } = await pageOf("approach");
  // The approach runs toward +h0 and -h1: early and late frames in the whole flight's frame.
  const frames = await framesWhere(page, (s) => s.placement === "far", 10);
  const [a, b] = [frames[0], frames[frames.length - 1]];
  const first = await goTo(page, a), firstImage = await shotOf(page, first.topView, `axes-${a}`);
  const last = await goTo(page, b), lastImage = await shotOf(page, last.topView, `axes-${b}`);
  assert.equal(first.top.frame, last.top.frame);
  const p = aircraftCentroid(firstImage), q = aircraftCentroid(lastImage);
  const d0 = last.sample.aircraft[0] - first.sample.aircraft[0], d1 = last.sample.aircraft[1] - first.sample.aircraft[1];
  assert.ok(Math.abs(d0) > 500 && Math.abs(d1) > 200, `${d0}, ${d1}`);
  assert.equal(Math.sign(q.x - p.x), Math.sign(d0), "h0 runs to the right");
  assert.equal(Math.sign(q.y - p.y), -Math.sign(d1), "h1 runs up");
  assert.deepEqual(problems, []);
});

test("page, approach: point 9, units and legends: distances, the grid's spacings, a dashed sight line", async () => {
  const { page, problems } = await pageOf("approach");
  const off = await framesOutOfView(page, 3);
  const pointed = await goTo(page, off[1]);
  await viewPixels(page, pointed, artefact("pointer-units"));
  const pointer = pointed.boxes.find((b) => b.label === "pointer:distance");
  assert.ok(pointer, `frame ${off[1]}: no arrow to an aircraft out of view`);
  const drawn = await goTo(page, (await framesWhere(page, (s) => s.placement === "near", 10))[5]);
  const footer = drawn.boxes.find((b) => b.label === "footer").text;
  const spacing = drawn.spacing;
  const grouped = (n) => n.toLocaleString("en-US");
  assert.match(footer, new RegExp(`ground grid every ${grouped(spacing)}, ${grouped(spacing * 10)} and ${grouped(spacing * 100)}`));
  assert.match(drawn.readout.distance, /^[\d,.]+ to the aircraft/);
  assert.match(pointer.text, /^aircraft( behind)?, distance \d{1,3}(,\d{3})*(\.\d)?$/);
  // The legend's sight line is dashed, as the line it names.
  const box = await page.$eval(".swatch.sight", (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top - 2, width: r.width, height: 5 }; });
  const legend = await shotOf(page, box, "legend-sight");
  const row = Array.from({ length: legend.width }, (_, x) => Math.min(...[0, 1, 2, 3, 4].map((y) => rgb(legend, x, y)[0])) < 160);
  const changes = row.filter((v, i) => i > 0 && v !== row[i - 1]).length;
  assert.ok(changes >= 3, `the sight line's swatch is not dashed: ${row.map(Number).join("")}`);
  assert.deepEqual(problems, []);
});

// The aircraft's readouts against its moves worked out here over the
// second before the frames at which they change (they are worked out twice
// a second, and held between): speed over the ground and climb a second,
// height above the flat ground of a flight without hills or terrain; and,
// where it stands still, nothing; and the legend's units.
const READOUT = /^ground speed (\S+) a second\nvertical speed (\S+) a second \((climbing|sinking|level)\)\nheight above ground (\S+)$/;
for (const [name, climbing, sinking, still] of [["igc-circuit", 3, 3, 0], ["approach", 0, 3, 2]]) {
  test(`page, ${name}: the aircraft's ground speed, vertical speed and height above ground, in the legend's units`, async () => {
    const { page, problems } = await pageOf(name);
    const { rate, ground, hills, terrain } = await page.evaluate(() => window.orvane.flight);
    assert.ok(hills === 0 && !terrain, "a flight over flat ground");
    const all = await samples(page);
    const byFrame = new Map(all.map((s) => [s.frame, s]));
    const second = Math.ceil(rate - 1e-9);
    const moves = [];
    const same = (p, q) => p && q && p.aircraft.every((x, i) => x === q.aircraft[i]);
    for (const b of all) {
      const a = byFrame.get(b.frame - second), before = byFrame.get(b.frame - 1);
      if (!a || !before || !b.exact || !a.exact) continue;
      const changed = before.heightAboveGround !== b.heightAboveGround;
      // Still for the second and a half before: whatever was worked out last saw no move.
      const still = same(b, a) && same(b, before) && same(b, byFrame.get(b.frame - Math.round(1.5 * rate)));
      if (!changed && !still) continue;
      const dt = second / rate;
      moves.push({ frame: b.frame, ground: Math.hypot(b.aircraft[0] - a.aircraft[0], b.aircraft[1] - a.aircraft[1]) / dt,
                   vertical: (b.aircraft[2] - a.aircraft[2]) / dt, height: b.aircraft[2] - ground });
    }
    const spread = (list, most) => list.filter((_, i) => i % Math.max(1, Math.floor(list.length / most)) === 0).slice(0, most);
    const picked = [...spread(moves.filter((m) => m.vertical > 1), climbing), ...spread(moves.filter((m) => m.vertical < -1), sinking),
                    ...spread(moves.filter((m) => m.ground === 0 && m.vertical === 0), still)];
    assert.equal(picked.length, climbing + sinking + still, `${picked.length} frames`);
    for (const m of picked) {
      const { readout } = await goTo(page, m.frame);
      const r = READOUT.exec(readout.aircraft);
      assert.ok(r, `frame ${m.frame}: ${readout.aircraft}`);
      const [speed, vertical, word, height] = [Number(r[1]), Number(r[2]), r[3], Number(r[4])];
      const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 0.06 + 0.005 * Math.abs(want),
        `frame ${m.frame}: ${what} reads ${got}, the moves give ${want.toFixed(3)}`);
      near(speed, m.ground, "ground speed");
      near(vertical, m.vertical, "vertical speed");
      near(height, m.height, "height above ground");
      assert.equal(word, m.vertical > 0 ? "climbing" : m.vertical < 0 ? "sinking" : "level", `frame ${m.frame}`);
    }
    const { readout } = await goTo(page, picked[0].frame);
    assert.match(readout.units, /^Units: the scenario's own \(an imported log's are metres\): positions, distances\s+and heights in them; ground and vertical speed in them a second, vertical speed negative sinking\.$/);
    assert.deepEqual(problems, []);
  });
}

test("page, igc-circuit: the clock time of the log, in UTC, beside the seconds; none for a made-up path", async () => {
  for (const [name, clock] of [["igc-circuit", Date.UTC(2017, 6, 15, 12, 0, 0)], ["approach", null]]) {
    const { page, problems } = await pageOf(name);
    const { start, rate } = await page.evaluate(() => window.orvane.flight);
    assert.equal(await page.evaluate(() => window.orvane.flight.clock), clock, name);
    const frame = Math.round((100.05 - start) * rate);
    const { readout, sample } = await goTo(page, frame);
    if (clock === null) assert.equal(readout.time, `${sample.t.toFixed(3)} s`);
    else assert.equal(readout.time, `${sample.t.toFixed(3)} s \u00b7 2017-07-15 12:01:40.0 UTC`, `${name} at ${sample.t}`);
    assert.deepEqual(problems, []);
  }
});

test("page, igc-circuit: the head says where the sites came from; a made-up scenario's says nothing of it", async () => {
  for (const [name, said] of [["igc-circuit", " Sites: 2, the first and last fix (--sites ends)."], ["approach", null]]) {
    const { page, problems } = await pageOf(name);
    const subtitle = await page.$eval("#subtitle", (e) => e.textContent);
    if (said === null) assert.doesNotMatch(subtitle, /Sites:/, name);
    else assert.ok(subtitle.endsWith(said), `${name}: ${subtitle}`);
    assert.deepEqual(problems, []);
  }
});

test("page, igc-circuit and approach: the legend names the model, its real size and where the choice came from", async () => {
  for (const [name, model, sizeText, source, size] of [
    ["igc-circuit", "sailplane", "span 15, length 6.7", "from the IGC header: glider type Test Glider", 15],
    ["approach", "light aircraft", "span 11, length 9.2", "the default: the scenario names no aircraft", 11]]) {
    const { page, problems } = await pageOf(name);
    assert.equal(await page.$eval("#model-legend", (e) => e.textContent), `Model: ${model}, ${sizeText} (${source}).`);
    // The camera stands within the model's size where the badge says so.
    const close = await framesWhere(page, (s) => s.exact && s.placement === "near" && apart(s) < size + 2, 40);
    let said = 0;
    for (const frame of close) {
      const drawn = await goTo(page, frame);
      assert.equal(drawn.labels.includes("badge:within"), apart(drawn.sample) < size, `${name} frame ${frame}, ${apart(drawn.sample).toFixed(2)} away`);
      const badge = drawn.boxes.find((b) => b.label === "badge:within");
      if (badge) { ++said; assert.ok(badge.text.includes(` from it, ${sizeText} (`), badge.text); }
    }
    if (name === "igc-circuit") assert.ok(said >= 3, `${name}: only ${said} frames within the model's size`);
    assert.deepEqual(problems, []);
  }
});

test("page, approach: the page's script runs in strict mode", async () => {
  const { page, problems } = await pageOf("approach");
  assert.equal(await page.evaluate(() => window.orvane.strict), true);
  assert.deepEqual(problems, []);
});

test("views, replay: fault, the far square: every kept frame is far exactly when its aircraft is on or beyond its site's square", async () => {
  const { page, problems } = await pageOf("replay");
  const wrong = await page.evaluate(() => {
    const out = [];
    let far = 0;
    for (const f of window.orvane.keptFrames()) {
      const s = window.orvane.sample(f);
      if (s.placement === "none") continue;
      const q = window.orvane.farSquare(s.site);
      const beyond = s.aircraft[0] <= q.low0 || s.aircraft[0] >= q.high0 || s.aircraft[1] <= q.low1 || s.aircraft[1] >= q.high1;
      if (beyond !== (s.placement === "far")) out.push(f);
      if (s.placement === "far") ++far;
    }
    return { out, far };
  });
  assert.ok(wrong.far > 100, `only ${wrong.far} far frames`);
  assert.deepEqual(wrong.out.slice(0, 10), [], `${wrong.out.length} frames disagree with the square`);
  assert.deepEqual(problems, []);
});

test("views, replay: point 6, the wide second circuit, out to h0 4000, stays in the top view", async () => {
  const { page, problems } = await pageOf("replay");
  const wide = await framesWhere(page, (s) => s.aircraft[0] > 3500, 5);
  assert.ok(wide.length >= 3);
  for (const frame of wide) {
    const drawn = await goTo(page, frame);
    const image = await shotOf(page, drawn.topView, `wide-${frame}`);
    const [x, y] = drawn.top.aircraft;
    assert.ok(aircraftPixelsNear(image, x, y, 4) > 4 && x > 0 && x < image.width, `frame ${frame}: the aircraft at ${x}, ${y}`);
  }
  assert.deepEqual(problems, []);
});

test("camera, igc-circuit: point 4, an aircraft straight below a camera looking straight up is behind it: no arrow up", async () => {
  const { page, problems } = await pageOf("igc-circuit");
  const drawn = await goTo(page, 0);
  const image = await viewPixels(page, drawn, artefact("straight-up-behind"));
  assert.ok(drawn.sample.pitch < -1.57 && drawn.sample.aircraft[2] < drawn.sample.camera[2], "frame 0 looks up at an aircraft below");
  assert.ok(drawn.labels.includes("pointer:behind"), `labels: ${drawn.labels}`);
  assert.ok(!drawn.labels.includes("pointer:aircraft"));
  let white = 0;
  for (let y = 0; y < 40; ++y) for (let x = image.width / 2 - 20; x < image.width / 2 + 20; ++x) {
    const [r, g, b] = rgb(image, x, y);
    if (r > 240 && g > 240 && b > 240) ++white;
  }
  assert.equal(white, 0, "an arrow at the top, pointing up");
  assert.deepEqual(problems, []);
});

test("camera, igc-circuit: point 4, each off-view arrow turns the view toward the aircraft", async () => {
  const { page, problems } = await pageOf("igc-circuit");
  const frames = await framesOutOfView(page, 12);
  let arrows = 0;
  for (const frame of frames) {
    const drawn = await goTo(page, frame);
    if (!drawn.pointer) continue;
    const s = drawn.sample;
    const p = project(s, drawn.focal, drawn.view.width, drawn.view.height);
    // Turning the axis a little along the arrow brings it nearer the aircraft.
    const d = [s.aircraft[0] - s.camera[0], s.aircraft[1] - s.camera[1], s.aircraft[2] - s.camera[2]];
    const length = Math.hypot(...d);
    const before = p.ahead / length;
    const e = 0.01, turned = (p.ahead + e * (drawn.pointer.dx * p.across - drawn.pointer.dy * p.up)) / length /
      Math.hypot(1, e);
    assert.ok(turned > before, `frame ${frame}: the arrow (${drawn.pointer.dx}, ${drawn.pointer.dy}) turns away`);
    if (arrows++ === 0) await viewPixels(page, drawn, artefact(`arrow-${frame}`));
  }
  assert.ok(arrows >= 5, `only ${arrows} frames with an arrow`);
  assert.deepEqual(problems, []);
});

test("camera, igc-circuit: point 2, at the flight's start and end, with the camera on the glider, no giant cross", async () => {
  const { page, problems } = await pageOf("igc-circuit");
  const count = await page.evaluate(() => window.orvane.flight.frameCount);
  const ends = [0, 2, 5, 50, 100, 200, count - 200, count - 3, count - 1];
  let behind = 0, through = 0;
  for (const frame of ends) {
    const drawn = await goTo(page, frame);
    const image = await viewPixels(page, drawn, artefact(`ends-${frame}`));
    const share = modelShare(image);
    // An aircraft behind the camera leaves its view all but clear: the lens
    // shows nothing of what lies behind it; one before it is see-through.
    assert.ok(share <= MODEL_SHARE_MOST, `frame ${frame}: the aircraft covers ${share.toFixed(2)} of the view`);
    if (project(drawn.sample, drawn.focal, image.width, image.height).ahead < 0) ++behind;
    if (drawn.labels.includes("aircraft see-through")) {
      ++through;
      assert.ok(sceneShare(image) >= 0.5, `frame ${frame}: the scene shows in ${sceneShare(image).toFixed(2)} of the view`);
    }
  }
  assert.ok(behind >= 2 && through >= 2, `${behind} frames with the aircraft behind, ${through} with the model see-through`);
  assert.deepEqual(problems, []);
});

test("camera, careless: fault, the view is not mirrored: an aircraft off to one side shows on that side", async () => {
  const { page, problems } = await pageOf("careless");
  const { focal, view } = await goTo(page, 0);
  const aside = (s) => {
    const p = project(s, focal, view.width, view.height);
    return inside(p, view.width, view.height, 30) && Math.abs(p.x - view.width / 2) >= 40 &&
      11 * focal / apart(s) >= 2.5;
  };
  const frames = await framesWhere(page, (s) => s.placement === "near" && s.exact && !s.hidden && aside(s), 10);
  let sides = new Set();
  for (const frame of frames) {
    const drawn = await goTo(page, frame);
    const image = await viewPixels(page, drawn);
    const found = aircraftCentroid(image);
    assert.ok(found, `frame ${frame}: no aircraft`);
    // Left of the view's axis is where the heading turns toward +h1.
    const s = drawn.sample;
    const left = Math.cos(s.heading) * (s.aircraft[1] - s.camera[1]) - Math.sin(s.heading) * (s.aircraft[0] - s.camera[0]) > 0;
    assert.equal(found.x < image.width / 2, left, `frame ${frame}: the aircraft lies to the ${left ? "left" : "right"}`);
    if (!sides.has(left)) await viewPixels(page, drawn, artefact(`side-${left ? "left" : "right"}-${frame}`));
    sides.add(left);
  }
  assert.equal(sides.size, 2, "frames with the aircraft off to each side");
  assert.deepEqual(problems, []);
});

test("page, careless: point 7, a failing flight says FAIL at the top in red, each check's status, and marks the failing frames", async () => {
  const { page, problems } = await pageOf("careless_fails");
  const verdict = await page.evaluate(() => ({
    box: document.getElementById("verdict").className,
    line: document.querySelector("#verdict .verdict-line").textContent,
    checks: [...document.querySelectorAll("#verdict .checks li.check")].map((e) => [e.className, e.textContent]) }));
  assert.equal(verdict.box, "verdict failed");
  assert.equal(verdict.line, "verdict: FAIL, see the checks above (exit status 4)");
  assert.deepEqual(verdict.checks.map(([c, t]) => [c, t.split(":")[0]]),
    [["check fails", "check aim"], ["check fails", "check blocks"], ["check passes", "check finite"], ["check passes", "check manners"]]);
  assert.match(verdict.checks[0][1], /^check aim:FAILED: [\d.e+-]+ rad at most, beyond the tolerance of 0\.001 rad/);
  const line = await page.$eval("#verdict .verdict-line", (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; });
  const image = await shotOf(page, line, "verdict-fail");
  let red = 0;
  for (let i = 0; i < image.data.length; i += 4) if (image.data[i] > 190 && image.data[i + 1] < 40 && image.data[i + 2] < 40) ++red;
  assert.ok(red > 0.5 * image.width * image.height, `the FAIL line is not red: ${red} of ${image.width * image.height}`);
  // The frames outside the tolerance: marked on the timeline, and on the frame.
  const failed = await framesWhere(page, (s) => s.failed, 3);
  assert.ok(failed.length >= 3);
  const drawn = await goTo(page, failed[1]);
  await viewPixels(page, drawn, artefact("frame-fails"));
  assert.ok(drawn.labels.includes("badge:failed"), `labels: ${drawn.labels}`);
  const layout = await page.evaluate(() => window.orvane.timelineLayout());
  const strips = await shotOf(page, { x: layout.x, y: layout.y, width: layout.plotLeft + layout.plotWidth, height: 150 }, "failed-timeline");
  const [top, h] = layout.rows["check failed"];
  const x = layout.plotLeft + (failed[0] + 0.5) / layout.frameCount * layout.plotWidth;  // away from the cursor, at failed[1]
  assert.deepEqual(rgb(strips, x, top + h / 2), [0xe0, 0, 0], "the failing frame is not marked on the timeline");
  assert.deepEqual(problems, []);
});

// The frames in which a flight's trace has a camera value not finite, by
// frame, each value named as JavaScript writes it ("camera h0 Infinity").
function notFiniteInTrace(name) {
  const [head, ...rows] = fs.readFileSync(pagePath(name).replace(/\.html$/, ".csv"), "utf8").trim().split("\n");
  const columns = head.split(",");
  const named = ["camera_h0", "camera_h1", "camera_alt", "pitch", "heading"].map((c) => [c.replace("_", " "), columns.indexOf(c)]);
  const written = { nan: "NaN", inf: "Infinity", "-inf": "-Infinity" };
  const found = new Map();
  for (const row of rows) {
    const cells = row.split(",");
    const values = named.filter(([, i]) => cells[i] in written).map(([n, i]) => `${n} ${written[cells[i]]}`);
    if (values.length > 0) found.set(Number(cells[0]), values);
  }
  return found;
}

test("page, nan_fails: point 7, values not finite: FAIL at the top, check finite in red, their frames marked, a plain view", async () => {
  const { page, problems } = await pageOf("nan_fails");
  const verdict = await page.evaluate(() => ({ line: document.querySelector("#verdict .verdict-line").textContent,
    checks: [...document.querySelectorAll("#verdict .checks li.check")].map((e) => [e.className, e.textContent]) }));
  assert.equal(verdict.line, "verdict: FAIL, see the checks above (exit status 4)");
  const finite = verdict.checks.findIndex(([, t]) => t.startsWith("check finite:"));
  assert.match(verdict.checks[finite][1], /^check finite:FAILED: 120 frames with a NaN or infinite value handed back/);
  assert.equal(verdict.checks[finite][0], "check fails");
  const box = await page.$$eval("#verdict .checks li.check", (e, i) => {
    const r = e[i].getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; }, finite);
  const image = await shotOf(page, box, "verdict-finite");
  let red = 0;
  for (let i = 0; i < image.data.length; i += 4) if (image.data[i] > 190 && image.data[i + 1] < 40 && image.data[i + 2] < 40) ++red;
  assert.ok(red > 0.5 * image.width * image.height, `check finite is not red: ${red} of ${image.width * image.height}`);
  // The failing frames are the trace's frames with a value not finite: the
  // tolerance keeps every finite aim, so an infinite camera fails by its value.
  const trace = notFiniteInTrace("nan_fails");
  assert.equal(trace.size, 120);
  const all = await samples(page);
  assert.equal(all.length, await page.evaluate(() => window.orvane.flight.frameCount), "every frame is kept");
  assert.deepEqual(all.filter((s) => s.failed).map((s) => s.frame), [...trace.keys()]);
  // Each on the timeline's failing row, and nothing between them.
  const last = all.length - 1;
  await goTo(page, last);
  const layout = await page.evaluate(() => window.orvane.timelineLayout());
  const strips = await shotOf(page, { x: layout.x, y: layout.y, width: layout.plotLeft + layout.plotWidth, height: 150 }, "nan-timeline");
  const [top, h] = layout.rows["check failed"];
  const markedAt = (frame) => rgb(strips, layout.plotLeft + frame / layout.frameCount * layout.plotWidth, top + h / 2).join() === "224,0,0";
  // The trace's runs of such frames, and the runs of other frames between.
  const runs = [];
  for (const s of all) {
    const bad = trace.has(s.frame);
    if (runs.length === 0 || runs[runs.length - 1].bad !== bad) runs.push({ bad, from: s.frame, to: s.frame + 1 });
    else runs[runs.length - 1].to = s.frame + 1;
  }
  assert.ok(runs.length > 100, `${runs.length} runs`);
  for (const { bad, from, to } of runs.filter((r) => r.to < last - 5))
    assert.equal(markedAt((from + to) / 2), bad, `frames ${from}-${to - 1} ${bad ? "are not marked" : "are marked"} on the failing row`);
  // The frame's badge names the values; the view stays plain, and the
  // readout writes them as they are.
  const firsts = [...trace.entries()].filter(([, values], i, list) =>
    list.findIndex(([, v]) => v.join() === values.join()) === i);
  assert.ok(firsts.length >= 2, `only one kind of value not finite: ${firsts.map(([, v]) => v)}`);
  for (const [frame, values] of firsts) {
    const drawn = await goTo(page, frame);
    const view = await viewPixels(page, drawn, artefact(`not-finite-${frame}`));
    assert.ok(drawn.labels.includes("badge:failed") && drawn.labels.includes("no view"), `frame ${frame}: ${drawn.labels}`);
    assert.ok(!drawn.labels.some((l) => l.startsWith("pointer:") || l === "aircraft" || l.startsWith("site:")), `frame ${frame}: ${drawn.labels}`);
    assert.deepEqual(rgb(view, view.width / 2, view.height / 2), [0x3a, 0x3a, 0x3a]);
    const readout = await page.evaluate(() => ["r-camera", "r-angles"].map((id) => document.getElementById(id).textContent).join("\n"));
    const [, h0, h1, alt, pitch, heading] = readout.match(/^h0 (\S+)  h1 (\S+)  alt (\S+)\npitch (\S+) rad.*\nheading (\S+) rad/);
    const shown = { "camera h0": h0, "camera h1": h1, "camera alt": alt, pitch, heading };
    const named = Object.keys(shown).filter((n) => !Number.isFinite(Number(shown[n]))).map((n) => `${n} ${shown[n]}`);
    assert.deepEqual(named, values, `frame ${frame}: ${readout}`);
    const badge = drawn.boxes.find((b) => b.label === "badge:failed");
    assert.equal(badge.text, `this frame fails a check: the plug-in handed back ${values.join(", ")}`);
  }
  // A frame between them draws the flight as ever.
  const clear = await goTo(page, [...trace.keys()][0] + 5);
  assert.ok(!clear.labels.includes("badge:failed") && !clear.labels.includes("no view"), `${clear.labels}`);
  assert.ok(clear.labels.includes("aircraft"), `${clear.labels}`);
  assert.deepEqual(problems, []);
});

test("page, careless: point 7, a flight whose faults are expected says PASS at the top, each check failed as expected", async () => {
  const { page, problems } = await pageOf("careless");
  const verdict = await page.evaluate(() => ({ box: document.getElementById("verdict").className,
    line: document.querySelector("#verdict .verdict-line").textContent,
    checks: [...document.querySelectorAll("#verdict .checks li.check")].map((e) => e.textContent) }));
  assert.equal(verdict.box, "verdict passed");
  assert.equal(verdict.line, "verdict: PASS, every check as it should be");
  assert.match(verdict.checks[0], /^check aim:failed, as expected \(expect aim-error\): /);
  await shotOf(page, await page.$eval("header", (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; }), "verdict-pass");
  assert.deepEqual(problems, []);
});

// The emulator's picture of a flight, as Chromium draws it: its texts with
// their boxes on screen, and a screenshot of the whole; drawn once a flight, kept under
// each name asked.
const pictures = new Map();
async function pictureOf(name, keepAs) {
  if (!pictures.has(name)) pictures.set(name, drawPicture(name));
  const { texts, png } = await pictures.get(name);
  fs.writeFileSync(artefact(keepAs), png);
  return { texts, image: readPng(png) };
}
async function drawPicture(name) {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1000, height: 800, deviceScaleFactor: 1 });
  await tab.goto(`file://${path.resolve(pagePath(name).replace(/\.html$/, ".svg"))}`, { waitUntil: "load" });
  const texts = await tab.evaluate(() => [...document.querySelectorAll("text")].map((e) => {
    const r = e.getBoundingClientRect();
    return { text: e.textContent, x: r.left, y: r.top, w: r.width, h: r.height, fill: getComputedStyle(e).fill };
  }));
  const png = Buffer.from(await tab.screenshot({ type: "png", fullPage: true }));
  await tab.close();
  return { texts, png };
}

test("page, careless: point 7, the picture says the verdict at its top, FAIL in red, with each check's status", async () => {
  const failing = await pictureOf("careless_fails", "picture-fail");
  const verdict = failing.texts.find((t) => t.text.startsWith("verdict: "));
  assert.equal(verdict.text, "verdict: FAIL, see the checks above (exit status 4)");
  assert.ok(verdict.y < 200, `the verdict stands at ${verdict.y}, not at the top`);
  assert.equal(verdict.fill, "rgb(208, 0, 0)");
  let red = 0;
  for (let y = Math.floor(verdict.y); y < verdict.y + verdict.h; ++y)
    for (let x = Math.floor(verdict.x); x < verdict.x + verdict.w; ++x) if (rgb(failing.image, x, y)[0] > 150 && rgb(failing.image, x, y)[1] < 60) ++red;
  assert.ok(red > 100, `only ${red} red pixels in the verdict's line`);
  const checks = failing.texts.filter((t) => t.text.startsWith("check ")).map((t) => t.text.split(":").slice(0, 2).join(":"));
  assert.deepEqual(checks, ["check aim: FAILED", "check blocks: FAILED", "check finite: passed", "check manners: passed"]);
  const passing = await pictureOf("approach", "picture-pass");
  assert.equal(passing.texts.find((t) => t.text.startsWith("verdict: ")).text, "verdict: PASS, every check as it should be");
});

test("page, approach: point 9, the picture's aim panels read 0 at zero and the tolerance at its band's edge", async () => {
  const { texts } = await pictureOf("approach", "picture-aim-labels");
  const tolerance = texts.filter((t) => t.text === "\u00b10.001");
  const zeros = texts.filter((t) => t.text === "0" && t.x + t.w <= 80);
  assert.equal(tolerance.length, 2, "one tolerance label an aim panel");
  for (const t of tolerance) {
    const zero = zeros.find((z) => z.y > t.y && z.y - t.y < 60);
    assert.ok(zero, `no zero tick under the tolerance label at ${t.y}`);
    assert.ok(zero.y - t.y > 10, "the tolerance label sits on the zero tick");
  }
});

test("page, circuit: point 1, the finding: the near frames hidden by terrain, counted by the emulator, said at the top", async () => {
  const { page, problems } = await pageOf("circuit");
  const { findings, stretches } = await page.evaluate(() => window.orvane.flight);
  const marked = stretches.hidden.reduce((n, [a, b]) => n + b - a, 0);
  assert.equal(findings.hiddenByTerrain, marked, "every frame of the circuit is kept: the timeline marks as many as were counted");
  assert.ok(marked > 500, `${marked} hidden frames`);
  const text = await page.$eval("#verdict .finding", (e) => e.textContent);
  assert.equal(text, `finding: aircraft hidden by terrain in ${marked.toLocaleString("en-US")} near frames ` +
    "(the sight line passes under the ground), marked on the timeline");
  // The picture says it too, on a line under the verdict, and marks those
  // frames in its aim panels in the legend's brown (#7a5a28); a flight
  // without any says so on that line.
  const picture = await pictureOf("circuit", "picture-hidden");
  const said = picture.texts.filter((t) => t.text.startsWith("finding: "));
  assert.deepEqual(said.map((t) => t.text), [`finding: aircraft hidden by terrain in ${marked} near frames ` +
    "(sight line under the ground), marked in brown below"]);
  const verdict = picture.texts.find((t) => t.text.startsWith("verdict: "));
  assert.ok(said[0].y > verdict.y && said[0].y - verdict.y < 30, "the finding under the verdict");
  assert.ok(picture.texts.some((t) => t.text === "aircraft hidden by terrain"), "in the legend");
  let brown = 0;
  for (let i = 0; i < picture.image.data.length; i += 4) {
    const [r, g, b] = [picture.image.data[i], picture.image.data[i + 1], picture.image.data[i + 2]];
    if (Math.abs(r - 0x7a) < 6 && Math.abs(g - 0x5a) < 6 && Math.abs(b - 0x28) < 6) ++brown;
  }
  assert.ok(brown > 300, `only ${brown} pixels of the hidden frames' brown in the picture`);
  const none = await pictureOf("approach", "picture-pass");
  assert.deepEqual(none.texts.filter((t) => t.text.startsWith("finding: ")).map((t) => t.text),
    ["finding: none (terrain hid the aircraft in no near frame)"], "no frame hidden");
  assert.deepEqual(problems, []);
});

for (const [width, height] of [[800, 900], [1280, 720], [1920, 1080]]) {
  test(`views, window: point 11, at ${width} x ${height} nothing overflows, the controls stay in view, the view scales`, async () => {
    // A tab of its own at the window's size, loaded at that size.
    const tab = await browser.newPage();
    await tab.setViewport({ width, height, deviceScaleFactor: 1 });
    await tab.goto(`file://${path.resolve(pagePath("approach"))}`, { waitUntil: "load" });
    await tab.waitForFunction(() => window.orvane && window.orvane.plotsReady());
    await tab.evaluate(() => window.orvane.goTo(window.orvane.opening));
    await tab.screenshot({ path: artefact(`window-${width}x${height}`) });
    const m = await tab.evaluate(() => {
      const rect = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
      return { scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth,
               controls: rect("controls").bottom, view: rect("camera-view"), plot: document.querySelector("#aim-plot .u-over").clientWidth };
    });
    assert.ok(m.scroll <= m.client, `the page is ${m.scroll} px wide in a window of ${m.client}`);
    assert.ok(m.controls <= height, `the controls end at ${m.controls}, below the window's ${height}`);
    assert.ok(m.view.right <= m.client, "the camera view runs past the window");
    if (width >= 1920) assert.ok(m.view.width > 1100, `the camera view stays ${m.view.width} px wide`);
    const drawn = await tab.evaluate(() => window.orvane.drawn());
    for (const b of drawn.boxes)
      assert.ok(b.x >= 0 && b.x + b.w <= drawn.view.width + 0.5, `${b.label} is cut at the view's edge`);
    // Narrower, and the plots follow.
    await tab.setViewport({ width: width - 200, height, deviceScaleFactor: 1 });
    await tab.waitForFunction((before) => document.querySelector("#aim-plot .u-over").clientWidth < before - 150, {}, m.plot);
    await tab.close();
  });
}
