// "This frame": the sample's numbers as text.

import { latestStatus } from "./sampling.js";
import { FAR_HEIGHT } from "./far_square.js";
import { fixed, distanceText } from "./text_format.js";

const $ = (id) => document.getElementById(id);

// The aim errors, and whether the emulator judged them outside the
// tolerance: the page shows that judgement rather than making its own.
/** @param {import("./sampling.js").Sample} s */
export function aimText(s) {
  if (!s.aimChecked)
    return s.placement === "near" ? (s.lifted ? "not checked: lifted" : "not checked") : "not checked: far";
  return `pitch ${s.aimPitch.toExponential(2)}  heading ${s.aimHeading.toExponential(2)} rad` +
    (s.aimOutside ? "  OUTSIDE tolerance" : "");
}

// An angle in radians and degrees; one not finite as it is, once.
function angleText(name, a) {
  return `${name} ${fixed(a, 4)} rad` + (Number.isFinite(a) ? ` (${fixed(a * 180 / Math.PI, 2)}\u00b0)` : "");
}

// A real log's clock time at t seconds: "2017-07-15 12:01:44.3 UTC".
export function clockText(clock, t) {
  const at = new Date(Math.round(clock + t * 1000)).toISOString();
  return `${at.slice(0, 10)} ${at.slice(11, 21)} UTC`;
}

// The aircraft's speeds and height, as the emulator worked them out, in the
// units the legend under the readout states.
/** @param {import("./sampling.js").Sample} s */
export function aircraftText(s) {
  const climb = s.verticalSpeed > 0 ? "climbing" : s.verticalSpeed < 0 ? "sinking" : "level";
  const vertical = (s.verticalSpeed > 0 ? "+" : "") + fixed(s.verticalSpeed, 1);
  return `ground speed ${fixed(s.groundSpeed, 1)} a second\nvertical speed ${vertical} a second (${climb})\n` +
    `height above ground ${fixed(s.heightAboveGround, 1)}`;
}

/**
 * @param {any} flight
 * @param {import("./sampling.js").Sample} s
 */
export function readout(flight, s) {
  const site = flight.sites[s.site];
  $("r-time").textContent = `${fixed(s.t, 3)} s` + (flight.clock !== null ? ` \u00b7 ${clockText(flight.clock, s.t)}` : "");
  $("r-frame").textContent = `${s.frame} of ${flight.frameCount}` + (s.exact ? "" : " (interpolated)");
  $("r-placement").textContent = s.placement === "far" ? `far: ${FAR_HEIGHT} above the site, looking down`
    : s.placement + (s.lifted ? ", lifted by the ground check" : "") + (s.otherCamera ? "; another camera shown, keys refused" : "");
  $("r-site").textContent = site ? site.name : "?";
  const status = latestStatus(flight, s.frame);
  $("r-status").textContent = status === null ? "(none yet)" : status;
  $("r-camera").textContent = `h0 ${fixed(s.camera[0], 2)}  h1 ${fixed(s.camera[1], 2)}  alt ${fixed(s.camera[2], 2)}`;
  const d = Math.hypot(s.aircraft[0] - s.camera[0], s.aircraft[1] - s.camera[1], s.aircraft[2] - s.camera[2]);
  $("r-distance").textContent = `${distanceText(d)} to the aircraft` + (s.hidden ? ", hidden by terrain" : "");
  $("r-angles").textContent = `${angleText("pitch", s.pitch)}\n${angleText("heading", s.heading)}`;
  $("r-aim").textContent = aimText(s);
  $("r-aircraft").textContent = aircraftText(s);
}
