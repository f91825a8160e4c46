// The logbook page with 5,000 rows in Debian's Chromium: the time from
// opening to the rows drawn, and a sort's time until its frame is drawn
// (median of five), for tests/logbook/logbook_bench.py.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, openFile, writePage } from "./page_browser.mjs";

const ROWS = 5000;
const rows = Array.from({ length: ROWS }, (_, i) => ({
  log: `logs/flight-${i}.igc`, folder: `flights/f${i}`, page: `flights/f${i}/flight.html`, outcome: "passed",
  verdict: "PASS", reason: null, when: "2024-05-01T10:00:00Z", logger: "igc", seconds: (i * 7919) % 36000,
  from: "take-off", to: "landing", reference: "geoid", skipped: false,
  thumbnail: Array.from({ length: 49 }, (_, j) => [j * 2, (j * 37 + i) % 100]),
}));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "logbook-bench-"));
const file = path.join(dir, "index.html");
writePage(file, rows);
const browser = await launchBrowser();
try {
  const start = Date.now();
  const page = await openFile(browser, file);
  const opened = Date.now() - start;
  const sorts = [];
  for (let i = 0; i < 5; i++) {
    sorts.push(await page.evaluate(async () => {
      const t = performance.now();
      document.querySelector("th[data-key=seconds]").click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      return performance.now() - t;
    }));
  }
  sorts.sort((a, b) => a - b);
  console.log(`logbook page, ${ROWS} rows (${(fs.statSync(file).size / 1e6).toFixed(1)} MB): opened and drawn in ` +
    `${opened} ms; a sort drawn in ${sorts[2].toFixed(0)} ms (median of 5)`);
} finally {
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
