// The camera view's backdrop: sky, the flat ground and its horizon haze, and
// the ground grid that shows distance and motion.

import { segmentInto, roundSpacing } from "./projection.js";

// The horizon of a flat world: where the view's rays run level, found
// through the same frame as everything else in the view.
function horizonOf(v) {
  const [f0, f1, f2] = v.forward;
  const across = Math.hypot(f0, f1);
  if (across < 1e-9) return { horizon: f2 < 0 ? -Infinity : Infinity, across };
  const level = [f0 / across, f1 / across, 0];
  const up = level[0] * v.up[0] + level[1] * v.up[1];
  const ahead = level[0] * f0 + level[1] * f1;
  return { horizon: v.cy - v.focal * up / ahead, across };
}

export function drawSky(ctx, v) {
  const { width, height } = v;
  const { horizon, across } = horizonOf(v);
  const top = Math.max(0, Math.min(height, horizon));
  // A pitch of single-precision pi/2 lies just past the vertical: the view is
  // then upside down (its up points below the level), and the sky lies below
  // the horizon's line on screen.
  const upright = v.up[2] >= 0 || across < 1e-9;
  const skyFrom = upright ? 0 : top, skyTo = upright ? top : height;
  if (skyTo > skyFrom) {
    const sky = upright ? ctx.createLinearGradient(0, Math.min(horizon - height, 0), 0, top)
                        : ctx.createLinearGradient(0, Math.max(horizon + height, height), 0, top);
    sky.addColorStop(0, "#3d6fb6");
    sky.addColorStop(1, "#b9d3ec");
    ctx.fillStyle = sky;
    ctx.fillRect(0, skyFrom, width, skyTo - skyFrom);
  }
  const groundFrom = upright ? top : 0, groundTo = upright ? height : top;
  if (groundTo > groundFrom) {
    ctx.fillStyle = "#6f8b51";
    ctx.fillRect(0, groundFrom, width, groundTo - groundFrom);
  }
  return horizon;
}

// Haze along the horizon, over the far ground and its grid.
export function drawHaze(ctx, v, horizon) {
  if (!(horizon > -60 && horizon < v.height)) return;
  const haze = ctx.createLinearGradient(0, horizon, 0, horizon + 60);
  haze.addColorStop(0, "rgba(200,214,200,0.95)");
  haze.addColorStop(1, "rgba(200,214,200,0)");
  ctx.fillStyle = haze;
  ctx.fillRect(0, Math.max(0, horizon), v.width, 60);
}

// One level of grid lines, `s` apart, cut into pieces that fade with their
// distance into `bands` paths, so that no level ends in a visible edge.
function gridLevel(v, g, s) {
  const lines = 30, pieces = 16, bands = 6;
  const reach = s * lines;
  const c0 = Math.round(v.camera[0] / s) * s, c1 = Math.round(v.camera[1] / s) * s;
  const paths = Array.from({ length: bands }, () => new Path2D());
  const seg = [0, 0, 0, 0];
  for (let i = -lines; i <= lines; ++i)
    for (const along0 of [true, false]) {
      const fixed = (along0 ? c1 : c0) + i * s;
      for (let p = 0; p < pieces; ++p) {
        const from = -reach + 2 * reach * p / pieces, to = -reach + 2 * reach * (p + 1) / pieces;
        const mid = (from + to) / 2;
        const distance = along0 ? Math.hypot(c0 + mid - v.camera[0], fixed - v.camera[1])
                                : Math.hypot(fixed - v.camera[0], c1 + mid - v.camera[1]);
        const band = Math.floor(distance / reach * bands);
        if (band >= bands) continue;
        const onScreen = along0 ? segmentInto(v, c0 + from, fixed, g, c0 + to, fixed, g, seg)
                                : segmentInto(v, fixed, c1 + from, g, fixed, c1 + to, g, seg);
        if (!onScreen) continue;
        paths[band].moveTo(seg[0], seg[1]);
        paths[band].lineTo(seg[2], seg[3]);
      }
    }
  return paths;
}

// The finest grid's spacing: a round tenth of the camera's height above the ground.
export function gridSpacing(v, flight) {
  return roundSpacing(Math.max(1, Math.max(2, v.camera[2] - flight.groundElevation) / 10));
}

// Lines of the flat ground at round spacings, three levels of them (each ten
// times the one before), centred under the camera. Answers the finest.
export function drawGroundGrid(ctx, v, flight) {
  const g = flight.groundElevation;
  const spacing = gridSpacing(v, flight);
  ctx.lineWidth = 1;
  for (const [s, alpha] of [[spacing, 0.22], [spacing * 10, 0.32], [spacing * 100, 0.4]]) {
    const paths = gridLevel(v, g, s);
    paths.forEach((path, band) => {
      ctx.strokeStyle = `rgba(255,255,255,${(alpha * (1 - band / paths.length)).toFixed(3)})`;
      ctx.stroke(path);
    });
  }
  return spacing;
}
