// render_video_bench.mjs PAGE.html WORK: how long tools/render-video takes
// over a whole page, beside its floor: ffmpeg encoding the very same frames,
// with the same settings, from PNG files already on disk. The ratio is what
// drawing the frames in the browser and taking them out of it costs beyond
// the encoding that any video of them needs. Both are wall clock, with the
// CPU time of the run and its children; the frame counts read back by
// ffprobe must agree.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, openReplayPage, fitCameraView } from "../../tools/page_capture/headless_chromium.mjs";
import { framePlan, parseSize, DEFAULT_SIZE } from "../../tools/page_capture/video_plan.mjs";
import { eachViewImage, IMAGE } from "../../tools/page_capture/view_frames.mjs";
import { encodingArguments } from "../../tools/page_capture/ffmpeg_encoder.mjs";

const TOOL = fileURLToPath(new URL("../../tools/render-video", import.meta.url));
const [file, work] = process.argv.slice(2);
if (!file || !work || !fs.existsSync(file)) {
  console.error("usage: render_video_bench.mjs PAGE.html WORK (a replay page, a folder for the frames and videos)");
  process.exit(1);
}
fs.mkdirSync(work, { recursive: true });

// Runs a command to its end under scripts/cpu-time, which counts the CPU of
// every process it started, Chromium's helpers too; answers its wall clock
// and CPU seconds.
const CPU_TIME = fileURLToPath(new URL("../../scripts/cpu-time", import.meta.url));
function timed(command, args) {
  const run = spawnSync(CPU_TIME, [command, ...args], { stdio: ["ignore", "inherit", "pipe"], encoding: "utf8", maxBuffer: 1 << 26 });
  const said = run.stderr.split("\n").filter((l) => !/^render-video: \d+%/.test(l)).join("\n");
  if (run.status !== 0) throw new Error(`${command} ended with ${run.signal || `exit status ${run.status}`}: ${said}`);
  const m = /^cpu-time: ([0-9.]+) s, CPU ([0-9.]+) s/m.exec(run.stderr);
  if (!m) throw new Error(`no time from scripts/cpu-time: ${said}`);
  return { wall: Number(m[1]), cpu: Number(m[2]) };
}

const frameCount = (video) => Number(JSON.parse(execFileSync("ffprobe", ["-v", "error", "-count_packets", "-select_streams", "v:0",
  "-show_entries", "stream=nb_read_packets", "-of", "json", video])).streams[0].nb_read_packets);

// The frames as files, first: the floor reads them from disk.
const frames = path.join(work, "frames");
fs.rmSync(frames, { recursive: true, force: true });
fs.mkdirSync(frames);
const size = parseSize(DEFAULT_SIZE);
const browser = await launchChromium({ ...size, deviceScaleFactor: 1 });
let count = 0, bytes = 0;
try {
  const page = await openReplayPage(browser, file);
  const flight = await page.evaluate(() => ({ start: window.orvane.flight.start, rate: window.orvane.flight.rate,
    frameCount: window.orvane.flight.frameCount }));
  const plan = framePlan(flight, null, null);
  await fitCameraView(page, size);
  await eachViewImage([page], plan.frames, (image, k) => {
    fs.writeFileSync(path.join(frames, `${String(k).padStart(6, "0")}.${IMAGE.extension}`), image);
    count++;
    bytes += image.length;
  });
} finally {
  await browser.close();
}

const floorVideo = path.join(work, "floor.mp4"), video = path.join(work, "video.mp4");
const floor = timed("ffmpeg", ["-hide_banner", "-loglevel", "error", "-framerate", "30", "-i", path.join(frames, `%06d.${IMAGE.extension}`),
  ...encodingArguments(floorVideo)]);
const render = timed(TOOL, [file, "--out", video]);
const counts = [frameCount(video), frameCount(floorVideo)];
fs.rmSync(frames, { recursive: true, force: true });
if (counts[0] !== count || counts[1] !== count) throw new Error(`frames: ${count} drawn, video ${counts[0]}, floor ${counts[1]}`);

const s = (x) => x.toFixed(1);
console.log(`render-video bench: ${count} frames at ${size.width}x${size.height}, ${Math.round(bytes / count / 1024)} KiB of ${IMAGE.extension} a frame`);
console.log(`render-video bench: render-video ${s(render.wall)} s (${s(render.cpu)} CPU-s), ${fs.statSync(video).size} bytes`);
console.log(`render-video bench: ffmpeg from files ${s(floor.wall)} s (${s(floor.cpu)} CPU-s), ${fs.statSync(floorVideo).size} bytes`);
console.log(`render-video bench: ratio ${(render.wall / floor.wall).toFixed(2)} (wall), ${(render.cpu / floor.cpu).toFixed(2)} (CPU)`);
