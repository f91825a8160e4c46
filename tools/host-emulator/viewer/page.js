// The replay page: one state record (the frame, playing or not, the speed,
// the field of view) and one render() that draws every pane from it and
// from the flight's columns. Controls only change the state and ask for a
// render. The first frame is drawn as soon as the data is decoded; the
// plots follow.

import { decodeFlight } from "./payload.js";
import { readFlight } from "./flight_data.js";
import { sampleAt, textsOnScreen } from "./sampling.js";
import { hillMeshes } from "./terrain_mesh.js";
import { drawCameraView } from "./camera_view.js";
import { makeTopView } from "./top_view.js";
import { makeSideView } from "./plots.js";
import { makeTimeline } from "./timeline.js";
import { describeHeader, fillKeyList } from "./page_header.js";
import { readout } from "./readout.js";
import { openingFrame } from "./opening.js";
import { bindControls } from "./controls.js";
import { testHook } from "./test_hook.js";
import { grouped } from "./text_format.js";
import { runsStrict } from "./strict_mode.js";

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

function makePage(flight) {
  const page = {
    flight, state: { frame: 0, playing: false, speed: 1, fov: DEFAULT_FOV, position: 0 },
    stats: { renders: 0, renderMs: 0, firstFrameMs: null, plotsMs: null, last: null },
    camera: sizeCameraCanvas($("camera-view")), quads: hillMeshes(flight),
    drawTop: makeTopView($("top-view"), flight), side: null, timeline: null,
  };
  page.render = () => render(page);
  return page;
}

function render(page) {
  const began = performance.now();
  const { flight, state, camera } = page;
  const s = sampleAt(flight, state.frame);
  const drawn = drawCameraView(camera.ctx, camera.width, camera.height, flight, s, textsOnScreen(flight, s.frame),
                               state.fov, page.quads);
  const top = page.drawTop(s, state.fov);
  $("top-note").textContent = `${top.frame} \u00b7 grid every ${grouped(top.step)}`;
  if (page.side) page.side.drawNow(s);
  if (page.timeline) page.timeline.drawNow(s);
  readout(flight, s);
  $("scrub").value = String(s.frame);
  $("play").textContent = state.playing ? "pause" : "play";
  $("fov-note").textContent = `${state.fov}\u00b0 vertical` + (state.fov === DEFAULT_FOV ? " (default)" : "");
  page.stats.renders++;
  page.stats.renderMs += performance.now() - began;
  page.stats.last = { sample: s, drawn, top };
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
// width when it changes.
function makePlots(page) {
  runPlottingLibrary();
  const width = plotWidth();
  page.drawTop.withTracks();
  page.side = makeSideView($("side-view"), page.flight, width);
  page.timeline = makeTimeline($("timeline"), page.flight, width);
  page.stats.plotsMs = performance.now();
}

function resize(page) {
  page.camera = sizeCameraCanvas($("camera-view"));
  page.drawTop = makeTopView($("top-view"), page.flight);
  if (page.side) {
    page.drawTop.withTracks();
    const width = plotWidth();
    page.side.resize(width);
    page.timeline.resize(width);
  }
  page.render();
}

async function start() {
  const { header, columns } = await decodeFlight($("flight").textContent);
  const flight = readFlight(header, columns);
  describeHeader(flight);
  const page = makePage(flight);
  const controls = bindControls(page);
  fillKeyList(flight, controls.setFrame);
  $("scrub").max = String(flight.frameCount - 1);
  page.opening = openingFrame(flight, page.camera.width, page.camera.height, page.state.fov);
  page.state.frame = page.state.position = page.opening;
  page.render();
  page.stats.firstFrameMs = performance.now();
  window.orvane = testHook(page, controls, runsStrict());
  setTimeout(() => {
    makePlots(page);
    page.render();
    let pending = 0;
    window.addEventListener("resize", () => { clearTimeout(pending); pending = setTimeout(() => resize(page), 50); });
  }, 0);
}

start().catch((e) => {
  $("subtitle").textContent = `This page could not read its flight: ${e.message}`;
  throw e;
});
