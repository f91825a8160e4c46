// The top view: sites, the terrain's relief, hills, the square beyond which the camera goes far,
// the aircraft's track and the near camera's, drawn once for each frame of
// top_view_frames.js as a background; the current frame's aircraft, camera
// and sight line drawn over it.

import { PLACEMENT_NEAR, PLACEMENT_MASK } from "./flags.js";
import { roundSpacing } from "./projection.js";
import { farSquareOf } from "./far_square.js";
import { topViewFrames, frameFor } from "./top_view_frames.js";
import { grouped } from "./text_format.js";
import { drawTopNow } from "./top_view_now.js";
import { drawTerrainRelief } from "./top_view_relief.js";
import { groupedByPlace, groupTexts, labelOfGroup } from "./label_places.js";
import { COMPARED_COLOUR } from "./strips.js";

// Grid lines at a round spacing, each labelled inside the view: h0 along
// the bottom, h1 along the left.
function drawGrid(g, f) {
  const step = roundSpacing(Math.max(f.width, f.height) / f.scale / 7);
  g.strokeStyle = "#e4e4e4";
  g.fillStyle = "#888";
  g.font = "9px 'DejaVu Sans', sans-serif";
  g.lineWidth = 1;
  const left0 = f.mid0 - f.width / 2 / f.scale, right0 = f.mid0 + f.width / 2 / f.scale;
  const low1 = f.mid1 - f.height / 2 / f.scale, high1 = f.mid1 + f.height / 2 / f.scale;
  f.labels = [];
  for (let v = Math.ceil(left0 / step) * step; v <= right0; v += step) {
    const x = f.px(v), text = grouped(v), w = g.measureText(text).width;
    g.beginPath(); g.moveTo(x, 0); g.lineTo(x, f.height); g.stroke();
    const at = Math.max(2, Math.min(f.width - w - 2, x + 2));
    g.fillText(text, at, f.height - 3);
    f.labels.push({ text, x: at, y: f.height - 11, w, h: 9 });
  }
  for (let v = Math.ceil(low1 / step) * step; v <= high1; v += step) {
    const y = f.py(v), text = grouped(v), at = Math.max(10, Math.min(f.height - 14, y - 2));
    g.beginPath(); g.moveTo(0, y); g.lineTo(f.width, y); g.stroke();
    g.fillText(text, 2, at);
    f.labels.push({ text, x: 2, y: at - 8, w: g.measureText(text).width, h: 9 });
  }
  return step;
}

function drawGroundShapes(g, f, flight) {
  drawTerrainRelief(g, f, flight);
  for (const [h0, h1, radius] of flight.hills) {
    const gradient = g.createRadialGradient(f.px(h0), f.py(h1), 0, f.px(h0), f.py(h1), radius * f.scale);
    gradient.addColorStop(0, "rgba(160,119,58,0.55)");
    gradient.addColorStop(1, "rgba(160,119,58,0)");
    g.fillStyle = gradient;
    g.beginPath(); g.arc(f.px(h0), f.py(h1), radius * f.scale, 0, 2 * Math.PI); g.fill();
  }
  g.setLineDash([6, 4]);
  g.strokeStyle = "#999";
  g.lineWidth = 1;
  for (const s of flight.sites) {
    const q = farSquareOf(s);
    g.strokeRect(f.px(q.low0), f.py(q.high1), (q.high0 - q.low0) * f.scale, (q.high1 - q.low1) * f.scale);
  }
  g.setLineDash([]);
}

// A track through the kept frames where `use` allows, stroked in pieces of
// a few hundred points (one long path costs far more to draw than its
// pieces): a point is drawn only once it lies a pixel from the last one
// drawn, so that an hour of frames costs what the pixels do.
function strokeTrack(g, f, xs, ys, use, count) {
  let path = new Path2D(), points = 0;
  let lastX = NaN, lastY = NaN, drawing = false;
  for (let k = 0; k < count; ++k) {
    if (!use(k)) { drawing = false; continue; }
    const x = f.px(xs[k]), y = f.py(ys[k]);
    const last = k + 1 >= count || !use(k + 1);
    if (drawing && !last && Math.abs(x - lastX) < 1 && Math.abs(y - lastY) < 1) continue;
    if (drawing) path.lineTo(x, y); else path.moveTo(x, y);
    lastX = x; lastY = y; drawing = true;
    if (++points < 400) continue;
    g.stroke(path);
    path = new Path2D();
    path.moveTo(x, y);
    points = 0;
  }
  g.stroke(path);
}

// Tracks: the aircraft's whole path, the camera's where it was near.
function drawTracks(g, f, flight) {
  const { cols } = flight;
  g.lineWidth = 1.4;
  g.lineJoin = "round";
  g.strokeStyle = "#1f5fbf";
  strokeTrack(g, f, cols.aircraft[0], cols.aircraft[1], () => true, flight.kept);
  g.strokeStyle = "#d62728";
  const near = (k) => (cols.flags[k] & PLACEMENT_MASK) === PLACEMENT_NEAR;
  strokeTrack(g, f, cols.camera[0], cols.camera[1], near, flight.kept);
  // With --compare, the other build's camera where this one was near, dashed over it.
  if (!cols.other) return;
  g.strokeStyle = COMPARED_COLOUR;
  g.setLineDash([5, 4]);
  strokeTrack(g, f, cols.other.camera[0], cols.other.camera[1], near, flight.kept);
  g.setLineDash([]);
}

// Each site as a black square, and the names by them: sites at one point
// share one label; a label takes a spot clear of the grid's labels and of
// the names placed before it, or is left out and counted.
function drawSiteNames(g, f, flight) {
  g.font = "12px 'DejaVu Sans', sans-serif";
  g.fillStyle = "#2a2a2a";
  const points = [];
  for (const s of flight.sites) {
    const x = f.px(s.h0), y = f.py(s.h1);
    g.fillRect(x - 4, y - 4, 8, 8);
    if (x >= 0 && x <= f.width && y >= 0 && y <= f.height) points.push({ x, y, name: s.name });
  }
  f.siteLabels = [];
  f.namesLeftOut = 0;
  const bounds = { x: 0, y: 0, w: f.width, h: f.height };
  for (const group of groupedByPlace(points, 8)) {
    const label = labelOfGroup(groupTexts(group.names), (t) => g.measureText(t).width, group.x, group.y, 14, 4,
                               [...f.labels, ...f.siteLabels], bounds);
    if (!label) { f.namesLeftOut += group.names.length; continue; }
    g.fillText(label.text, label.x, label.y + 11);
    f.siteLabels.push(label);
  }
}

// The frame's background, drawn once onto a canvas of its own; with the
// tracks, or without them for the page's first frame, which must not wait.
function drawBackground(f, flight, ratio, tracks) {
  const background = document.createElement("canvas");
  background.width = Math.round(f.width * ratio);
  background.height = Math.round(f.height * ratio);
  const g = background.getContext("2d");
  g.scale(ratio, ratio);
  g.fillStyle = "#fcfcfa";
  g.fillRect(0, 0, f.width, f.height);
  f.step = drawGrid(g, f);
  drawGroundShapes(g, f, flight);
  if (tracks) drawTracks(g, f, flight);
  drawSiteNames(g, f, flight);
  return background;
}

// Sizes the canvas to its box; answers the function that draws a frame,
// which answers the frame it showed and where it put the aircraft. The
// tracks join the background once `withTracks()` is called.
export function makeTopView(canvas, flight) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || canvas.width, height = canvas.clientHeight || canvas.height;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const ctx = canvas.getContext("2d");
  const frames = topViewFrames(flight, width, height);
  const backgrounds = new Map();
  let tracks = false;
  function drawTopView(s, fovDegrees) {
    const f = frameFor(frames, s);
    if (!backgrounds.has(f)) backgrounds.set(f, drawBackground(f, flight, ratio, tracks));
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(backgrounds.get(f), 0, 0);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const at = drawTopNow(ctx, f, s, fovDegrees);
    return { frame: f.name, step: f.step, tracks, labels: f.labels, siteLabels: f.siteLabels, namesLeftOut: f.namesLeftOut,
             width: f.width, height: f.height, ...at };
  }
  drawTopView.withTracks = () => { tracks = true; backgrounds.clear(); };
  return drawTopView;
}
