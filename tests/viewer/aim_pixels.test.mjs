// The aim, seen in pixels: the camera view's screenshot, the aircraft found
// by its colour, its centroid against where the flight's numbers put it.
//
// With the view turned by the plug-in's pitch and heading, the aircraft lies
// in the view's vertical middle plane whenever the heading is right, and
// (geometric pitch - plug-in pitch) below the centre. So it is at the centre
// in near frames of a horizontal-distance flight; below it where the ground
// check lifted the camera (the pitch was not recomputed); and off it under a
// slant distance, whose pitch misses the aircraft.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, goTo, viewPixels, aircraftCentroid, sharedPages, ARTEFACTS } from "./browser.mjs";

let browser;
before(async () => { browser = await launchBrowser(); fs.mkdirSync(ARTEFACTS, { recursive: true }); });
after(async () => { await browser?.close(); });
// The tests only move frames and read them: each page is opened once.
const pageOf = sharedPages(() => browser);

// Where the aircraft must appear, in pixels from the view's centre.
function expectedOffset(s, focal) {
  const across = Math.hypot(s.aircraft[0] - s.camera[0], s.aircraft[1] - s.camera[1]);
  const geometric = Math.atan((s.camera[2] - s.aircraft[2]) / across);
  return { dx: 0, dy: focal * Math.tan(geometric - s.pitch) };
}

// Kept near frames where the aircraft is between a few pixels (`least`,
// default 6) and about 30 across: large enough to find, small enough that
// perspective does not move its centroid; and not hidden by a hill. `want`
// picks lifted or not-lifted ones; `offAtLeast` those the lift puts at least
// so many pixels off the centre.
async function framesToCheck(page, want, most, least = 6, offAtLeast = 0) {
  const { candidates, focal } = await nearFramesOf(page);
  const fit = candidates.filter((c) => c.lifted === want && c.across > 1 &&
    11 * focal / c.distance >= least && 11 * focal / c.distance <= 30 &&
    Math.abs(expectedOffset(c.s, focal).dy) >= offAtLeast);
  // Spread over the flight.
  const step = Math.max(1, Math.floor(fit.length / most));
  return fit.filter((_, i) => i % step === 0).slice(0, most).map((c) => c.frame);
}

// A page's kept near frames in sight, with the view's focal length: read
// once a page, for every test that picks frames from them.
const nearFrames = new WeakMap();
function nearFramesOf(page) {
  if (!nearFrames.has(page)) nearFrames.set(page, readNearFrames(page));
  return nearFrames.get(page);
}
async function readNearFrames(page) {
  const candidates = await page.evaluate(() => {
    const out = [];
    for (const frame of window.orvane.keptFrames()) {
      const s = window.orvane.sample(frame);
      if (s.placement !== "near" || s.hidden) continue;
      const d = Math.hypot(s.aircraft[0] - s.camera[0], s.aircraft[1] - s.camera[1], s.aircraft[2] - s.camera[2]);
      out.push({ frame, s, lifted: s.lifted, distance: d, across: Math.hypot(s.aircraft[0] - s.camera[0], s.aircraft[1] - s.camera[1]) });
    }
    return out;
  });
  return { candidates, focal: (await goTo(page, 0)).focal };
}

async function measure(page, frame, keepAs) {
  const drawn = await goTo(page, frame);
  const image = await viewPixels(page, drawn, keepAs);
  const found = aircraftCentroid(image);
  const expected = expectedOffset(drawn.sample, drawn.focal);
  return { drawn, found, expected, centre: { x: image.width / 2, y: image.height / 2 } };
}

function offsetOf(m) {
  assert.ok(m.found, `frame ${m.drawn.frame}: no pixel of the aircraft's colour in the view`);
  return { dx: m.found.x - m.centre.x, dy: m.found.y - m.centre.y };
}

const within = (a, b, px) => Math.hypot(a.dx - b.dx, a.dy - b.dy) <= px;

for (const name of ["approach", "circuit"]) {
  test(`${name}: in near frames not lifted, the aircraft is within 2 px of the view's centre`, async () => {
    const { page, problems } = await pageOf(name);
    const frames = await framesToCheck(page, false, 8);
    assert.ok(frames.length >= 5, `only ${frames.length} near frames to check`);
    for (const frame of frames) {
      const m = await measure(page, frame);
      const o = offsetOf(m);
      assert.ok(Math.hypot(o.dx, o.dy) <= 2,
        `frame ${frame}: the aircraft is at (${o.dx.toFixed(2)}, ${o.dy.toFixed(2)}) px from the centre`);
    }
    assert.deepEqual(problems, []);
  });
}

test("circuit: where the ground check lifted the camera, the aircraft sits below the centre, as far as the lift makes it", async () => {
  const { page, problems } = await pageOf("circuit");
  // Where the lift puts the aircraft well off the centre, and the model is
  // still a few pixels across; and lifted frames of every kind besides.
  const frames = [...await framesToCheck(page, true, 6, 4, 5), ...await framesToCheck(page, true, 12)];
  let offCentre = 0;
  for (const frame of frames) {
    const m = await measure(page, frame);
    const o = offsetOf(m);
    assert.ok(within(o, m.expected, 2),
      `frame ${frame}: the aircraft is at (${o.dx.toFixed(2)}, ${o.dy.toFixed(2)}) px, the lift puts it at (0, ${m.expected.dy.toFixed(2)})`);
    if (Math.abs(m.expected.dy) >= 5) {
      assert.ok(Math.abs(o.dy) >= 3, `frame ${frame}: lifted, yet the aircraft is at the centre`);
      ++offCentre;
    }
  }
  assert.ok(offCentre >= 3, `only ${offCentre} lifted frames put the aircraft 5 px or more off the centre`);
  assert.deepEqual(problems, []);
});

test("slant distance: the aircraft is measurably off the centre, where the pitch's miss puts it", async () => {
  const { page, problems } = await pageOf("slant");
  const frames = await framesToCheck(page, false, 8);
  assert.ok(frames.length >= 4, `only ${frames.length} near frames to check`);
  for (const frame of frames) {
    const m = await measure(page, frame);
    const o = offsetOf(m);
    assert.ok(Math.abs(m.expected.dy) >= 5, `frame ${frame}: the slant miss is only ${m.expected.dy.toFixed(2)} px`);
    assert.ok(Math.abs(o.dy) >= 4, `frame ${frame}: the aircraft is at the centre, (${o.dx.toFixed(2)}, ${o.dy.toFixed(2)}) px`);
    assert.ok(within(o, m.expected, 2),
      `frame ${frame}: the aircraft is at (${o.dx.toFixed(2)}, ${o.dy.toFixed(2)}) px, the miss puts it at (0, ${m.expected.dy.toFixed(2)})`);
  }
  assert.deepEqual(problems, []);
});

function skyPixels(image) {
  let n = 0;
  for (let i = 0; i < image.data.length; i += 4) {
    const [r, g, b] = [image.data[i], image.data[i + 1], image.data[i + 2]];
    if (b > 170 && b > g + 15 && g > r + 20) ++n;  // the sky's blues, from its top to the horizon
  }
  return n;
}

test("a far frame shows the site's name and the view straight down; a near frame shows sky", async () => {
  const { page, problems } = await pageOf("approach");
  const far = await page.evaluate(() => window.orvane.keptFrames().find((f) => window.orvane.sample(f).placement === "far" && f > 60));
  const near = (await framesToCheck(page, false, 8))[3];
  assert.ok(far !== undefined && near !== undefined);

  const farDrawn = await goTo(page, far);
  const farImage = await viewPixels(page, farDrawn, path.join(ARTEFACTS, "far-frame-view.png"));
  await page.screenshot({ path: path.join(ARTEFACTS, "far-frame.png"), fullPage: true });
  assert.ok(farDrawn.labels.includes("text:10:Kestrel Field"), `labels drawn: ${farDrawn.labels}`);
  assert.ok(farDrawn.labels.includes("badge:far"));
  assert.match(farDrawn.readout.placement, /^far/);
  assert.equal(farDrawn.readout.site, "Kestrel Field");
  assert.ok(Math.abs(farDrawn.sample.pitch - 1.57) < 1e-6, `far pitch ${farDrawn.sample.pitch}`);
  assert.equal(skyPixels(farImage), 0, "sky in a view straight down");

  const nearDrawn = await goTo(page, near);
  const nearImage = await viewPixels(page, nearDrawn, path.join(ARTEFACTS, "near-frame-view.png"));
  await page.screenshot({ path: path.join(ARTEFACTS, "near-frame.png"), fullPage: true });
  assert.ok(!nearDrawn.labels.includes("badge:far"));
  assert.ok(skyPixels(nearImage) > 10000, "no sky in a near view along the approach");
  assert.deepEqual(problems, []);
});

test("a view pitched up by single-precision pi/2, just past the vertical, shows only sky", async () => {
  // The glider stands on its site at the start: the camera, lifted above the
  // ground, keeps the plug-in's pitch of -1.5707964, looking straight up.
  const { page, problems } = await pageOf("igc-circuit");
  const drawn = await goTo(page, 3);
  assert.ok(drawn.sample.pitch < -Math.PI / 2, `pitch ${drawn.sample.pitch}`);
  const image = await viewPixels(page, drawn, path.join(ARTEFACTS, "straight-up-view.png"));
  assert.ok(skyPixels(image) > 0.9 * image.width * image.height, "the view straight up is not sky");
  assert.deepEqual(problems, []);
});
