// Every bundled scenario's replay page: small, loads from disk with no
// console error and no request for anything outside itself, and every
// control moves the frame, with the readout following.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { launchBrowser, openPage, goTo, pagePath, sharedPages, screenshotOf, readPng } from "./browser.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });
// Each control test has a page of its own, as it opens; the tests after it
// read what no control changes, on the same page.
const pageOf = sharedPages(() => browser);

const frameOf = (page) => page.evaluate(() => window.orvane.state().frame);
const readoutFrame = (page) => page.$eval("#r-frame", (e) => e.textContent);
const painted = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function expectFrame(page, frame, what) {
  await painted(page);
  assert.equal(await frameOf(page), frame, what);
  const count = await page.evaluate(() => window.orvane.flight.frameCount);
  assert.match(await readoutFrame(page), new RegExp(`^${frame} of ${count}`), `${what}: the readout`);
}

for (const name of ["approach", "circuit", "replay", "igc-circuit"]) {
  test(`${name}: the page is under 1 MB, loads cleanly, and every control works`, async () => {
    const file = pagePath(name);
    assert.ok(fs.statSync(file).size < 1024 * 1024, `${file} is ${fs.statSync(file).size} bytes`);
    const { page, problems } = await pageOf.fresh(name);
    const count = await page.evaluate(() => window.orvane.flight.frameCount);
    await expectFrame(page, await page.evaluate(() => window.orvane.opening), "on opening");
    await page.keyboard.press("Home");
    await expectFrame(page, 0, "Home at the start");

    // Play advances, pause stops; the readout follows.
    await page.click("#play");
    await page.waitForFunction(() => window.orvane.state().frame > 3);
    await page.click("#play");
    const paused = await frameOf(page);
    await new Promise((r) => setTimeout(r, 200));
    await expectFrame(page, paused, "paused");
    assert.ok(paused > 3);

    // The arrow keys step one frame; Home and End go to the ends.
    await page.keyboard.press("ArrowRight");
    await expectFrame(page, paused + 1, "right arrow");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await expectFrame(page, paused - 1, "left arrow twice");
    await page.keyboard.press("End");
    await expectFrame(page, count - 1, "End");
    await page.keyboard.press("Home");
    await expectFrame(page, 0, "Home");
    await page.click("#step-forward");
    await expectFrame(page, 1, "the step button");
    await page.click("#to-end");
    await expectFrame(page, count - 1, "the end button");
    await page.click("#to-start");
    await expectFrame(page, 0, "the start button");

    // Space plays and pauses; at x16 the frame runs sixteen times as fast.
    // Measured by the browser's own frame stamps, not a clock of the test's:
    // from one drawn frame to another two later, the position moves by
    // sixteen times the flight's rate times the time between their stamps,
    // however few frames a loaded machine draws.
    await page.select("#speed", "16");
    assert.equal(await page.evaluate(() => window.orvane.state().speed), 16);
    await page.keyboard.press("Space");
    // Once it has moved, the page draws and moves on every frame.
    await page.waitForFunction(() => window.orvane.state().position > 0);
    const [first, , last] = await page.evaluate(() => new Promise((resolve) => {
      const seen = [];
      // Read after the page's own callback of the same frame: a frame's
      // callbacks run in the order they were asked for, and the page asks
      // for its next while it draws, before this one asks for its own. (A
      // task queued from here could run a frame late on a busy machine.)
      const look = (stamp) => {
        seen.push({ stamp, ...window.orvane.state() });
        if (seen.length < 3) requestAnimationFrame(look); else resolve(seen);
      };
      requestAnimationFrame(look);
    }));
    await page.waitForFunction(() => window.orvane.state().frame > 200 || !window.orvane.state().playing);
    await page.keyboard.press("Space");
    assert.equal(await page.evaluate(() => window.orvane.state().playing), false, "space pauses");
    const rate = await page.evaluate(() => window.orvane.flight.rate);
    assert.ok(first.playing && last.playing && last.stamp > first.stamp, "x16: playing through three frames");
    const expected = (last.stamp - first.stamp) / 1000 * rate * 16;
    assert.ok(Math.abs(last.position - first.position - expected) <= 1e-9 * expected,
      `x16: ${last.position - first.position} frames in ${last.stamp - first.stamp} ms, not ${expected}`);
    await page.select("#speed", "0.25");
    assert.equal(await page.evaluate(() => window.orvane.state().speed), 0.25);

    // Scrubbing: drag along the timeline; the frame follows the pointer.
    const box = await page.$eval("#aim-plot .u-over", (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
    await page.mouse.move(box.x + box.w * 0.2, box.y + box.h / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.w * 0.5, box.y + box.h / 2, { steps: 5 });
    await painted(page);
    const midway = await frameOf(page);
    assert.ok(Math.abs(midway - count * 0.5) <= count * 0.01 + 1, `dragged to the middle, at frame ${midway} of ${count}`);
    await page.mouse.move(box.x + box.w * 0.75, box.y + box.h / 2, { steps: 5 });
    await page.mouse.up();
    await painted(page);
    const later = await frameOf(page);
    assert.ok(Math.abs(later - count * 0.75) <= count * 0.01 + 1, `dragged on, at frame ${later} of ${count}`);
    await expectFrame(page, later, "after the drag");
    // And the slider.
    await page.$eval("#scrub", (e, f) => { e.value = String(f); e.dispatchEvent(new Event("input")); }, Math.floor(count / 3));
    await expectFrame(page, Math.floor(count / 3), "the slider");

    // A key event's row goes to its frame; the field of view can change and is shown.
    const firstKey = await page.$("#key-list tbody tr");
    if (firstKey) {
      const keyFrame = await page.evaluate(() => window.orvane.flight.keyFrames[0]);
      await firstKey.click();
      await expectFrame(page, keyFrame, "the first key's row");
      const status = await page.$eval("#r-status", (e) => e.textContent);
      assert.match(status, /^zoom : -?\d+\.\d\d - pos : (up|do)$/);
    }
    await page.select("#fov", "60");
    await painted(page);
    assert.equal((await goTo(page, 10)).fov, 60);
    assert.match(await page.$eval("#fov-note", (e) => e.textContent), /^60° vertical$/);

    assert.deepEqual(problems, []);
  });
}

// The moment the address names: its time, and the frame at that time.
const momentIn = (page) => page.evaluate(() => {
  const t = Number(/^#t=(.*)$/.exec(location.hash)[1]);
  return { t, text: location.hash.slice(3), frame: Math.round((t - window.orvane.flight.start) * window.orvane.flight.rate) };
});

test("approach: an address #t= opens at that moment, the address follows the frame, and the address can move it", async () => {
  const { page, problems } = await openPage(browser, pagePath("approach"), "#t=104.3");
  const { start, rate, frameCount } = await page.evaluate(() => window.orvane.flight);
  const at = Math.round((104.3 - start) * rate);
  await expectFrame(page, at, "opened at #t=104.3");
  assert.equal((await page.evaluate(() => window.orvane.drawn())).sample.frame, at, "the camera view drawn there");
  assert.equal(await page.$eval("#r-time", (e) => e.textContent), `${(start + at / rate).toFixed(3)} s`);
  // Stepping and going to a frame: the address names it, with the fewest
  // decimals that do (a thirtieth of a second: three at most).
  // The address is rewritten a few times a second at most, and always
  // names the frame shown last.
  const named = (frame) => page.waitForFunction((f) =>
    Math.round((Number(location.hash.slice(3)) - window.orvane.flight.start) * window.orvane.flight.rate) === f, {}, frame);
  for (const frame of [at + 1, 1000, 0, frameCount - 1]) {
    await goTo(page, frame);
    await named(frame);
    const moment = await momentIn(page);
    assert.equal(moment.frame, frame, `frame ${frame}: the address says ${moment.text}`);
    assert.ok(!/\.\d{4}/.test(moment.text), `frame ${frame}: ${moment.text}`);
  }
  // Playing: the address moves on with the frame, and names where it stopped.
  await goTo(page, 0);
  await page.select("#speed", "16");
  await page.keyboard.press("Space");
  await page.waitForFunction(() => Number(location.hash.slice(3)) > 10);
  await page.keyboard.press("Space");
  await painted(page);
  await named(await frameOf(page));
  // A moment typed into the address.
  await page.evaluate(() => { location.hash = "#t=20"; });
  await page.waitForFunction((f) => window.orvane.state().frame === f, {}, Math.round((20 - start) * rate));
  await page.close();
  assert.deepEqual(problems, []);
});

// The timeline as the page opens, untouched: no frame asked for, no key,
// only the page's own readiness and the frame painted after it. Where the
// strips should lie is read from uPlot's plotting area, not from the
// timeline's own layout.
test("approach: the timeline is drawn as the page opens, its strips, their names and the current frame's mark", async () => {
  const { page, problems } = await pageOf.fresh("approach");
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  const box = await page.evaluate(() => {
    const strips = document.getElementById("timeline-strips").getBoundingClientRect();
    const over = document.querySelector("#aim-plot .u-over").getBoundingClientRect();
    return { x: strips.left, y: strips.top, width: strips.width, height: strips.height,
             plotLeft: over.left - strips.left, plotWidth: over.width };
  });
  const image = readPng(await screenshotOf(page, box));
  const { opening, flight: { frameCount, stretches } } = await page.evaluate(() => ({ opening: window.orvane.opening, flight: window.orvane.flight }));
  const [top, h] = (await page.evaluate(() => window.orvane.timelineLayout())).rows.placement;
  const xOf = (frame) => box.plotLeft + frame / frameCount * box.plotWidth;
  const rgbAt = (x, y) => { const i = 4 * (y * image.width + Math.floor(x)); return [image.data[i], image.data[i + 1], image.data[i + 2]]; };
  const markX = xOf(opening + 0.5);

  // A frame of the longest near and of the longest far stretch, away from
  // the mark, in the strip's top line, above its label's letters.
  for (const [name, colour] of [["near", [0x3f, 0x8f, 0x4f]], ["far", [0x6b, 0x78, 0x94]]]) {
    const [a, b] = stretches[name].reduce((m, s) => (s[1] - s[0] > m[1] - m[0] ? s : m), [0, 0]);
    const x = [0.25, 0.5, 0.75].map((q) => xOf(a + q * (b - a))).reduce((m, x) => (Math.abs(x - markX) > Math.abs(m - markX) ? x : m));
    assert.ok(b > a && Math.abs(x - markX) > 8, `approach: a ${name} stretch away from the mark (${a}-${b}, mark at ${markX})`);
    assert.deepEqual(rgbAt(x, top + 1), colour, `the placement strip at x ${x.toFixed(1)}, a ${name} frame of ${a}-${b}`);
  }
  // The row's name, left of the plot.
  let named = 0;
  for (let y = top; y < top + h; ++y)
    for (let x = Math.max(0, box.plotLeft - 60); x < box.plotLeft - 3; ++x) if (Math.max(...rgbAt(x, y)) < 140) ++named;
  assert.ok(named > 10, `the placement row's name: ${named} dark pixels`);
  // The mark's head, a black triangle at the top, stands at the opening frame.
  const dark = [];
  for (let x = 0; x < image.width; ++x) if (Math.max(...rgbAt(x, 1)) < 40) dark.push(x + 0.5);
  assert.ok(dark.length >= 3 && dark.every((x) => Math.abs(x - markX) < 5),
    `the current frame's mark at x ${markX.toFixed(1)} (frame ${opening}), its dark pixels at ${dark}`);
  assert.ok(Math.abs(dark.reduce((s, x) => s + x, 0) / dark.length - markX) < 1, `the mark's centre, at ${dark}`);
  assert.deepEqual(problems, []);
});

test("approach: keys go to the next and previous event, loop, fill the screen and change the speed, listed in one line", async () => {
  const { page, problems } = await pageOf.fresh("approach");
  const { frameCount, keyFrames, stretches } = await page.evaluate(() => window.orvane.flight);
  // The events from the flight's stretches: each key, each change of
  // placement or of the nearest site, each first frame failing a check.
  const events = new Set(keyFrames);
  for (const name of ["near", "far"])
    for (const [a, b] of stretches[name]) for (const f of [a, b]) if (f > 0 && f < frameCount) events.add(f);
  for (const [f] of stretches.sites.slice(1)) events.add(f);
  for (const [f] of stretches.failed) events.add(f);
  const expected = [...events].sort((a, b) => a - b);
  assert.ok(expected.length >= 5, `events ${expected}`);
  await page.keyboard.press("Home");
  const seen = [];
  for (let i = 0; i <= expected.length; ++i) {
    await page.keyboard.press("n");
    await painted(page);
    seen.push(await frameOf(page));
  }
  assert.deepEqual(seen, [...expected, expected[expected.length - 1]], "N through every event, then no further");
  for (const back of [...expected].reverse().slice(1, 4)) {
    await page.keyboard.press("p");
    await expectFrame(page, back, "P, the event before");
  }
  // + and - step through the speeds, and stop at their ends.
  const speeds = [];
  for (const key of ["+", "+", "-", "-", "-", "-", "-", "-"]) {
    await page.keyboard.press(key);
    speeds.push(await page.evaluate(() => window.orvane.state().speed));
  }
  assert.deepEqual(speeds, [2, 4, 2, 1, 0.5, 0.25, 0.25, 0.25]);
  assert.equal(await page.$eval("#speed", (e) => e.value), "0.25", "the list shows the speed");
  // L loops: from the end, playing goes on from the first frame.
  await page.select("#speed", "16");
  await page.keyboard.press("l");
  assert.equal(await page.$eval("#loop", (e) => e.checked), true);
  await goTo(page, frameCount - 3);
  await page.keyboard.press("Space");
  await page.waitForFunction((n) => window.orvane.state().frame < n / 2, {}, frameCount);
  assert.equal(await page.evaluate(() => window.orvane.state().playing), true, "still playing, from the start");
  await page.keyboard.press("l");
  await page.waitForFunction((n) => !window.orvane.state().playing, {}, frameCount);
  assert.equal(await frameOf(page), frameCount - 1, "without the loop, playing stops at the end");
  // F: the camera view fills the screen, and leaves it.
  await page.keyboard.press("f");
  await page.waitForFunction(() => document.fullscreenElement !== null);
  assert.equal(await page.evaluate(() => document.fullscreenElement.id), "camera-pane");
  await page.keyboard.press("f");
  await page.waitForFunction(() => document.fullscreenElement === null);
  const line = await page.$eval("#key-line", (e) => e.textContent);
  for (const key of ["space", "Home", "End", "N P next/previous event", "L loop", "F fullscreen", "+ \u2212 speed"])
    assert.ok(line.includes(key), `the keys' line: ${line}`);
  const lines = await page.$eval("#key-line", (e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight)));
  assert.equal(lines, 1, "the keys on one line");
  assert.deepEqual(problems, []);
});

test("names holding markup, quotes and 8-bit bytes arrive as the text they are", async () => {
  const { page, problems } = await pageOf("awkward_names");
  const seen = await page.evaluate(() => ({ sites: window.orvane.flight.sites, broken: window.broken,
    heading: document.getElementById("title").textContent, scripts: document.scripts.length }));
  assert.deepEqual(seen.sites, ['</script><script>window.broken = 1</script> "Field" & \\ Caf\u00e9 Br\u00f8nd',
                                "<!-- North --> &amp;"]);
  assert.equal(seen.heading, "</title><script>document.title = 'broken'</script>");
  assert.equal(seen.broken, undefined);
  // Its data, its code, its plotting library's text, and that library run
  // from it once the first frame is drawn; no more.
  assert.equal(seen.scripts, 4, "the page's own scripts, no more");
  // Keypad 7 at t = 5 s shows the name as the host's text.
  const drawn = await goTo(page, 160);
  assert.ok(drawn.labels.includes(`text:10:${seen.sites[0]}`), `labels drawn: ${drawn.labels}`);
  assert.deepEqual(problems, []);
});

test("replay: a thinned page says so, and a frame it left out is interpolated between its neighbours", async () => {
  const { page, problems } = await pageOf("replay");
  const note = await page.$eval("#thinning", (e) => (e.hidden ? "" : e.textContent));
  const { kept, frameCount } = await page.evaluate(() => window.orvane.flight);
  assert.ok(kept < frameCount, `${kept} of ${frameCount} kept`);
  assert.match(note, new RegExp(`^Thinned .*: ${kept} of ${frameCount} frames kept`));

  const frames = await page.evaluate(() => window.orvane.keptFrames());
  const gap = frames.findIndex((f, i) => i > 0 && f - frames[i - 1] === 2 && f > 3000);
  const [before, missing, next] = [frames[gap - 1], frames[gap - 1] + 1, frames[gap]];
  const [a, m, b] = await page.evaluate((fs) => fs.map((f) => window.orvane.sample(f)), [before, missing, next]);
  assert.ok(a.exact && b.exact && !m.exact);
  for (let i = 0; i < 3; ++i) {
    assert.ok(Math.abs(m.aircraft[i] - (a.aircraft[i] + b.aircraft[i]) / 2) < 1e-3, `aircraft coordinate ${i}`);
    assert.ok(Math.abs(m.camera[i] - (a.camera[i] + b.camera[i]) / 2) < 1e-3, `camera coordinate ${i}`);
  }
  const drawn = await goTo(page, missing);
  assert.match(drawn.readout.frame, new RegExp(`^${missing} of ${frameCount} \\(interpolated\\)$`));
  assert.match((await goTo(page, next)).readout.frame, new RegExp(`^${next} of ${frameCount}$`));
  assert.deepEqual(problems, []);
});

test("approach: a page of every frame says nothing of thinning", async () => {
  const { page, problems } = await pageOf("approach");
  const { kept, frameCount } = await page.evaluate(() => window.orvane.flight);
  assert.equal(kept, frameCount);
  assert.equal(await page.$eval("#thinning", (e) => e.hidden), true);
  assert.deepEqual(problems, []);
});
