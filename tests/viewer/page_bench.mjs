// The replay page's benchmark: how large the pages are, how soon headless
// Chromium shows the first frame, and how many frames a second it draws
// while playing at x16. A measurement, not a test: it prints its figures and
// fails only past the page's limits (1 MB for a bundled scenario's page;
// 12 MB, 3 s and 30 frames a second for the long replay).
//
// usage: node tests/viewer/page_bench.mjs LONG_PAGE.html   (from the top of the tree, after a win32 build)
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { launchBrowser, openPage } from "./browser.mjs";

const longPage = process.argv[2];
if (!longPage || !fs.existsSync(longPage)) {
  console.error("usage: node tests/viewer/page_bench.mjs LONG_PAGE.html");
  process.exit(1);
}
const failures = [];
const mb = (bytes) => (bytes / 1024 / 1024).toFixed(2);

// The bundled scenarios' pages, flown afresh.
const out = "build/bench/pages";
fs.mkdirSync(out, { recursive: true });
for (const scenario of fs.readdirSync("scenarios").filter((f) => f.endsWith(".scn")).sort()) {
  execFileSync("cmake/wine-run", ["build/win32/wineprefix", "build/win32/host-emulator.exe", path.join("scenarios", scenario),
    "--out", out], { stdio: ["ignore", "ignore", "inherit"] });
  const page = path.join(out, scenario.replace(/\.scn$/, ".html"));
  const bytes = fs.statSync(page).size;
  console.log(`page bench: ${page}: ${bytes} bytes (${mb(bytes)} MB)`);
  if (bytes >= 1024 * 1024) failures.push(`${page} is 1 MB or more`);
}

const browser = await launchBrowser();
try {
  const bytes = fs.statSync(longPage).size;
  const started = Date.now();
  const { page, problems } = await openPage(browser, longPage);
  const wall = (Date.now() - started) / 1000;
  const info = await page.evaluate(() => ({ ...window.orvane.stats(), ...window.orvane.flight }));
  const first = info.firstFrameMs / 1000;
  console.log(`page bench: ${longPage}: ${bytes} bytes (${mb(bytes)} MB), ${info.frameCount} frames, ${info.kept} kept`);
  console.log(`page bench: first frame drawn ${first.toFixed(2)} s after the page began to load (${wall.toFixed(2)} s by the clock, from opening the file)`);

  await page.select("#speed", "16");
  await page.click("#play");
  await new Promise((r) => setTimeout(r, 500));
  const a = await page.evaluate(() => ({ renders: window.orvane.stats().renders, renderMs: window.orvane.stats().renderMs, frame: window.orvane.state().frame, at: performance.now() }));
  await new Promise((r) => setTimeout(r, 5000));
  const b = await page.evaluate(() => ({ renders: window.orvane.stats().renders, renderMs: window.orvane.stats().renderMs, frame: window.orvane.state().frame, at: performance.now(), playing: window.orvane.state().playing }));
  const seconds = (b.at - a.at) / 1000;
  const fps = (b.renders - a.renders) / seconds;
  console.log(`page bench: playing at x16: ${fps.toFixed(1)} frames drawn a second over ${seconds.toFixed(1)} s ` +
    `(${((b.frame - a.frame) / seconds).toFixed(0)} flight frames a second; ` +
    `${((b.renderMs - a.renderMs) / (b.renders - a.renders)).toFixed(2)} ms of script a drawn frame)`);
  if (!b.playing) failures.push("the playback stopped during the measurement");
  if (bytes > 12 * 1024 * 1024) failures.push("the long page is over 12 MB");
  if (first > 3) failures.push("the first frame took over 3 s");
  if (fps < 30) failures.push("under 30 frames a second at x16");
  if (problems.length) failures.push(...problems);
} finally {
  await browser.close();
}
for (const f of failures) console.error(`page bench: ${f}`);
process.exit(failures.length ? 1 : 0);
