// The page of two builds flown over the approach (host-emulator --compare,
// the plug-in beside a copy whose dolly step is 0.11): the frames where they
// differ are those the emulator found, the timeline's strip shows them, the
// top view draws the other build's camera, and the camera view looks
// through either build's eye. A page of one build has none of it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { launchBrowser, openPage, goTo, screenshotOf, readPng, stripColourAt, viewPixels, PAGES, pagePath } from "./browser.mjs";

const COMPARED = path.join(PAGES, "compared", "approach.html");
const ORANGE = [0xe0, 0x7b, 0x00];  // the other build's colour (strips.js)
const FIRST_KP6 = 600, FIRST_NEAR = 2262, FAR = 1000, NEAR = 3000;

let browser, page;
before(async () => {
  browser = await launchBrowser();
  ({ page } = await openPage(browser, COMPARED));
});
after(() => browser.close());

const near = (p, c, by = 24) => Math.abs(p[0] - c[0]) <= by && Math.abs(p[1] - c[1]) <= by && Math.abs(p[2] - c[2]) <= by;

function countColour(image, colour) {
  let n = 0;
  for (let i = 0; i < image.data.length; i += 4) n += near(image.data.subarray(i, i + 3), colour) ? 1 : 0;
  return n;
}

test("the frames that differ are the emulator's: the first KP6's text, then every near frame", async () => {
  const differs = await page.evaluate((frames) => frames.map((f) => window.orvane.sample(f).other.differs),
    [FIRST_KP6 - 1, FIRST_KP6, FIRST_KP6 + 1, FAR, FIRST_NEAR - 1, FIRST_NEAR, NEAR, 4499]);
  assert.deepEqual(differs, [false, true, false, false, false, true, true, true]);
});

test("the timeline's strip of the builds' differences is orange where they differ, and only there", async () => {
  // The current frame's line stands elsewhere: it would cover the strip.
  await goTo(page, 0);
  const at = await stripColourAt(page, "builds differ", NEAR);
  assert.ok(near(at, ORANGE), `a differing frame's strip is orange, not ${at}`);
  assert.ok(!near(await stripColourAt(page, "builds differ", FAR), ORANGE), "a frame alike is not");
});

test("the top view draws the other build's camera, in its colour", async () => {
  const drawn = await goTo(page, NEAR);
  const top = readPng(await screenshotOf(page, drawn.topView));
  assert.ok(countColour(top, ORANGE) > 20, "the other camera's mark and track");
});

test("the camera view looks through the other build's eye, and says so", async () => {
  const mine = await goTo(page, NEAR);
  const before = await viewPixels(page, mine);
  assert.ok(!mine.labels.includes("badge:eye"));
  assert.ok(mine.labels.includes("badge:differs"));
  await page.keyboard.press("o");
  const theirs = await goTo(page, NEAR);
  const after = await viewPixels(page, theirs);
  assert.equal((await page.evaluate(() => window.orvane.state())).eye, "other");
  assert.ok(theirs.labels.includes("badge:eye"));
  let changed = 0;
  for (let i = 0; i < before.data.length; i += 4) changed += before.data[i + 1] !== after.data[i + 1] ? 1 : 0;
  assert.ok(changed > 1000, `the other camera stands elsewhere: ${changed} pixels changed`);
  await page.keyboard.press("o");
  assert.equal((await page.evaluate(() => window.orvane.state())).eye, "this");
});

test("a page of one build has no strip of differences and no other eye", async () => {
  const { page: plain } = await openPage(browser, pagePath("approach"));
  const l = await plain.evaluate(() => window.orvane.timelineLayout());
  assert.ok(!("builds differ" in l.rows));
  assert.equal(await plain.evaluate(() => window.orvane.sample(3000).other), null);
  assert.equal(await plain.$eval("#eye", (b) => b.hidden), true);
  await plain.close();
});
