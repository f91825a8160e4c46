// A recorded log's gap (a scenario's `gap` line): the timeline's strip
// shows it over its frames and nowhere else, and the camera view's badge
// says the aircraft is drawn on a straight line there.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, goTo, stripColourAt, pagePath } from "./browser.mjs";

const GREY = [0x7a, 0x7a, 0x7a];  // GAP_COLOUR, strips.js
const GAP_ROW = "no fix in the log";
const RATE = 30, IN_GAP = 25 * RATE, BEFORE = 5 * RATE, AFTER = 50 * RATE;

let browser, page;
before(async () => {
  browser = await launchBrowser();
  ({ page } = await openPage(browser, pagePath("log_gap")));
});
after(() => browser.close());

test("the strip of the log's gap covers its frames only", async () => {
  await goTo(page, 0);
  assert.deepEqual(await stripColourAt(page, GAP_ROW, IN_GAP), GREY);
  for (const frame of [BEFORE, AFTER]) assert.notDeepEqual(await stripColourAt(page, GAP_ROW, frame), GREY, `frame ${frame}`);
});

test("the camera view says where the log has no fix", async () => {
  assert.ok((await goTo(page, IN_GAP)).labels.includes("badge:gap"));
  assert.ok(!(await goTo(page, AFTER)).labels.includes("badge:gap"));
});
