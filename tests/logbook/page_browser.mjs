// Debian's Chromium for the logbook page's test, as the replay page's
// suites start it, with any error the page reports failing the open.
import path from "node:path";
import { pathToFileURL } from "node:url";
export { launchBrowser } from "../viewer/browser.mjs";

export async function openFile(browser, file) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: "load" });
  if (errors.length) throw new Error(`the page reported: ${errors.join("; ")}`);
  return page;
}
