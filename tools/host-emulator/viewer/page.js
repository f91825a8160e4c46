// The replay page: one state record (the frame, playing or not, the speed,
// the field of view) and one render(frame) that draws every pane from it and
// from the flight's columns. Controls only change the state and ask for a
// render.
"use strict";

const DEFAULT_FOV = 40;  // degrees, vertical

const flight = readFlight(document.getElementById("flight").textContent);
const state = { frame: 0, playing: false, speed: 1, fov: DEFAULT_FOV, position: 0 };
const stats = { renders: 0, renderMs: 0, firstFrameMs: null, lastLabels: [], lastSample: null, lastFocal: 0 };

const $ = (id) => document.getElementById(id);
const cameraCanvas = $("camera-view");
const cameraContext = (() => {
  const ratio = window.devicePixelRatio || 1;
  const w = cameraCanvas.clientWidth || cameraCanvas.width, h = cameraCanvas.clientHeight || cameraCanvas.height;
  cameraCanvas.width = Math.round(w * ratio);
  cameraCanvas.height = Math.round(h * ratio);
  const ctx = cameraCanvas.getContext("2d");
  ctx.scale(ratio, ratio);
  return { ctx, width: w, height: h };
})();
const hills = hillMeshes(flight);

function fmt(value, digits) {
  return Number.isFinite(value) ? value.toFixed(digits) : String(value);
}

function describeHeader() {
  document.title = `${flight.title}: replay`;
  $("title").textContent = flight.title;
  const seconds = flight.frameCount / flight.rate;
  $("subtitle").textContent = `${flight.viewName} (${flight.plugin}) flown by the host emulator from ${flight.scenario}: ` +
    `${flight.frameCount} frames at ${flight.rate} a second (${fmt(seconds, 1)} s), ${flight.distance} distance, ` +
    `aim tolerance ${flight.aimTolerance} rad.`;
  const th = flight.thinning;
  const notes = [];
  if (flight.kept < flight.frameCount) {
    notes.push(`Thinned to keep the page small: ${flight.kept} of ${flight.frameCount} frames kept ` +
      `(every frame within ${fmt(th.window / flight.rate, 1)} s of a change of placement, lift, site or camera, and of each key; ` +
      `one in ${th.every} elsewhere). Frames between are interpolated, and marked so.`);
    if (th.compactions > 0)
      notes.push(`The flight changed so often that even the frames near changes were thinned (${th.compactions} times): ` +
        `one in ${th.strides[1]} of them is kept.`);
  }
  if (flight.droppedTexts > 0) notes.push(`${flight.droppedTexts} text showings past the page's limit are left out.`);
  if (notes.length) { $("thinning").textContent = notes.join(" "); $("thinning").hidden = false; }
}

function fillKeyList() {
  const body = $("key-list").querySelector("tbody");
  for (const key of flight.keys) {
    const row = document.createElement("tr");
    if (key.result !== 1) row.className = "refused";
    const cells = [key.number, fmt(timeOf(flight, key.frame), 2), `${key.name} (${key.code}, ${key.word})`,
      key.result === 1 ? "handled" : `${key.result}`, key.tag,
      key.status >= 0 ? flight.texts[key.status] : "(none)"];
    cells.forEach((text, i) => {
      const cell = document.createElement("td");
      cell.textContent = String(text);
      if (i === 5) cell.className = "status";
      row.appendChild(cell);
    });
    row.addEventListener("click", () => { setFrame(key.frame); });
    body.appendChild(row);
  }
  if (flight.keys.length === 0) $("keys-pane").hidden = true;
}

describeHeader();
fillKeyList();
const plotWidth = Math.max(600, document.documentElement.clientWidth - 40);
const drawTopView = makeTopView($("top-view"), flight);
const drawSideNow = makeSideView($("side-view"), flight, plotWidth);
const timeline = makeTimeline($("timeline"), flight, plotWidth);
$("scrub").max = String(flight.frameCount - 1);

function readout(s) {
  const site = flight.sites[s.site];
  $("r-time").textContent = `${fmt(s.t, 3)} s`;
  $("r-frame").textContent = `${s.frame} of ${flight.frameCount}` + (s.exact ? "" : " (interpolated)");
  $("r-placement").textContent = s.placement === "far" ? "far: 7500 above the site, looking down"
    : s.placement + (s.lifted ? ", lifted by the ground check" : "") + (s.otherCamera ? "; another camera shown, keys refused" : "");
  $("r-site").textContent = site ? site.name : "?";
  const status = latestStatus(flight, s.frame);
  $("r-status").textContent = status === null ? "(none yet)" : status;
  $("r-camera").textContent = `h0 ${fmt(s.camera[0], 2)}  h1 ${fmt(s.camera[1], 2)}  alt ${fmt(s.camera[2], 2)}`;
  $("r-angles").textContent = `pitch ${fmt(s.pitch, 4)} rad (${fmt(s.pitch * 180 / Math.PI, 2)}\u00b0)\n` +
    `heading ${fmt(s.heading, 4)} rad (${fmt(s.heading * 180 / Math.PI, 2)}\u00b0)`;
  $("r-aim").textContent = s.aimChecked
    ? `pitch ${s.aimPitch.toExponential(2)}  heading ${s.aimHeading.toExponential(2)} rad` +
      (Math.max(Math.abs(s.aimPitch), Math.abs(s.aimHeading)) > flight.aimTolerance ? "  OUTSIDE tolerance" : "")
    : s.placement === "near" ? (s.lifted ? "not checked: lifted" : "not checked") : "not checked: far";
}

function render() {
  const began = performance.now();
  const s = sampleAt(flight, state.frame);
  const texts = textsOnScreen(flight, s.frame);
  const { ctx, width, height } = cameraContext;
  const drawn = drawCameraView(ctx, width, height, flight, s, texts, state.fov, hills);
  drawTopView(s, state.fov);
  drawSideNow(s);
  timeline.drawTimelineNow(s);
  readout(s);
  $("scrub").value = String(s.frame);
  $("play").textContent = state.playing ? "pause" : "play";
  $("fov-note").textContent = `${state.fov}\u00b0 vertical` + (state.fov === DEFAULT_FOV ? " (default)" : "");
  stats.renders++;
  stats.renderMs += performance.now() - began;
  stats.lastLabels = drawn.labels;
  stats.lastSample = s;
  stats.lastFocal = drawn.focal;
  if (stats.firstFrameMs === null) stats.firstFrameMs = performance.now();
}

let renderWanted = false;
function requestRender() {
  if (renderWanted) return;
  renderWanted = true;
  requestAnimationFrame(tick);
}

let lastTick = null;
function tick(now) {
  renderWanted = false;
  if (state.playing) {
    if (lastTick !== null) state.position += (now - lastTick) / 1000 * flight.rate * state.speed;
    lastTick = now;
    if (state.position >= flight.frameCount - 1) { state.position = flight.frameCount - 1; state.playing = false; lastTick = null; }
    state.frame = Math.floor(state.position);
  }
  render();
  if (state.playing) requestRender();
}

function setFrame(frame) {
  state.frame = Math.max(0, Math.min(flight.frameCount - 1, Math.round(frame)));
  state.position = state.frame;
  requestRender();
}

function setPlaying(playing) {
  if (playing && state.frame >= flight.frameCount - 1) setFrame(0);
  state.playing = playing;
  lastTick = null;
  requestRender();
}

// Controls.
const buttons = { "to-start": () => setFrame(0), "step-back": () => setFrame(state.frame - 1),
  "play": () => setPlaying(!state.playing), "step-forward": () => setFrame(state.frame + 1),
  "to-end": () => setFrame(flight.frameCount - 1) };
for (const [id, act] of Object.entries(buttons))
  $(id).addEventListener("click", (e) => { act(); e.currentTarget.blur(); });
$("speed").addEventListener("change", (e) => { state.speed = Number(e.target.value); e.target.blur(); });
$("fov").addEventListener("change", (e) => { state.fov = Number(e.target.value); e.target.blur(); requestRender(); });
$("scrub").addEventListener("input", (e) => setFrame(Number(e.target.value)));
document.addEventListener("keydown", (e) => {
  if (e.target instanceof HTMLSelectElement || e.altKey || e.ctrlKey || e.metaKey) return;
  const act = { " ": () => setPlaying(!state.playing), "ArrowLeft": () => setFrame(state.frame - 1),
    "ArrowRight": () => setFrame(state.frame + 1), "Home": () => setFrame(0),
    "End": () => setFrame(flight.frameCount - 1) }[e.key];
  if (!act) return;
  e.preventDefault();
  act();
});
{
  // Scrubbing: press on the timeline and drag.
  const t = $("timeline");
  t.addEventListener("pointerdown", (e) => {
    t.setPointerCapture(e.pointerId);
    setFrame(timeline.frameAtX(e.clientX));
  });
  t.addEventListener("pointermove", (e) => {
    if (t.hasPointerCapture(e.pointerId)) setFrame(timeline.frameAtX(e.clientX));
  });
}

// For tests and benchmarks: go to a frame and learn, once it is drawn, what
// was drawn there.
window.orvane = {
  flight: { frameCount: flight.frameCount, rate: flight.rate, start: flight.start, kept: flight.kept,
            sites: flight.sites.map((s) => s.name), aimTolerance: flight.aimTolerance,
            keyFrames: flight.keys.map((k) => k.frame) },
  state: () => ({ ...state }),
  stats: () => ({ renders: stats.renders, renderMs: stats.renderMs, firstFrameMs: stats.firstFrameMs }),
  sample: (frame) => sampleAt(flight, frame),
  keptFrames: () => Array.from(flight.cols.frame),
  // Goes to a frame, and answers after the browser has painted it.
  goTo(frame) {
    state.playing = false;
    setFrame(frame);
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(this.drawn()))));
  },
  drawn: () => {
    const r = cameraCanvas.getBoundingClientRect();
    return { frame: state.frame, sample: stats.lastSample, labels: stats.lastLabels, focal: stats.lastFocal,
             fov: state.fov, view: { x: r.left + cameraCanvas.clientLeft + window.scrollX, y: r.top + cameraCanvas.clientTop + window.scrollY,
                     width: cameraCanvas.clientWidth, height: cameraCanvas.clientHeight },
             readout: { placement: $("r-placement").textContent, frame: $("r-frame").textContent,
                        time: $("r-time").textContent, site: $("r-site").textContent, status: $("r-status").textContent } };
  },
};

// The first frame once uPlot has laid out its plots.
requestRender();
