// The browser side of the replay page's tests: Debian's Chromium, headless,
// driven through puppeteer-core, with every console message and request of
// a page recorded, and screenshots read back as pixels.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";
import { PNG } from "pngjs";
import { CHROMIUM, launchChromium } from "../../tools/page_capture/headless_chromium.mjs";

export { CHROMIUM };

const VIEWPORT = { width: 1320, height: 1400, deviceScaleFactor: 1 };

// A fresh headless Chromium for every suite, its profile removed when it
// closes. Where VIEWER_BROWSER names a browser already running (its
// DevTools endpoint, from one_browser.mjs), the suite takes that one
// instead: starting a browser costs more CPU than many a suite's tests.
export async function launchBrowser() {
  if (process.env.VIEWER_BROWSER) return sharedBrowser(process.env.VIEWER_BROWSER);
  // Nor the address bar's pop-ups, which every window would start a
  // renderer of its own for, unseen.
  return launchChromium(VIEWPORT, ["--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup"],
    { closeOnSignal: true });
}

// A suite's part of a shared browser: a browser context of its own (its own
// window, so that its front tab draws frames whatever the other suites do
// meanwhile), which its close closes with every page in it.
async function sharedBrowser(endpoint) {
  const browser = await puppeteer.connect({ browserWSEndpoint: endpoint, defaultViewport: VIEWPORT });
  const context = await browser.createBrowserContext();
  browser.newPage = () => context.newPage();
  browser.close = async () => {
    try { await context.close(); } finally { await browser.disconnect(); }
  };
  return browser;
}

// Opens a page file, at an address's fragment when given ("#t=104.3");
// `problems` collects console errors, page errors and every request for
// anything but the file itself.
export async function openPage(browser, file, fragment = "") {
  const page = await browser.newPage();
  const url = pathToFileURL(path.resolve(file)).href;
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console error: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  const own = (u) => u === url || u === url + fragment;
  page.on("requestfailed", (r) => { if (!own(r.url())) problems.push(`request failed: ${r.url()}`); });
  page.on("request", (r) => {
    if (!own(r.url()) && !r.url().startsWith("data:")) problems.push(`request outside the page: ${r.url()}`);
  });
  await page.goto(url + fragment, { waitUntil: "load" });
  await page.waitForFunction(() => window.orvane && window.orvane.plotsReady());
  return { page, problems, url };
}

// pageOf(name) for a suite's tests that only move frames and read them:
// each page opened once in the suite's browser, shared by the tests that
// read it; brought to the front for each, since a tab behind another draws
// no frames. Its problems are every problem since it opened.
// pageOf.fresh(name) for a test that needs the page as it opens, or changes
// what later tests would see (its speed, its field of view): a page opened
// for it alone, which the tests after it then share in place of any before
// (each load costs the browser more than many a test). A suite's tests run
// one after another, so no test holds the page it replaces.
export function sharedPages(browserOf) {
  const opened = new Map();
  async function pageOf(name) {
    if (!opened.has(name)) opened.set(name, openPage(browserOf(), pagePath(name)));
    const opening = await opened.get(name);
    await opening.page.bringToFront();
    return opening;
  }
  pageOf.fresh = async (name) => {
    const before = opened.get(name);
    const opening = openPage(browserOf(), pagePath(name));
    opened.set(name, opening);
    if (before) await (await before).page.close();
    return opening;
  };
  return pageOf;
}

// Moves the page to a frame; answers what it drew there, once painted.
export function goTo(page, frame) {
  return page.evaluate((f) => window.orvane.goTo(f), frame);
}

// A box of the page, in the page's pixels, as PNG bytes: the screenshot
// that page.screenshot takes of a clip, asked of the browser directly.
// page.screenshot first asks the page where its viewport lies, through a
// script world of its own, which costs the page's renderer twice what the
// capture does; these pages are never scrolled, so the viewport is the
// window's, and a box within it, when not captured beyond, lies in it.
// A clip costs the browser two frames more than the capture's own: it
// moves what the window shows to the box, then back. So a box asked twice
// running (a view read frame after frame) stays what the window shows,
// through the very override a clip makes, until a box of another size or
// place is asked; the page sees no change (its layout, its size, its events
// are those of the whole window), and every shot is still of its clip. It
// goes through puppeteer's own session, whose override it is: another
// session's would tell the page its window changed. That session,
// `_client()`, is not a published call; the lockfile pins the
// puppeteer-core that has it, and the suites fail at once without it.
const shown = new WeakMap();
export async function screenshotOf(page, box, { fast = false } = {}) {
  const client = page._client();
  const x = Math.round(box.x), y = Math.round(box.y);
  const clip = { x, y, width: Math.round(box.width + box.x - x), height: Math.round(box.height + box.y - y), scale: 1 };
  const viewport = page.viewport();
  const { width, height } = viewport;
  const beyond = clip.y + clip.height > height;
  assert.ok(clip.x >= 0 && clip.y >= 0 && clip.x + clip.width <= width, `a box outside the window: ${JSON.stringify(clip)}`);
  const asked = JSON.stringify([clip, viewport]), was = shown.get(page) || {};
  if (!beyond && was.last === asked && was.pinned !== asked) {
    await client.send("Emulation.setDeviceMetricsOverride", {
      mobile: viewport.isMobile || false, width, height, deviceScaleFactor: viewport.deviceScaleFactor ?? 1,
      screenOrientation: viewport.isLandscape ? { angle: 90, type: "landscapePrimary" } : { angle: 0, type: "portraitPrimary" },
      viewport: clip });
    was.pinned = asked;
  }
  was.last = asked;
  shown.set(page, was);
  const { data } = await client.send("Page.captureScreenshot",
    { format: "png", optimizeForSpeed: fast, fromSurface: true, clip, captureBeyondViewport: beyond });
  return Buffer.from(data, "base64");
}

// The colour ([r, g, b]) at the middle of the timeline's strip `row` (its
// name) at `frame`, as the page shows it.
export async function stripColourAt(page, row, frame) {
  const l = await page.evaluate(() => window.orvane.timelineLayout());
  const [top, h] = l.rows[row];
  const x = l.x + l.plotLeft + ((frame + 0.5) / l.frameCount) * l.plotWidth;
  const image = readPng(await screenshotOf(page, { x: x - 1, y: l.y + top + h / 2 - 1, width: 3, height: 3 }));
  return Array.from(image.data.subarray(16, 19));
}

// A screenshot's PNG bytes as pixels: { width, height, data (RGBA) }.
export function readPng(png) {
  return PNG.sync.read(png);
}

// The camera view as pixels: { width, height, data (RGBA) }.
export async function viewPixels(page, drawn, keepAs) {
  const png = await screenshotOf(page, drawn.view, { fast: true });
  if (keepAs) fs.writeFileSync(keepAs, png);
  return readPng(png);
}

// The camera view at each frame in turn, as { drawn, image }: while one
// frame's pixels are read here, the page is already going to the next, so
// the loop that takes them must leave the page alone. `keepAs(frame)`, when
// given, names a frame's screenshot among the artefacts (or nothing).
export async function* viewsAt(page, frames, keepAs = () => null) {
  let next = frames.length > 0 ? goTo(page, frames[0]) : null;
  try {
    for (let k = 0; k < frames.length; ++k) {
      const drawn = await next;
      const png = await screenshotOf(page, drawn.view, { fast: true });
      next = k + 1 < frames.length ? goTo(page, frames[k + 1]) : null;
      const file = keepAs(drawn.frame);
      if (file) fs.writeFileSync(file, png);
      yield { drawn, image: readPng(png) };
    }
  } finally {
    // A loop left early: the frame it did not take is still drawn first.
    await next;
  }
}

// The aircraft's pixels: its colour (magenta, which nothing else on the
// page uses) and its edges' blends with what lies behind, each weighted by
// how much magenta it holds, so that a model a few pixels across still gives
// its centre to a fraction of a pixel.
export function aircraftCentroid(image) {
  let count = 0, weight = 0, sx = 0, sy = 0;
  const { width, height, data } = image;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = 4 * (y * width + x);
      const w = Math.min(data[i], data[i + 2]) - data[i + 1];
      if (w > 50) { ++count; weight += w; sx += w * (x + 0.5); sy += w * (y + 0.5); }
    }
  return count === 0 ? null : { x: sx / weight, y: sy / weight, count };
}

// The files that the emulator wrote for the tests, and where artefacts go.
export const PAGES = process.env.VIEWER_PAGES || "build/win32/tests/viewer/pages";
export const ARTEFACTS = process.env.VIEWER_ARTEFACTS || "build/win32/tests/viewer/artefacts";
export function pagePath(name) {
  return path.join(PAGES, `${name}.html`);
}
