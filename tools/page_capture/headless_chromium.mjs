// Debian's Chromium, headless, driven through puppeteer-core, for the tools
// that take pictures of a replay page (tools/render-video, and make view on
// a machine without a desktop).
//
// Chromium keeps its singleton socket in a folder of its own under the
// temporary folder, and a socket's path may not exceed 107 bytes: under a
// checkout at a long path, or a TMPDIR that points into one, it cannot
// start. So its profile and its temporary folder go under a short folder,
// made here and removed when the browser closes.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

export const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

// The longest temporary folder taken as it is: Chromium's socket adds about
// 60 bytes below it.
const SHORT_ENOUGH = 40;

// A new folder under TMPDIR when that is short, otherwise under /tmp.
export function shortTempFolder(prefix) {
  const tmp = os.tmpdir();
  const root = tmp.length <= SHORT_ENOUGH ? tmp : "/tmp";
  return fs.mkdtempSync(path.join(root, prefix));
}

// A headless Chromium with a window of `viewport`, started with `extraArgs`
// besides the usual flags; its close() also removes its folder. The tools
// that start it see to their own signals; `closeOnSignal` leaves puppeteer
// to close the browser when this process is stopped by one, for callers
// that have no handlers of their own (a test the runner stops at its time
// limit would otherwise leave its browser running).
export async function launchChromium(viewport, extraArgs = [], { closeOnSignal = false } = {}) {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`no Chromium at ${CHROMIUM}: scripts/setup installs it`);
  const folder = shortTempFolder("orvane-");
  const args = ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--disable-dev-shm-usage", `--user-data-dir=${path.join(folder, "profile")}`,
    ...extraArgs];
  // Chromium's sandbox cannot start as root; as anyone else it stays on.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  // Removed on close, and on any way out of this process besides (a signal
  // while the browser starts, a failure nothing caught). A browser still
  // starting may be writing into it meanwhile: what cannot be removed then
  // is left, rather than stop the way out.
  const remove = () => {
    try {
      fs.rmSync(folder, { recursive: true, force: true, maxRetries: 3 });
    } catch { /* left */ }
  };
  process.once("exit", remove);
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, defaultViewport: viewport,
      env: { ...process.env, TMPDIR: folder },
      handleSIGINT: closeOnSignal, handleSIGTERM: closeOnSignal, handleSIGHUP: closeOnSignal });
  } catch (e) {
    remove();
    throw e;
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try { await close(); } finally { remove(); }
  };
  return browser;
}

// How long a page may take to read its flight and draw its plots.
const LOAD_TIMEOUT_MS = 120000;

// Opens a replay page in a new tab of `browser` (or of a browser context)
// and waits for its test hook and plots; fails with the page's own words
// when it cannot read its flight.
export async function openReplayPage(browser, file) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: "load" });
  const ready = page.waitForFunction(() => window.orvane && window.orvane.plotsReady(), { timeout: LOAD_TIMEOUT_MS });
  const failed = page.waitForFunction(() => /could not read its flight/.test(document.getElementById("subtitle")?.textContent || ""),
    { timeout: LOAD_TIMEOUT_MS });
  const which = await Promise.race([ready.then(() => "ready"), failed.then(() => "failed")]).catch(() => "timeout");
  ready.catch(() => {});
  failed.catch(() => {});
  if (which !== "ready") {
    const said = errors.length ? errors[0] : which === "timeout" ? "it drew no frame" : "it could not read its flight";
    throw new PageError(`not a replay page that can be shown: ${said}`);
  }
  return page;
}

// A page that is no replay page, or one that cannot read its flight.
export class PageError extends Error {}

// Lays the page's camera view out at `width` by `height` pixels, its border
// left off, at the window's top left, over the rest of the page; the page
// lays itself out again (its resize) and draws the view at that size, as a
// window whose view is that large would show it.
export async function fitCameraView(page, { width, height }) {
  await page.addStyleTag({ content: `#camera-view { position: fixed !important; left: 0 !important; top: 0 !important;
    width: ${width}px !important; height: ${height}px !important; border: 0 !important; z-index: 10; }` });
  await page.evaluate(() => window.dispatchEvent(new Event("resize")));
  await page.waitForFunction((w, h) => {
    const c = document.getElementById("camera-view");
    return c.width === w && c.height === h;
  }, { timeout: LOAD_TIMEOUT_MS }, width, height);
}
