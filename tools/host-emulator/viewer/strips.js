// The timeline's strips, under the same time axis as the aim plot: where
// the camera was near or far, lifted, showing another camera, hidden from
// the aircraft by terrain, failing a check; the nearest site; the keys. They
// are drawn once (the background) and the current frame over them and the
// plot (the overlay), on a canvas of their own.

import { timeOf } from "./flight_data.js";
import { otherCameraAt } from "./sampling.js";
import { groupKeys, placeLabels } from "./stretches.js";

/** @type {[string, number][]} */
export const STRIP_ROWS = [
  ["placement", 14], ["ground check", 10], ["other camera", 14], ["hidden by terrain", 10],
  ["check failed", 10], ["nearest site", 22], ["keys", 46],
];
const KEY_TICK = 8, KEY_LANES = [21, 38];
// The other build's camera and where it differs, in every view.
export const COMPARED_COLOUR = "#e07b00";
// Where a recorded log has no fix.
export const GAP_COLOUR = "#7a7a7a";

// The log's gaps as stretches of frames, [first, frame after].
function gapFrames(flight) {
  return flight.gaps.map(([from, to]) => [Math.max(0, Math.ceil((from - flight.start) * flight.rate)),
                                          Math.min(flight.frameCount, Math.ceil((to - flight.start) * flight.rate))])
    .filter(([a, b]) => b > a);
}
// Keys whose marks lie closer than this many pixels share one label.
const KEY_GROUP_GAP = 14;

// The strips of a flight: with --compare, one more, where the builds
// differ; for a recorded log with gaps, one where it has no fix.
export function stripRowsOf(flight) {
  /** @type {[string, number][]} */
  const more = [];
  if (flight.compare) more.push(["builds differ", 10]);
  if (flight.gaps.length) more.push(["no fix in the log", 10]);
  return [...STRIP_ROWS.slice(0, 5), ...more, ...STRIP_ROWS.slice(5)];
}

function rowsOf(flight) {
  const rows = {};
  let y = 0;
  for (const [name, h] of stripRowsOf(flight)) { rows[name] = [y, h]; y += h + 4; }
  return { rows, height: y };
}

function band(g, l, row, stretches, colour, label) {
  const [top, h] = l.rows[row];
  for (const [a, b] of stretches) {
    const x0 = l.xOfFrame(a), x1 = Math.max(l.xOfFrame(b), x0 + 1);
    g.fillStyle = colour;
    g.fillRect(x0, top, x1 - x0, h);
    // The label, or as much of it as fits: its words before the colon.
    const full = typeof label === "function" ? label(a, b) : label;
    const text = [full, full.split(":")[0]].find((t) => t && x1 - x0 > g.measureText(t).width + 6);
    if (!text) continue;
    g.fillStyle = "#fff";
    g.fillText(text, x0 + 3, top + h - 3);
  }
}

function drawSiteRow(g, l, flight) {
  const [top, h] = l.rows["nearest site"];
  flight.stretches.sites.forEach(([frame, site], i) => {
    const x = l.xOfFrame(frame);
    const next = flight.stretches.sites[i + 1];
    const x1 = next ? l.xOfFrame(next[0]) : l.plotLeft + l.plotWidth;
    g.fillStyle = i % 2 ? "#dcd6c4" : "#e8e2cf";
    g.fillRect(x, top, x1 - x, h);
    g.fillStyle = "#6a4a00";
    g.fillRect(x, top, 2, h);
    g.fillStyle = "#333";
    g.save();
    g.beginPath(); g.rect(x, top, Math.max(0, x1 - x - 2), h); g.clip();
    g.fillText(flight.sites[site] ? flight.sites[site].name : "?", x + 4, top + h - 7);
    g.restore();
  });
}

// Key events: a tick for each key along the row's top, and under the ticks
// a label for each group of keys close in time: one key's number, name and
// the status line it brought, or only its number, or a group's "6-9", each
// within the plot. Keys whose labels find no room are counted at the end of
// the last lane ("+4 more"), in room kept for it.
// Answers the labels' boxes.
export function keyLabels(g, l, flight) {
  const [top] = l.rows.keys;
  const groups = groupKeys(flight.keys, (k) => l.xOfFrame(k.frame), KEY_GROUP_GAP);
  const texts = groups.map((grp) => {
    const k = grp.keys[0];
    const long = grp.keys.length === 1 ? `${k.number} ${k.name}` + (k.status >= 0 ? `: ${flight.texts[k.status]}` : "") : `${grp.label} ${k.name}`;
    return [long, grp.label];
  });
  const widths = texts.map((t) => t.map((s) => g.measureText(s).width));
  const end = l.plotLeft + l.plotWidth;
  const lanes = KEY_LANES.length, pad = 6;
  let placed = placeLabels(groups.map((grp) => grp.left), widths, lanes, 4, pad, new Array(lanes).fill(end));
  let count = null;
  if (placed.length < groups.length) {
    const room = g.measureText(`+${flight.keys.length} more`).width;
    const limits = new Array(lanes).fill(end);
    limits[lanes - 1] = end - room - pad;
    placed = placeLabels(groups.map((grp) => grp.left), widths, lanes, 4, pad, limits);
    const shown = new Set(placed.map((p) => p.index));
    const left = groups.reduce((n, grp, i) => n + (shown.has(i) ? 0 : grp.keys.length), 0);
    const text = `+${left} more`, w = g.measureText(text).width;
    count = { text, x: end - w, y: top + KEY_LANES[lanes - 1] - 10, w, h: 13, baseline: top + KEY_LANES[lanes - 1] };
  }
  const boxes = placed.map((p) => ({ text: texts[p.index][p.choice], x: p.x, y: top + KEY_LANES[p.lane] - 10, w: p.width, h: 13,
                                     baseline: top + KEY_LANES[p.lane] }));
  return count ? [...boxes, count] : boxes;
}

function drawKeys(g, l, flight) {
  const [top] = l.rows.keys;
  for (const key of flight.keys) {
    g.fillStyle = key.result === 1 ? "#6a3d9a" : "#a59bb5";
    g.fillRect(l.xOfFrame(key.frame) - 0.5, top, 1.5, KEY_TICK);
  }
  const labels = keyLabels(g, l, flight);
  g.fillStyle = "#4b2a75";
  for (const label of labels) g.fillText(label.text, label.x, label.baseline);
  return labels;
}

// The background: every strip, laid along the plot's x axis.
export function drawStrips(canvas, flight, width, plotLeft, plotWidth) {
  const ratio = window.devicePixelRatio || 1;
  const { rows, height } = rowsOf(flight);
  canvas.style.height = height + "px";
  canvas.style.width = width + "px";
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext("2d");
  g.scale(ratio, ratio);
  const l = { rows, plotLeft, plotWidth, xOfFrame: (frame) => plotLeft + (frame / flight.frameCount) * plotWidth };
  g.font = "10px 'DejaVu Sans', sans-serif";
  for (const [name, h] of stripRowsOf(flight)) {
    const [y] = rows[name];
    g.fillStyle = "#f0f0ec";
    g.fillRect(plotLeft, y, plotWidth, h);
    g.fillStyle = "#555";
    g.textAlign = "right";
    g.fillText(name, plotLeft - 4, y + Math.min(h, 14) - 3);
  }
  g.textAlign = "left";
  const s = flight.stretches;
  band(g, l, "placement", s.near, "#3f8f4f", "near");
  band(g, l, "placement", s.far, "#6b7894", "far: 7500 above the site");
  band(g, l, "ground check", s.lifted, "#ff7f0e", "");
  band(g, l, "other camera", s.other, "#a03030", (a) => {
    const other = otherCameraAt(flight, timeOf(flight, a));
    return `${other ? other.tag : "other"}: keys refused`;
  });
  band(g, l, "hidden by terrain", s.hidden, "#8a6a3a", "");
  band(g, l, "check failed", s.failed, "#e00000", "");
  if (flight.compare) band(g, l, "builds differ", s.differs, COMPARED_COLOUR, "");
  if (flight.gaps.length) band(g, l, "no fix in the log", gapFrames(flight), GAP_COLOUR, "no fix: a straight line");
  drawSiteRow(g, l, flight);
  const keyBoxes = drawKeys(g, l, flight);
  return { ...l, height, keyBoxes, keyTickBottom: rows.keys[0] + KEY_TICK, frameCount: flight.frameCount,
           plotTop: 0 };
}
