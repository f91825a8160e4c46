// The camera's view, drawn with Canvas 2D: sky and ground, the ground grid,
// the raised ground and the aircraft far to near, the sites, and over them
// what the page adds to what a camera would see (marks, badges, the host's
// texts). Each drawing step notes what it drew, with its box on the canvas,
// for the page's tests.

import { viewOf, toView, inPicture, polygonOnScreen, NEAR_PLANE } from "./projection.js";
import { aircraftInWorld, AIRCRAFT_COLOUR } from "./aircraft_model.js";
import { drawSky, drawHaze, drawGroundGrid, gridSpacing } from "./camera_ground.js";
import { drawSites, drawSiteNames, drawHostTexts, drawBadges, drawAimMark, drawFooter, drawCompass, note } from "./camera_marks.js";
import { overlaps } from "./label_places.js";
import { markerBox, drawAircraftMarker, drawAircraftPointer } from "./camera_pointer.js";
import { terrainQuadsAround } from "./terrain_mesh.js";
import { valuesNotFinite } from "./sampling.js";

// A face's shade of the aircraft's colour, from how squarely it faces the
// light: every shade keeps the colour's hue, which tests find it by.
function faceColour(corners) {
  const [a, b, c] = corners;
  const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]], w = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
  const n = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
  const lit = Math.abs(n[0] * -0.45 + n[1] * -0.35 + n[2] * 0.82) / (Math.hypot(...n) || 1);
  const level = Math.round(150 + 105 * lit);
  return `rgb(${level},0,${level})`;
}

// The model on screen: its faces cut at the near plane, far to near, its
// centre in the view's frame, and the size of its box in pixels; `within`
// where the camera stands within the model's size of it.
export function aircraftOnScreen(v, s, model) {
  const faces = [];
  let left = Infinity, right = -Infinity, top = Infinity, bottom = -Infinity;
  for (const corners of aircraftInWorld(s, model)) {
    const points = polygonOnScreen(v, corners);
    if (points.length < 3) continue;
    const middle = corners.reduce((m, c) => [m[0] + c[0], m[1] + c[1], m[2] + c[2]], [0, 0, 0]).map((x) => x / corners.length);
    faces.push({ points, depth: toView(v, ...middle)[2], colour: faceColour(corners) });
    for (const [x, y] of points) {
      left = Math.min(left, x); right = Math.max(right, x);
      top = Math.min(top, y); bottom = Math.max(bottom, y);
    }
  }
  faces.sort((a, b) => b.depth - a.depth);
  const centre = toView(v, s.aircraft[0], s.aircraft[1], s.aircraft[2]);
  const distance = Math.hypot(s.aircraft[0] - v.camera[0], s.aircraft[1] - v.camera[1], s.aircraft[2] - v.camera[2]);
  const boxArea = faces.length ? (Math.min(right, v.width) - Math.max(left, 0)) * (Math.min(bottom, v.height) - Math.max(top, 0)) : 0;
  const aircraft = { faces, centre, distance, size: faces.length ? Math.max(right - left, bottom - top) : 0,
                     height: faces.length ? bottom - top : 0, boxArea: Math.max(0, boxArea),
                     inPicture: inPicture(v, centre), within: distance < model.size, model };
  aircraft.seeThrough = faces.length > 0 && seeThrough(aircraft, v.width, v.height);
  return aircraft;
}

// The model's height on screen alone, in pixels: what the opening frame is
// chosen by, over many frames, without the faces' shades and order.
export function modelHeightOnScreen(v, s, model) {
  let top = Infinity, bottom = -Infinity;
  for (const corners of aircraftInWorld(s, model))
    for (const [, y] of polygonOnScreen(v, corners)) {
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  return bottom >= top ? bottom - top : 0;
}

function fillPolygon(ctx, points) {
  ctx.beginPath();
  ctx.moveTo(points[0][0], points[0][1]);
  for (let i = 1; i < points.length; ++i) ctx.lineTo(points[i][0], points[i][1]);
  ctx.closePath();
  ctx.fill();
}

// The model's faces: in one flat colour while small, so that its pixels'
// centroid is its centre; shaded and outlined once large enough that its
// shape matters more.
const SHADED_FROM = 40;
function drawSolidAircraft(ctx, aircraft) {
  const shaded = aircraft.size >= SHADED_FROM;
  ctx.lineWidth = 1;
  ctx.strokeStyle = "#700070";
  for (const face of aircraft.faces) {
    ctx.fillStyle = shaded ? face.colour : AIRCRAFT_COLOUR;
    fillPolygon(ctx, face.points);
    if (shaded) ctx.stroke();
  }
}

// A camera at or beside the aircraft would see a face or a cross of its
// faces fill the view and nothing behind: within a few of its sizes, or
// wherever its box would cover more than SOLID_SHARE of the view, the model
// is drawn see-through instead: its faces as one light tint, its edges in
// its colour, so that the scene behind shows.
export const SEE_THROUGH_LENGTHS = 3;
export const SOLID_SHARE = 0.25;
const TINT_ALPHA = 0.15;
export function seeThrough(aircraft, width, height) {
  return aircraft.distance < SEE_THROUGH_LENGTHS * aircraft.model.size || aircraft.boxArea > SOLID_SHARE * width * height;
}

// The faces' union, tinted once: a canvas of the view's own size, kept for
// the next frame, takes the faces in full and is laid over at low alpha, so
// that faces over faces do not darken.
let tintCanvas = null;
function drawSeeThroughAircraft(ctx, aircraft) {
  const target = ctx.canvas;
  if (!tintCanvas) tintCanvas = document.createElement("canvas");
  if (tintCanvas.width !== target.width || tintCanvas.height !== target.height)
    [tintCanvas.width, tintCanvas.height] = [target.width, target.height];
  const tint = tintCanvas.getContext("2d");
  tint.setTransform(ctx.getTransform());
  tint.clearRect(0, 0, target.width, target.height);
  tint.fillStyle = AIRCRAFT_COLOUR;
  for (const face of aircraft.faces) fillPolygon(tint, face.points);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = TINT_ALPHA;
  ctx.drawImage(tintCanvas, 0, 0);
  ctx.restore();
  ctx.lineWidth = 1.5;
  ctx.lineJoin = "round";
  ctx.strokeStyle = AIRCRAFT_COLOUR;
  for (const face of aircraft.faces) {
    ctx.beginPath();
    ctx.moveTo(face.points[0][0], face.points[0][1]);
    for (let i = 1; i < face.points.length; ++i) ctx.lineTo(face.points[i][0], face.points[i][1]);
    ctx.closePath();
    ctx.stroke();
  }
}

function drawAircraft(ctx, aircraft) {
  if (aircraft.seeThrough) drawSeeThroughAircraft(ctx, aircraft);
  else drawSolidAircraft(ctx, aircraft);
}

// The raised ground's quads (the hills', then the terrain's seen from this
// camera) and the aircraft, far to near. An aircraft whose sight line is
// clear is drawn last: no ground stands before it, whatever the coarse
// order of the quads says.
function drawScene(ctx, v, quadLists, s, aircraft) {
  const items = [];
  for (const quads of quadLists) for (const quad of quads) {
    const depth = toView(v, ...quad.centre)[2];
    const points = polygonOnScreen(v, quad.corners);
    if (points.length >= 3) items.push({ depth, points, colour: quad.colour });
  }
  const aircraftDepth = s.hidden ? aircraft.centre[2] : -Infinity;
  items.push({ depth: aircraftDepth, aircraft: true });
  items.sort((a, b) => b.depth - a.depth);
  for (const item of items) {
    if (item.aircraft) {
      drawAircraft(ctx, aircraft);
      continue;
    }
    ctx.fillStyle = item.colour;
    ctx.strokeStyle = item.colour;
    fillPolygon(ctx, item.points);
    ctx.stroke();  // closes the hairline seams between quads
  }
}

// A camera that stands or looks at a value not finite sees nothing at all:
// its view is left plain, with what the host showed and the badges that
// say which values they were.
const NO_VIEW_COLOUR = "#3a3a3a";
function drawNoView(ctx, v, flight, s, texts, drawn) {
  ctx.fillStyle = NO_VIEW_COLOUR;
  ctx.fillRect(0, 0, v.width, v.height);
  note(drawn, "no view");
  drawHostTexts(ctx, v, texts, drawn);
  drawBadges(ctx, v, flight, s, { within: false }, drawn);
  return { ...drawn, aircraftSeen: false, aircraftSize: 0, horizon: null, focal: v.focal, spacing: null,
           nearPlane: NEAR_PLANE };
}

// Draws one frame; answers what it drew, for the page's readout and tests.
// `marksOnly` (for tests over many frames, with a context that paints
// nothing) leaves out the ground grid's lines and the raised ground, which
// lay nothing out over the picture.
/**
 * @param {any} ctx
 * @param {any} width
 * @param {any} height
 * @param {any} flight
 * @param {import("./sampling.js").Sample} s
 * @param {any} texts
 * @param {any} fovDegrees
 * @param {any} quads
 * @param {boolean} [marksOnly]
 */
export function drawCameraView(ctx, width, height, flight, s, texts, fovDegrees, quads, marksOnly = false) {
  const drawn = { labels: [], boxes: [] };
  const v = viewOf(s.camera, s.pitch, s.heading, width, height, fovDegrees);
  ctx.save();
  ctx.clearRect(0, 0, width, height);
  if (valuesNotFinite(s).length > 0) {
    const none = drawNoView(ctx, v, flight, s, texts, drawn);
    ctx.restore();
    return none;
  }
  const aircraft = aircraftOnScreen(v, s, flight.model);
  const horizon = drawSky(ctx, v);
  const spacing = marksOnly ? gridSpacing(v, flight) : drawGroundGrid(ctx, v, flight);
  drawHaze(ctx, v, horizon);
  if (!marksOnly) drawScene(ctx, v, [quads, terrainQuadsAround(flight, v.camera)], s, aircraft);
  if (aircraft.faces.length) drawn.labels.push("aircraft");
  if (aircraft.seeThrough) drawn.labels.push("aircraft see-through");
  const siteTops = drawSites(ctx, v, flight);
  drawAimMark(ctx, v);
  drawHostTexts(ctx, v, texts, drawn);
  // The host's text stands where the host puts it and the marker at the
  // aircraft's true place; where they meet, the small model is drawn again
  // over the letters and its thin marker over both, in a colour of its own,
  // so that each still shows.
  const marker = markerBox(v, s, aircraft);
  const onText = marker !== null && drawn.boxes.some((b) => overlaps(b, marker));
  if (onText && !s.hidden) drawAircraft(ctx, aircraft);
  drawAircraftMarker(ctx, v, s, marker, aircraft.distance, drawn, onText);
  drawBadges(ctx, v, flight, s, aircraft, drawn);
  drawCompass(ctx, v, drawn);
  drawAircraftPointer(ctx, v, s, aircraft, drawn);
  // The sites' names, where they meet nothing of all that; the footer,
  // which says how many were left out, gives way to them.
  drawSiteNames(ctx, v, siteTops, drawn);
  drawFooter(ctx, v, fovDegrees, spacing, s, drawn);
  ctx.restore();
  return { ...drawn, aircraftSeen: aircraft.faces.length > 0, aircraftSize: aircraft.size, aircraftHeight: aircraft.height,
           horizon, focal: v.focal, spacing, nearPlane: NEAR_PLANE };
}
