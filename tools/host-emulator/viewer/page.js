// The replay page: one state record (the frame, playing or not, the speed,
// the field of view) and one render() that draws every pane from it and
// from the flight's columns. Controls only change the state and ask for a
// render. The camera view and the readout are drawn as soon as the data is
// decoded; once they are on screen the top view follows, then the plots.

import { bytesOfBase64, inflate, columnDecoder } from "./payload.js";
import { readHeader, withColumns } from "./flight_data.js";
import { sampleAt, textsOnScreen } from "./sampling.js";
import { hillMeshes } from "./terrain_mesh.js";
import { drawCameraView } from "./camera_view.js";
import { makeTopView } from "./top_view.js";
import { makeSideView } from "./plots.js";
import { makeTimeline } from "./timeline.js";
import { describeHeader, fillKeyList } from "./page_header.js";
import { readout } from "./readout.js";
import { openOnFirstFrames } from "./opening.js";
import { bindControls } from "./controls.js";
import { testHook } from "./test_hook.js";
import { grouped } from "./text_format.js";
import { runsStrict } from "./strict_mode.js";
import { momentOf, frameOfMoment } from "./events.js";
import { leftOutText } from "./label_places.js";

const DEFAULT_FOV = 40;  // degrees, vertical

const $ = (id) => document.getElementById(id);

// The camera view's canvas, sized to its box on screen for the device.
function sizeCameraCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth || canvas.width, h = canvas.clientHeight || canvas.height;
  canvas.width = Math.round(w * ratio);
  canvas.height = Math.round(h * ratio);
  const ctx = canvas.getContext("2d");
  ctx.scale(ratio, ratio);
  return { ctx, width: w, height: h };
}

function plotWidth() {
  return Math.max(320, document.documentElement.clientWidth - 40);
}

function makePage(flight, camera) {
  const page = {
    flight, state: { frame: 0, playing: false, speed: 1, fov: DEFAULT_FOV, position: 0, loop: false, eye: "this" },
    address: { shown: null, at: -Infinity, pending: 0 },
    stats: { renders: 0, renderMs: 0, firstFrameMs: null, plotsMs: null, last: null },
    camera, quads: hillMeshes(flight),
    drawTop: null, side: null, timeline: null,
  };
  page.render = () => render(page);
  page.drawCamera = (frame, ctx, marksOnly) => drawCamera(page, frame, ctx, marksOnly);
  return page;
}

// The camera view alone, at a frame: its sample and what it drew there; on
// the view's own canvas unless given another context of the same size
// (drawCameraView tells of `marksOnly`).
function drawCamera(page, frame, ctx = page.camera.ctx, marksOnly = false) {
  const { flight, state, camera } = page;
  const s = eyeOf(sampleAt(flight, frame), state.eye);
  const drawn = drawCameraView(ctx, camera.width, camera.height, flight, s, textsOnScreen(flight, s.frame),
                               state.fov, page.quads, marksOnly);
  return { sample: s, drawn };
}

// With --compare the camera view can look through the other build's eye:
// its camera and angles, with this build's texts (the page holds only
// where the other's differ).
function eyeOf(s, eye) {
  if (eye !== "other" || !s.other) return s;
  return { ...s, camera: s.other.camera, pitch: s.other.pitch, heading: s.other.heading, eye: "other" };
}

function render(page) {
  const began = performance.now();
  const { flight, state } = page;
  const { sample: s, drawn } = drawCamera(page, state.frame);
  const top = page.drawTop ? page.drawTop(s, state.fov) : null;
  if (top) $("top-note").textContent = `${top.frame} \u00b7 grid every ${grouped(top.step)}` +
    (top.namesLeftOut ? ` \u00b7 site ${leftOutText(top.namesLeftOut)}` : "");
  if (page.side) page.side.drawNow(s);
  if (page.timeline) page.timeline.drawNow(s);
  readout(flight, s);
  /** @type {HTMLInputElement} */ ($("scrub")).value = String(s.frame);
  $("play").textContent = state.playing ? "pause" : "play";
  $("fov-note").textContent = `${state.fov}\u00b0 vertical` + (state.fov === DEFAULT_FOV ? " (default)" : "");
  followAddress(page);
  page.stats.renders++;
  page.stats.renderMs += performance.now() - began;
  page.stats.last = { sample: s, drawn, top };
}

// The address names the frame shown ("approach.html#t=104.333"), so that
// any frame can be shared. It is rewritten at most a few times a second,
// the last frame always (a browser refuses a page that rewrites its address
// on every frame, and a test may go through hundreds of frames a second).
const ADDRESS_EVERY_MS = 250;
function followAddress(page) {
  const address = page.address;
  const moment = momentOf(page.flight, page.state.frame);
  clearTimeout(address.pending);
  if (moment === address.shown) return;
  const now = performance.now();
  if (now - address.at < ADDRESS_EVERY_MS) {
    address.pending = setTimeout(() => followAddress(page), address.at + ADDRESS_EVERY_MS - now);
    return;
  }
  history.replaceState(null, "", moment);
  Object.assign(address, { shown: moment, at: now });
}

// uPlot, from the script element that holds it: run only now, so that
// reading it keeps nothing from the first frame.
function runPlottingLibrary() {
  if (typeof uPlot !== "undefined") return;
  const script = document.createElement("script");
  script.textContent = $("plotting-library").textContent;
  document.body.append(script);
}

// The plots, once the first frame is on screen; made again to the window's
// width when it changes. Their marks are drawn on their plotting areas, which
// uPlot sizes a moment after it is made or resized: the page is drawn again
// then, once for both plots, before the browser paints.
function makePlots(page) {
  runPlottingLibrary();
  const width = plotWidth();
  page.drawTop.withTracks();
  let asked = false;
  const sized = () => {
    if (asked) return;
    asked = true;
    queueMicrotask(() => { asked = false; page.render(); });
  };
  page.side = makeSideView($("side-view"), page.flight, width, sized);
  page.timeline = makeTimeline($("timeline"), page.flight, width, sized);
  page.stats.plotsMs = performance.now();
}

// With plots, the page is drawn once they have their new size (their
// `sized`); drawn now, it would follow their sizes from before.
function resize(page) {
  page.camera = sizeCameraCanvas($("camera-view"));
  page.drawTop = makeTopView($("top-view"), page.flight);
  if (!page.side) {
    page.render();
    return;
  }
  page.drawTop.withTracks();
  const width = plotWidth();
  page.side.resize(width);
  page.timeline.resize(width);
}

// The head and the camera view's size are settled while the columns are
// inflated, so that the page is laid out once before its first frame; the
// first frame is drawn from the first kept frames, and the rest are decoded
// once it is on screen.
async function start() {
  const header = JSON.parse($("flight").textContent);
  const packed = header.columns;
  const inflating = inflate(bytesOfBase64(packed.deflated));
  const flight = readHeader(header);
  describeHeader(flight);
  const camera = sizeCameraCanvas($("camera-view"));
  const decoder = columnDecoder(await inflating, packed.layout, packed.count);
  const page = makePage(flight, camera);
  const controls = bindControls(page);
  fillKeyList(flight, controls.setFrame);
  /** @type {HTMLInputElement} */ ($("scrub")).max = String(flight.frameCount - 1);
  page.opening = openOnFirstFrames(flight, decoder, camera.width, camera.height, page.state.fov);
  page.state.frame = page.state.position = page.opening;
  // An address that names a moment opens there, from every frame decoded.
  const asked = frameOfMoment(flight, location.hash);
  if (asked !== null) {
    decoder.decodeTo(decoder.count);
    withColumns(flight, decoder.columns);
    page.state.frame = page.state.position = asked;
  }
  window.addEventListener("hashchange", () => {
    const frame = frameOfMoment(flight, location.hash);
    if (frame !== null && frame !== page.state.frame) controls.setFrame(frame);
  });
  page.render();
  afterPaint(() => {
    page.stats.firstFrameMs = performance.now();
    decoder.decodeTo(decoder.count);
    withColumns(flight, decoder.columns);
    window.orvane = testHook(page, controls, runsStrict());
    page.drawTop = makeTopView($("top-view"), flight);
    page.render();
    afterPaint(() => {
      makePlots(page);
      let pending = 0;
      window.addEventListener("resize", () => { clearTimeout(pending); pending = setTimeout(() => resize(page), 50); });
    });
  });
}

// Runs `then` once the browser has painted what is drawn now: a task queued
// from the next animation frame runs after that frame's paint.
function afterPaint(then) {
  requestAnimationFrame(() => setTimeout(then, 0));
}

start().catch((e) => {
  $("subtitle").textContent = `This page could not read its flight: ${e.message}`;
  throw e;
});
