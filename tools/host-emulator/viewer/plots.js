// The side view and the aim error over time, both drawn by uPlot (its own
// script element, the global `uPlot`) with one shared cursor. uPlot draws the
// series once; the current frame is marked on a canvas laid over each, so
// that playing costs a few strokes a frame.

import { PLACEMENT_NEAR, PLACEMENT_MASK, FLAG_AIM_CHECKED } from "./flags.js";
import { COMPARED_COLOUR } from "./strips.js";
import { timeOf } from "./flight_data.js";
import { groundAt } from "./ground.js";

const PLOT_SYNC = "orvane-replay";
// Room left of the plots for the y axes, and for the timeline's row names.
const AXIS_WIDTH = 92;

// A canvas over uPlot's plotting area, sized to it, for the current frame.
export function overlayOn(u) {
  const canvas = document.createElement("canvas");
  canvas.className = "now";
  u.over.appendChild(canvas);
  const ratio = window.devicePixelRatio || 1;
  const ctx = canvas.getContext("2d");
  // Sized at each use: uPlot lays itself out after the page's script has
  // run, and again when the window changes.
  const clear = () => {
    const w = Math.round(u.over.clientWidth * ratio), h = Math.round(u.over.clientHeight * ratio);
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      canvas.style.width = u.over.clientWidth + "px";
      canvas.style.height = u.over.clientHeight + "px";
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    return ctx;
  };
  return { clear };
}

function timeAxis(flight) {
  return { time: false, range: [flight.start, timeOf(flight, flight.frameCount)] };
}

function plotOptions(flight, width, height, axisLabel, series, extra) {
  return {
    width, height,
    cursor: { sync: { key: PLOT_SYNC }, drag: { x: false, y: false }, points: { show: false } },
    legend: { show: true, live: false },
    scales: { x: timeAxis(flight), ...(extra.scales || {}) },
    axes: [{ label: "t (s)", size: 34, labelSize: 14 }, { label: axisLabel, size: AXIS_WIDTH, labelSize: 14, ...(extra.axis || {}) }],
    series: [{ label: "t" }, ...series],
    hooks: extra.hooks || {},
  };
}

// `sized` is called each time uPlot has given its plotting area a size: at
// once in a microtask after it is made or resized, never before.
export function makeSideView(element, flight, width, sized) {
  const { cols } = flight;
  const n = flight.kept;
  const aircraft = new Array(n), camera = new Array(n), ground = new Array(n);
  for (let k = 0; k < n; ++k) {
    aircraft[k] = cols.aircraft[2][k];
    const near = (cols.flags[k] & PLACEMENT_MASK) === PLACEMENT_NEAR;
    camera[k] = near ? cols.camera[2][k] : null;
    ground[k] = near ? groundAt(flight, cols.camera[0][k], cols.camera[1][k]) : null;
  }
  const series = [
    { label: "aircraft", stroke: "#1f5fbf", width: 1.5 },
    { label: "camera (near)", stroke: "#d62728", width: 1.5 },
    { label: "ground under the camera", stroke: "#8c6d31", width: 1.2, dash: [4, 3] },
  ];
  const data = [flight.times, aircraft, camera, ground];
  // With --compare, the other build's camera where this one was near.
  if (cols.other) {
    const other = new Array(n);
    for (let k = 0; k < n; ++k) other[k] = camera[k] === null ? null : cols.other.camera[2][k];
    series.push({ label: "other build's camera", stroke: COMPARED_COLOUR, width: 1.3, dash: [5, 4] });
    data.push(other);
  }
  const u = new uPlot(plotOptions(flight, width, 190, "altitude", series, { hooks: { setSize: [sized] } }), data, element);
  const over = overlayOn(u);
  function drawSideNow(s) {
    const ctx = over.clear();
    const x = u.valToPos(s.t, "x");
    ctx.strokeStyle = "rgba(0,0,0,0.45)";
    ctx.lineWidth = 1;
    ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, u.over.clientHeight); ctx.stroke();
    const ya = u.valToPos(s.aircraft[2], "y");
    ctx.fillStyle = "#1f5fbf";
    ctx.beginPath(); ctx.arc(x, ya, 4, 0, 2 * Math.PI); ctx.fill();
    if (s.placement !== "near") return;
    const yc = u.valToPos(s.camera[2], "y");
    ctx.strokeStyle = "#555";
    ctx.setLineDash([4, 3]);
    ctx.beginPath(); ctx.moveTo(x, yc); ctx.lineTo(x, ya); ctx.stroke();  // the sight line, edge on
    ctx.setLineDash([]);
    ctx.fillStyle = "#d62728";
    ctx.fillRect(x - 4, yc - 4, 8, 8);
  }
  return { u, drawNow: drawSideNow, resize: (w) => u.setSize({ width: w, height: 190 }) };
}

// The tolerance band, under the lines.
function toleranceBand(tol) {
  return (self) => {
    const c = self.ctx;
    const top = self.valToPos(tol, "y", true), bottom = self.valToPos(-tol, "y", true);
    c.save();
    c.fillStyle = "rgba(44,160,44,0.14)";
    c.fillRect(self.bbox.left, top, self.bbox.width, Math.max(1, bottom - top));
    c.strokeStyle = "rgba(44,160,44,0.5)";
    c.setLineDash([3, 3]);
    for (const y of [top, bottom]) { c.beginPath(); c.moveTo(self.bbox.left, y); c.lineTo(self.bbox.left + self.bbox.width, y); c.stroke(); }
    c.fillStyle = "#2a7a2a";
    c.font = `${10 * devicePixelRatio}px 'DejaVu Sans', sans-serif`;
    c.fillText(`tolerance \u00b1${tol} rad`, self.bbox.left + 4, top - 3);
    c.restore();
  };
}

// The aim errors of the checked frames, with the tolerance band; `sized` as
// for the side view.
export function makeAimPlot(element, flight, width, sized) {
  const { cols } = flight;
  const n = flight.kept, tol = flight.aimTolerance;
  const pitchError = new Array(n), headingError = new Array(n);
  let largest = 0;
  for (let k = 0; k < n; ++k) {
    const checked = (cols.flags[k] & FLAG_AIM_CHECKED) !== 0;
    pitchError[k] = checked ? cols.aimPitch[k] : null;
    headingError[k] = checked ? cols.aimHeading[k] : null;
    if (checked) largest = Math.max(largest, Math.abs(cols.aimPitch[k]) || 0, Math.abs(cols.aimHeading[k]) || 0);
  }
  const reach = Math.max(largest * 1.15, tol * 2.5);
  const u = new uPlot(plotOptions(flight, width, 170, "aim error (rad)", [
    { label: "pitch error", stroke: "#9467bd", width: 1.3 },
    { label: "heading error", stroke: "#2ca02c", width: 1.3 },
  ], {
    scales: { y: { range: [-reach, reach] } },
    axis: { values: (self, ticks) => ticks.map((v) => v.toPrecision(2)) },
    hooks: { drawClear: [toleranceBand(tol)], setSize: [sized] },
  }), [flight.times, pitchError, headingError], element);
  return { u, resize: (w) => u.setSize({ width: w, height: 170 }) };
}
