// The replay page's benchmark: how large the pages are, how soon headless
// Chromium shows the first frame (the page notes the time once the browser
// has painted it), and how many frames a second it draws while playing at
// x16. The first frame is measured side by side with its floor: a bare page
// with the same payload that only decodes it into typed arrays, by the
// page's own decoder, all of it. A measurement, not a test: it prints
// its figures and fails only past the page's limits (1 MB for a bundled
// scenario's page; for the long replay 2,331,268 bytes, a third of the
// one-hour page's 6,993,805 before its data was packed, a first frame within
// 1.5 times the floor's, and 30 frames a second). The size limit is the
// one-hour flight's: a page of another length (HOURS, 1 by default) has its
// size told, not held to it.
//
// usage: node tests/viewer/page_bench.mjs LONG_PAGE.html [HOURS]   (from the top of the tree, after a win32 build)
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";
import { launchBrowser, openPage } from "./browser.mjs";

const LONG_PAGE_MOST = 2331268;
const FIRST_FRAME_RATIO_MOST = 1.5;
const ROUNDS = 5;

const longPage = process.argv[2];
const hours = process.argv[3] === undefined ? 1 : Number(process.argv[3]);
if (!longPage || !fs.existsSync(longPage) || !(Number.isInteger(hours) && hours >= 1)) {
  console.error("usage: node tests/viewer/page_bench.mjs LONG_PAGE.html [HOURS]");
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

// The floor page: the long page's data element as it stands, and a script
// that decodes it with the page's own decoder and notes the time.
function floorPage(longPage, file) {
  const html = fs.readFileSync(longPage, "utf8");
  const data = html.match(/<script id="flight" type="application\/json">[\s\S]*?<\/script>/);
  if (!data) throw new Error(`${longPage}: no flight data element`);
  const csp = html.match(/<meta http-equiv="Content-Security-Policy"[^>]*>/)[0];
  const viewer = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../tools/host-emulator/viewer");
  const code = esbuild.buildSync({
    stdin: { contents: `import { decodeFlight } from "./payload.js";
      decodeFlight(document.getElementById("flight").textContent).then(({ columns }) => {
        window.floor = { firstFrameMs: performance.now(), count: columns.frame.length };
      });`, resolveDir: viewer },
    bundle: true, write: false, format: "iife", banner: { js: '"use strict";' },
  }).outputFiles[0].text;
  fs.writeFileSync(file, `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">${csp}<title>floor</title></head>` +
    `<body>\n${data[0]}\n<script>${code}</script>\n</body></html>\n`);
}

async function firstFrameOf(browser, file, floor) {
  const page = await browser.newPage();
  await page.goto(pathToUrl(file), { waitUntil: "load" });
  const ms = floor ? await page.waitForFunction(() => window.floor && window.floor.firstFrameMs).then((h) => h.jsonValue())
                   : await page.waitForFunction(() => window.orvane && window.orvane.stats().firstFrameMs).then((h) => h.jsonValue());
  await page.close();
  return ms / 1000;
}

function pathToUrl(file) {
  return new URL(`file://${path.resolve(file)}`).href;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Rounds of the page and its floor, one after the other, each in a fresh tab.
async function firstFrames(browser, longPage) {
  const floorFile = path.join(path.dirname(longPage), path.basename(longPage, ".html") + "-floor.html");
  floorPage(longPage, floorFile);
  const page = [], floor = [];
  for (let round = 0; round < ROUNDS; ++round) {
    page.push(await firstFrameOf(browser, longPage, false));
    floor.push(await firstFrameOf(browser, floorFile, true));
  }
  return { page: median(page), floor: median(floor), all: { page, floor } };
}

async function playing(page) {
  await page.select("#speed", "16");
  await page.click("#play");
  await new Promise((r) => setTimeout(r, 500));
  const probe = () => page.evaluate(() => ({ renders: window.orvane.stats().renders, renderMs: window.orvane.stats().renderMs,
    frame: window.orvane.state().frame, at: performance.now(), playing: window.orvane.state().playing }));
  const a = await probe();
  await new Promise((r) => setTimeout(r, 5000));
  const b = await probe();
  const seconds = (b.at - a.at) / 1000;
  return { fps: (b.renders - a.renders) / seconds, seconds, flightFps: (b.frame - a.frame) / seconds,
           msPerFrame: (b.renderMs - a.renderMs) / (b.renders - a.renders), playing: b.playing };
}

const browser = await launchBrowser();
try {
  const bytes = fs.statSync(longPage).size;
  const { page, problems } = await openPage(browser, longPage);
  const info = await page.evaluate(() => ({ ...window.orvane.stats(), ...window.orvane.flight }));
  console.log(`page bench: ${longPage}: ${bytes} bytes (${mb(bytes)} MB), ${info.frameCount} frames, ${info.kept} kept`);
  const first = await firstFrames(browser, longPage);
  const ratio = first.page / first.floor;
  console.log(`page bench: first frame drawn ${first.page.toFixed(2)} s after the page began to load; ` +
    `its floor (the same data decoded, nothing drawn) ${first.floor.toFixed(2)} s: ${ratio.toFixed(2)} times ` +
    `(medians of ${ROUNDS}: page ${first.all.page.map((x) => x.toFixed(2)).join(" ")}, floor ${first.all.floor.map((x) => x.toFixed(2)).join(" ")})`);
  const p = await playing(page);
  console.log(`page bench: playing at x16: ${p.fps.toFixed(1)} frames drawn a second over ${p.seconds.toFixed(1)} s ` +
    `(${p.flightFps.toFixed(0)} flight frames a second; ${p.msPerFrame.toFixed(2)} ms of script a drawn frame)`);
  if (!p.playing) failures.push("the playback stopped during the measurement");
  if (hours === 1 && bytes > LONG_PAGE_MOST) failures.push(`the long page is over ${LONG_PAGE_MOST} bytes`);
  if (ratio > FIRST_FRAME_RATIO_MOST) failures.push(`the first frame took over ${FIRST_FRAME_RATIO_MOST} times its floor`);
  if (p.fps < 30) failures.push("under 30 frames a second at x16");
  if (problems.length) failures.push(...problems);
} finally {
  await browser.close();
}
for (const f of failures) console.error(`page bench: ${f}`);
process.exit(failures.length ? 1 : 0);
