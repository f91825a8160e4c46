// The logbook's page in Debian's Chromium: its rows drawn from its data,
// sorted by a column and back, rows without a value last both ways, and a
// log's name shown as text whatever it holds.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openFile, writePage } from "./page_browser.mjs";

// Enough rows that a sort must move many; how 5,000 draw and sort is the benchmark's (page_bench.mjs).
const ROWS = 700;
const HOSTILE = "<img src=x onerror=window.injected=1>.igc";

// Every 7th flight could not be read and has no length; the rest are of
// lengths that a sort must put in order.
function book() {
  return Array.from({ length: ROWS }, (_, i) => ({
    log: i === 3 ? HOSTILE : `logs/flight-${i}.igc`, folder: `flights/f${i}`,
    page: i % 7 ? `flights/f${i}/flight.html` : null, outcome: i % 7 ? "passed" : "unread",
    verdict: i % 7 ? "PASS" : "not read", reason: i % 7 ? null : "not an IGC file",
    when: `2024-05-${String(1 + (i % 28)).padStart(2, "0")}T10:00:00Z`, logger: "igc",
    seconds: i % 7 ? (i * 7919) % 36000 : null, from: "take-off", to: "landing", reference: "geoid",
    thumbnail: [[0, 0], [100, 100]], skipped: false,
  }));
}

let browser, page, dir;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "logbook-page-"));
  const file = path.join(dir, "index.html");
  writePage(file, book());
  browser = await launchBrowser();
  page = await openFile(browser, file);
});

after(async () => {
  await browser?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

const lengths = () => page.$$eval("#book tbody tr", (trs) => trs.map((tr) => tr.cells[2].textContent));
const logs = () => page.$$eval("#book tbody tr", (trs) => trs.map((tr) => tr.cells[8].title));

function seconds(text) {
  if (text === "") return null;
  const m = text.match(/^(?:(\d+) h (\d+) min|(\d+) min (\d+) s)$/);
  assert.ok(m, `a length of ${JSON.stringify(text)}`);
  return m[1] ? m[1] * 3600 + m[2] * 60 : m[3] * 60 + Number(m[4]);
}

test("every row is drawn, in the order of the data", async () => {
  const shown = await logs();
  assert.equal(shown.length, ROWS);
  assert.deepEqual(shown.slice(0, 3), ["logs/flight-0.igc", "logs/flight-1.igc", "logs/flight-2.igc"]);
});

test("a column sorts up, then down, with rows without a value last both ways", async () => {
  const unread = book().filter((r) => r.seconds == null).length;
  for (const direction of [1, -1]) {
    await page.click("th[data-key=seconds]");
    const shown = (await lengths()).map(seconds);
    assert.equal(shown.length, ROWS);
    const known = shown.slice(0, ROWS - unread);
    assert.ok(known.every((s) => s !== null), "rows without a length come last");
    assert.ok(shown.slice(ROWS - unread).every((s) => s === null));
    // Lengths are shown to the minute past an hour: sorted as shown, or the sort is wrong.
    known.forEach((s, i) => i === 0 || assert.ok(direction * (s - known[i - 1]) >= 0, `row ${i}: ${known[i - 1]} then ${s}`));
    assert.equal(await page.$eval("th[data-key=seconds]", (th) => th.getAttribute("aria-sort")),
      direction > 0 ? "ascending" : "descending");
  }
});

test("a log's name is text, not markup", async () => {
  assert.ok((await logs()).includes(HOSTILE));
  assert.equal(await page.evaluate(() => window.injected), undefined);
  assert.equal(await page.$$eval("#book img", (imgs) => imgs.length), 0);
});
