// What a video of a replay page holds: its size, its span of the flight and
// which of the page's frames each of its own frames shows. Pure functions,
// so that the command line's checks are tested without a browser.

// Frames a second of every video: the emulator's own rate, so that a flight
// flown at it gets one video frame for each of its frames.
export const VIDEO_FPS = 30;

export const DEFAULT_SIZE = "1280x720";

// H.264 in the 4:2:0 that every player takes wants even sides.
const SMALLEST = [160, 90];
const LARGEST = [3840, 2160];

// A mistake on the command line or in what it asks of the flight.
export class OptionError extends Error {}

// "WIDTHxHEIGHT" in pixels.
export function parseSize(text) {
  const m = /^([0-9]{1,5})x([0-9]{1,5})$/.exec(text);
  if (!m) throw new OptionError(`--size '${text}' is not WIDTHxHEIGHT in pixels, such as ${DEFAULT_SIZE}`);
  const width = Number(m[1]), height = Number(m[2]);
  if (width < SMALLEST[0] || height < SMALLEST[1] || width > LARGEST[0] || height > LARGEST[1])
    throw new OptionError(`--size ${text} is outside ${SMALLEST.join("x")} to ${LARGEST.join("x")}`);
  if (width % 2 || height % 2) throw new OptionError(`--size ${text}: both sides must be even, as the video's encoding needs`);
  return { width, height };
}

// A time on the flight's clock, in seconds, as the page's readout gives it.
export function parseTime(text, option) {
  if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)$/.test(text))
    throw new OptionError(`${option} '${text}' is not a time in seconds, such as 812.5`);
  return Number(text);
}

// The flight's span: from its first frame's time to the end of its last.
export function flightSpan(flight) {
  return { first: flight.start, end: flight.start + flight.frameCount / flight.rate };
}

const seconds = (t) => String(Math.round(t * 1000) / 1000);

// The page's frame that each video frame shows, from `from` (the flight's
// start when null) to `to` (its end when null): the frame on screen at the
// video frame's time, as a player of the page at that moment shows it.
export function framePlan(flight, from, to, fps = VIDEO_FPS) {
  const { first, end } = flightSpan(flight);
  const a = from ?? first, b = to ?? end;
  const span = `the flight runs from ${seconds(first)} to ${seconds(end)} s`;
  if (a < first || a >= end) throw new OptionError(`--from ${seconds(a)} is outside the flight: ${span}`);
  if (b <= first || b > end + 1e-9) throw new OptionError(`--to ${seconds(b)} is outside the flight: ${span}`);
  if (b <= a) throw new OptionError(`--to ${seconds(b)} is not after --from ${seconds(a)}`);
  const count = Math.round((b - a) * fps);
  if (count < 1) throw new OptionError(`from ${seconds(a)} to ${seconds(b)} s is less than one frame of the video (1/${fps} s)`);
  const frames = new Int32Array(count);
  for (let k = 0; k < count; ++k) {
    // A hair over, so that a time that falls on a frame's start by
    // arithmetic, not by rounding, shows that frame.
    const f = Math.floor((a + k / fps - first) * flight.rate + 1e-6);
    frames[k] = Math.min(flight.frameCount - 1, Math.max(0, f));
  }
  return { from: a, to: b, fps, frames };
}
