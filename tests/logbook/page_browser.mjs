// Debian's Chromium for the logbook page's test and benchmark, as the
// replay page's suites start it, with any error the page reports failing
// the open; and the page itself, written by the logbook's own code.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
export { launchBrowser } from "../viewer/browser.mjs";

const TOOLS = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "tools");

// Writes `file`, the logbook page of `rows` (the page's row records).
export function writePage(file, rows) {
  const script = "import json, sys\nfrom pilot_logbook import book_page, rows\n" +
    "book = json.load(sys.stdin)\nsys.stdout.write(book_page.page(book, rows.counts(book)))\n";
  fs.writeFileSync(file, execFileSync("/usr/bin/python3", ["-c", script],
    { input: JSON.stringify(rows), cwd: TOOLS, env: { ...process.env, PYTHONPATH: TOOLS }, maxBuffer: 1 << 27 }));
}

export async function openFile(browser, file) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: "load" });
  if (errors.length) throw new Error(`the page reported: ${errors.join("; ")}`);
  return page;
}
