// tools/render-video as its users run it, on the approach's page: the
// video's frames and duration read back by ffprobe, one of its frames
// against a screenshot of the page at that moment, its progress, and bad
// input and an interrupted run, which leave no video behind.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage, goTo, screenshotOf, readPng, pagePath, ARTEFACTS } from "./browser.mjs";
import { fitCameraView } from "../../tools/page_capture/headless_chromium.mjs";

const TOOL = fileURLToPath(new URL("../../tools/render-video", import.meta.url));
const PAGE = pagePath("approach");
// Each test's videos go to a folder of its own among the artefacts, made
// anew by each run.
const folders = path.join(ARTEFACTS, "video");
before(() => fs.rmSync(folders, { recursive: true, force: true }));
const folderFor = (name) => {
  const folder = path.join(folders, name);
  fs.mkdirSync(folder, { recursive: true });
  return folder;
};

// Runs the tool; answers its status, its output, and the files in `work`
// once it ended. `whileRunning(child, stderrSoFar)` is called on each piece
// of its standard error, and every 10 ms.
function renderVideo(work, args, whileRunning = null) {
  return new Promise((resolve) => {
    const child = spawn(TOOL, args, { stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "", stderr = "";
    const poll = whileRunning && setInterval(() => whileRunning(child, stderr), 10);
    child.stdout.on("data", (d) => { stdout += d; });
    child.stderr.on("data", (d) => { stderr += d; if (whileRunning) whileRunning(child, stderr); });
    child.on("exit", (status, signal) => {
      clearInterval(poll);
      resolve({ status, signal, stdout, stderr, files: fs.readdirSync(work) });
    });
  });
}

// The processes a process started (its browser, its ffmpeg).
function childrenOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
  } catch {
    return [];
  }
}

function probe(file) {
  const json = execFileSync("ffprobe", ["-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
    "stream=codec_name,width,height,pix_fmt,nb_read_frames,duration,r_frame_rate", "-of", "json", file]);
  return JSON.parse(json).streams[0];
}

// The video's frame `n` as RGB bytes, decoded by ffmpeg as a player does:
// BT.709, limited range, as tagged.
function videoFrame(file, n) {
  return execFileSync("ffmpeg", ["-v", "error", "-i", file, "-vf",
    `select=eq(n\\,${n}),scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int`, "-frames:v", "1",
    "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 64 << 20 });
}

// Pixels of a screenshot (RGBA) that differ from the video's (RGB) by more
// than `by` in any channel, and the mean of video minus screenshot in each
// channel: the encoding's noise averages out, a wrong colour matrix or
// range shifts a channel by 4 or more.
function difference(image, rgb, by = 64) {
  let differing = 0;
  const bias = [0, 0, 0], n = image.width * image.height;
  for (let p = 0; p < n; ++p) {
    let most = 0;
    for (let c = 0; c < 3; ++c) {
      const d = rgb[3 * p + c] - image.data[4 * p + c];
      bias[c] += d / n;
      most = Math.max(most, Math.abs(d));
    }
    if (most > by) ++differing;
  }
  return { differing, bias: bias.map((b) => Math.round(b * 100) / 100) };
}

test("a second of the approach at 640x360: its 30 frames and 1 s read back, and the frame at which keypad 4's status line appears is the page's", async () => {
  // Keypad 4 at t = 20 (frame 600) brings the status line "zoom : 0.10 - pos : do":
  // the video from 19.5 s shows it from its 16th frame on, not in its 15th.
  const work = folderFor("second");
  const out = path.join(work, "approach.mp4");
  const run = await renderVideo(work, [PAGE, "--out", out, "--from", "19.5", "--to", "20.5", "--size", "640x360"]);
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, /^video: .*approach\.mp4, 30 frames at 30 a second \(1\.000 s, t = 19\.5 to 20\.5\), 640x360\n$/);
  // Its progress, in a log: a line at each tenth.
  assert.deepEqual(run.stderr.trim().split("\n").map((l) => l.replace(/, .*/, "")),
    Array.from({ length: 10 }, (_, k) => `render-video: ${10 * (k + 1)}%`));
  assert.deepEqual(run.files, ["approach.mp4"], "nothing left beside the video");
  const stream = probe(out);
  assert.deepEqual({ ...stream, duration: Number(stream.duration) },
    { codec_name: "h264", width: 640, height: 360, pix_fmt: "yuv420p", r_frame_rate: "30/1", nb_read_frames: "30", duration: 1 });

  const browser = await launchBrowser();
  try {
    const { page, problems } = await openPage(browser, PAGE);
    await fitCameraView(page, { width: 640, height: 360 });
    const shot = async (frame) => {
      const drawn = await goTo(page, frame);
      assert.equal(drawn.frame, frame);
      const png = await screenshotOf(page, { x: 0, y: 0, width: 640, height: 360 });
      fs.writeFileSync(path.join(ARTEFACTS, `video-page-${frame}.png`), png);
      return readPng(png);
    };
    const before = await shot(599), at = await shot(600);
    const fifteenth = videoFrame(out, 14), sixteenth = videoFrame(out, 15);
    const same = [difference(before, fifteenth), difference(at, sixteenth)];
    const crossed = [difference(at, fifteenth), difference(before, sixteenth)];
    for (const d of same) {
      assert.ok(d.bias.every((b) => Math.abs(b) < 2), `the video's colours are the page's: ${JSON.stringify(same)}`);
      assert.ok(d.differing < 100, `the video's frame is the page's, but for its encoding: ${JSON.stringify(same)}`);
    }
    // The status line's letters are what tells the two frames apart.
    for (const d of crossed) assert.ok(d.differing > 300, `the frame before and the frame at the key: ${JSON.stringify(crossed)}`);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});

// Bad input: a message naming what is wrong, exit status 1, and no video.
const cases = [
  ["no page", ["--out", "v.mp4"], /no page given/],
  ["no --out", [PAGE], /no --out VIDEO\.mp4 given/],
  ["an option it does not know", [PAGE, "--out", "v.mp4", "--fps", "60"], /Unknown option '--fps'/],
  ["a page that is not there", ["no-such.html", "--out", "v.mp4"], /no-such\.html: cannot read: no such file/],
  ["a file that is not a replay page", [fileURLToPath(import.meta.url), "--out", "v.mp4"], /render_video\.test\.mjs: not a replay page/],
  ["a page whose flight is cut short", ["cut-short.html", "--out", "v.mp4"], /cut-short\.html: not a replay page that can be shown: its flight's data is not JSON/],
  ["an odd size", [PAGE, "--out", "v.mp4", "--size", "641x360"], /--size 641x360: both sides must be even/],
  ["a size that is no size", [PAGE, "--out", "v.mp4", "--size", "720p"], /--size '720p' is not WIDTHxHEIGHT/],
  ["a time that is no time", [PAGE, "--out", "v.mp4", "--from", "1:30"], /--from '1:30' is not a time in seconds/],
  ["a folder for the video that is not there", [PAGE, "--out", "no-folder/v.mp4"], /no-folder\/v\.mp4: no folder .* to write it in/],
  ["a span past the flight's end", [PAGE, "--out", "v.mp4", "--from", "140", "--to", "151"],
    /approach\.html: --to 151 is outside the flight: the flight runs from 0 to 150 s/],
  ["a span that ends before it starts", [PAGE, "--out", "v.mp4", "--from", "20", "--to", "10"],
    /approach\.html: --to 10 is not after --from 20/],
];
test("bad input: each says what is wrong, ends with exit status 1 and leaves no video nor any part of one", async () => {
  const work = folderFor("bad");
  const pages = folderFor("bad-pages");
  fs.writeFileSync(path.join(pages, "cut-short.html"), '<script id="flight" type="application/json">{"rate": 30, "start": </script>');
  for (const [what, args, message] of cases) {
    const run = await renderVideo(work, args.map((a) => (/\.mp4$/.test(a) ? path.join(work, a) : /^cut-short/.test(a) ? path.join(pages, a) : a)));
    assert.equal(run.status, 1, `${what}: ${run.stderr}`);
    assert.match(run.stderr, new RegExp(`^render-video: .*${message.source}`), what);
    assert.deepEqual(run.files, [], `${what}: files left`);
  }
});

test("bad input: a page whose flight cannot be read is named, and no video is left", async () => {
  const work = folderFor("broken");
  const broken = path.join(work, "broken.html");
  fs.writeFileSync(broken, fs.readFileSync(PAGE, "utf8").replace(/"deflated":"[A-Za-z0-9+/]{40}/, '"deflated":"AAAA'));
  const run = await renderVideo(work, [broken, "--out", path.join(work, "broken.mp4")]);
  assert.equal(run.status, 1, run.stderr);
  assert.match(run.stderr, /^render-video: .*broken\.html: not a replay page that can be shown: /);
  assert.deepEqual(run.files, ["broken.html"], "files left");
});

test("interrupted while its browser starts, or while it renders: exit status 130, and no video nor any part of one", async () => {
  const work = folderFor("cut");
  const moments = [
    // What the signal waits for: a stop before the browser is handed over
    // has no browser to close, and the browser is left to the way out.
    ["its browser started", (child) => childrenOf(child.pid).length > 0],
    ["a tenth rendered", (child, stderr) => /10%/.test(stderr)],
  ];
  for (const [moment, ready] of moments) {
    let sent = false;
    const run = await renderVideo(work, [PAGE, "--out", path.join(work, "cut.mp4"), "--to", "30", "--size", "320x180"], (child, stderr) => {
      if (!sent && ready(child, stderr)) { sent = true; child.kill("SIGINT"); }
    });
    assert.ok(sent, `${moment}: the moment came`);
    assert.equal(run.status, 130, `${moment}: ${run.stderr}`);
    assert.match(run.stderr, /render-video: stopped by SIGINT; no .*cut\.mp4 written\n$/, moment);
    assert.deepEqual(run.files, [], `${moment}: files left`);
  }
});
