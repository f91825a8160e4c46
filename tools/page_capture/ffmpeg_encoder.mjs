// Debian's ffmpeg, fed the video's frames as images (view_frames.mjs's
// IMAGE) on its standard input, writing H.264 in an MP4 file: 4:2:0 and BT.709 colours tagged as
// such, which every player and sharing site takes, and the index at the
// front (faststart), so that the video plays while it downloads.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { IMAGE } from "./view_frames.mjs";

export const FFMPEG = process.env.FFMPEG || "ffmpeg";

// The encoding, after the input: the same for a video rendered from a page
// and for the benchmark's floor, which encodes the same frames from files.
export function encodingArguments(out) {
  return ["-an", "-vf", "format=rgb24,scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuv420p",
    "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
    "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "iec61966-2-1",
    "-movflags", "+faststart", "-f", "mp4", "-y", out];
}

// An encoder that writes `out`: write(image) for each frame in turn, then
// finish(); abort() stops it and leaves whatever it wrote to the caller.
export function startEncoder(out, fps) {
  const child = spawn(FFMPEG, ["-hide_banner", "-loglevel", "error",
    "-f", "image2pipe", "-framerate", String(fps), "-c:v", IMAGE.ffmpegCodec, "-i", "pipe:0", ...encodingArguments(out)],
  { stdio: ["pipe", "ignore", "pipe"] });
  let said = "";
  child.stderr.on("data", (d) => { said = (said + d).slice(-4000); });
  // Writes to a pipe that ffmpeg has closed fail; its exit says why.
  child.stdin.on("error", () => {});
  const exited = new Promise((resolve) => {
    child.on("error", (e) => resolve({ error: e.code === "ENOENT" ? `no ${FFMPEG} here: scripts/setup installs it` : e.message }));
    child.on("exit", (code, signal) => resolve({ code, signal }));
  });
  let ended = null;
  exited.then((e) => { ended = e; });
  const failure = (e) => e.error || `ffmpeg ended with ${e.signal || `exit status ${e.code}`}` +
    (said.trim() ? `: ${said.trim().split("\n").slice(-3).join("; ")}` : "");
  return {
    async write(image) {
      if (ended) throw new Error(failure(ended));
      if (!child.stdin.write(image)) await Promise.race([once(child.stdin, "drain"), exited]);
    },
    async finish() {
      child.stdin.end();
      const e = await exited;
      if (e.error || e.code !== 0) throw new Error(failure(e));
    },
    async abort() {
      if (!ended) child.kill("SIGKILL");
      await exited;
    },
  };
}
