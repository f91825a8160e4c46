// one_browser.mjs PATTERN SUITE [PATTERN SUITE ...]: browser suites side by
// side, each as `node --test --test-name-pattern=PATTERN SUITE` would run it,
// all against one browser started here (launchBrowser in browser.mjs takes it
// from VIEWER_BROWSER, each suite in a window of its own), so that a few
// cores start one browser, not one a suite. Each suite's output passes
// through; the exit status is 1 when any suite failed. The browser is closed
// at the end whatever happened.
import { spawn } from "node:child_process";
import { launchBrowser } from "./browser.mjs";

const given = process.argv.slice(2);
if (given.length === 0 || given.length % 2 !== 0) {
  console.error("usage: one_browser.mjs PATTERN SUITE [PATTERN SUITE ...]");
  process.exit(2);
}
// Not spawnSync: this process's own connection must go on answering the
// browser, which holds each new page until every client has seen it.
const browser = await launchBrowser();
const failed = [];
try {
  const env = { ...process.env, VIEWER_BROWSER: browser.wsEndpoint() };
  const runs = [];
  for (let i = 0; i < given.length; i += 2) {
    const [pattern, suite] = given.slice(i, i + 2);
    const child = spawn(process.execPath, ["--test", `--test-name-pattern=${pattern}`, suite], { env, stdio: "inherit" });
    runs.push(new Promise((resolve) => {
      child.on("error", (error) => resolve(String(error)));
      child.on("exit", (status, signal) => resolve(status === 0 ? null : signal || `exit status ${status}`));
    }).then((ended) => { if (ended) failed.push(`${suite} (${ended})`); }));
  }
  await Promise.all(runs);
} finally {
  await browser.close();
}
if (failed.length) {
  console.error(`one_browser.mjs: failed: ${failed.join(", ")}`);
  process.exit(1);
}
