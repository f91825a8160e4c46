// Makes the README's picture of the replay page: the demo's approach at the
// frame the page opens on, as a pilot who opens it first sees it.
//
// usage: node tests/viewer/readme_screenshot.mjs [PAGE.html] [OUT.png]
//        (defaults: build/demo/approach.html, docs/replay-page.png; run make demo first)
import fs from "node:fs";
import { launchBrowser, openPage, goTo } from "./browser.mjs";

const [file = "build/demo/approach.html", out = "docs/replay-page.png"] = process.argv.slice(2);
if (!fs.existsSync(file)) {
  console.error(`readme screenshot: ${file}: no such page (make demo writes it)`);
  process.exit(1);
}
const browser = await launchBrowser();
try {
  const { page, problems } = await openPage(browser, file);
  const frame = await page.evaluate(() => window.orvane.opening);
  await goTo(page, frame);
  await page.screenshot({ path: out, fullPage: true });
  if (problems.length) throw new Error(problems.join("\n"));
  console.log(`readme screenshot: ${out}, frame ${frame} of ${file}`);
} finally {
  await browser.close();
}
