// opening_screenshot.mjs PAGE.html OUT.png: the whole replay page as it
// opens (on the frame it picks to open on), drawn in headless Chromium, as
// a PNG: what make view leaves where there is no desktop to show the page on.
// Written beside its place and renamed into it; prints the frame it shows.
import fs from "node:fs";
import path from "node:path";
import { launchChromium, openReplayPage } from "./headless_chromium.mjs";

// The window the README's picture is taken in.
const WINDOW = { width: 1320, height: 1000, deviceScaleFactor: 1 };

const [file, out] = process.argv.slice(2);
if (!file || !out) {
  console.error("usage: opening_screenshot.mjs PAGE.html OUT.png");
  process.exit(1);
}
const part = path.join(path.dirname(path.resolve(out)), `.${path.basename(out)}.${process.pid}.part`);
let browser;
try {
  browser = await launchChromium(WINDOW);
  const page = await openReplayPage(browser, file);
  // The page as a newcomer sees it a moment after it opened, untouched: once
  // every pane is in, the frame painted next.
  const { frame, count } = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() =>
    resolve({ frame: window.orvane.state().frame, count: window.orvane.flight.frameCount }))));
  await page.screenshot({ path: part, fullPage: true, type: "png" });
  fs.renameSync(part, out);
  console.log(`frame ${frame} of ${count}`);
} catch (e) {
  fs.rmSync(part, { force: true });
  console.error(`${file}: no screenshot: ${e.message}`);
  process.exitCode = 1;
} finally {
  await browser?.close();
}
