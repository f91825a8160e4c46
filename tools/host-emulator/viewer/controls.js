// Playback and the controls: buttons, keys, the slider, scrubbing on the
// timeline. They change the page's state and ask for a render; playing
// advances the frame with the clock at the chosen speed, and from the end
// starts again at the first frame when looping.

import { eventFrom } from "./events.js";

const $ = (id) => document.getElementById(id);
/** @param {string} id */
const select = (id) => /** @type {HTMLSelectElement} */ ($(id));
/** @param {string} id */
const input = (id) => /** @type {HTMLInputElement} */ ($(id));

function playback(page) {
  const { state, flight } = page;
  let renderWanted = false, lastTick = null;
  function tick(now) {
    renderWanted = false;
    if (state.playing) {
      if (lastTick !== null) state.position += (now - lastTick) / 1000 * flight.rate * state.speed;
      lastTick = now;
      if (state.position >= flight.frameCount - 1) {
        if (state.loop) state.position = 0;
        else { state.position = flight.frameCount - 1; state.playing = false; lastTick = null; }
      }
      state.frame = Math.floor(state.position);
    }
    page.render();
    if (state.playing) requestRender();
  }
  function requestRender() {
    if (renderWanted) return;
    renderWanted = true;
    requestAnimationFrame(tick);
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
  return { setFrame, setPlaying, requestRender };
}

// The speeds of the speed list, slowest first; a step from the chosen one.
function stepSpeed(page, step) {
  const list = select("speed");
  const index = Math.max(0, Math.min(list.options.length - 1, list.selectedIndex + step));
  list.selectedIndex = index;
  page.state.speed = Number(list.options[index].value);
}

function setLoop(page, loop) {
  page.state.loop = loop;
  input("loop").checked = loop;
}

// With --compare: the camera view through this build's eye or the other's.
function setEye(page, p, eye) {
  if (!page.flight.compare) return;
  page.state.eye = eye;
  $("eye").textContent = eye === "other" ? "eye: other build" : "eye: this build";
  p.requestRender();
}

// The camera view and its controls fill the screen, or leave it.
function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else $("camera-pane").requestFullscreen();
}

function toEvent(page, p, step) {
  const frame = eventFrom(page.flight.events, page.state.frame, step);
  if (frame !== null) p.setFrame(frame);
}

// One row a key: the keys' table, which the page's one line lists.
function keyTable(page, p) {
  const { state, flight } = page;
  return {
    " ": () => p.setPlaying(!state.playing), "ArrowLeft": () => p.setFrame(state.frame - 1),
    "ArrowRight": () => p.setFrame(state.frame + 1), "Home": () => p.setFrame(0),
    "End": () => p.setFrame(flight.frameCount - 1),
    "n": () => toEvent(page, p, 1), "p": () => toEvent(page, p, -1),
    "l": () => setLoop(page, !state.loop), "f": () => toggleFullscreen(),
    "+": () => stepSpeed(page, 1), "=": () => stepSpeed(page, 1), "-": () => stepSpeed(page, -1),
    "o": () => setEye(page, p, state.eye === "other" ? "this" : "other"),
  };
}

function bindKeys(page, p) {
  const table = keyTable(page, p);
  document.addEventListener("keydown", (e) => {
    if (e.target instanceof HTMLSelectElement || e.altKey || e.ctrlKey || e.metaKey) return;
    const act = table[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (!act) return;
    e.preventDefault();
    act();
  });
}

// Scrubbing: press on the timeline and drag.
function bindScrubbing(page, p) {
  const t = $("timeline");
  t.addEventListener("pointerdown", (e) => {
    if (!page.timeline) return;
    t.setPointerCapture(e.pointerId);
    p.setFrame(page.timeline.frameAtX(e.clientX));
  });
  t.addEventListener("pointermove", (e) => {
    if (page.timeline && t.hasPointerCapture(e.pointerId)) p.setFrame(page.timeline.frameAtX(e.clientX));
  });
}

export function bindControls(page) {
  const { state, flight } = page;
  const p = playback(page);
  const buttons = { "to-start": () => p.setFrame(0), "step-back": () => p.setFrame(state.frame - 1),
    "play": () => p.setPlaying(!state.playing), "step-forward": () => p.setFrame(state.frame + 1),
    "to-end": () => p.setFrame(flight.frameCount - 1) };
  for (const [id, act] of Object.entries(buttons))
    $(id).addEventListener("click", () => { act(); $(id).blur(); });
  const speed = select("speed"), loop = input("loop"), fov = select("fov"), scrub = input("scrub");
  speed.addEventListener("change", () => { state.speed = Number(speed.value); speed.blur(); });
  loop.addEventListener("change", () => { setLoop(page, loop.checked); loop.blur(); });
  fov.addEventListener("change", () => { state.fov = Number(fov.value); fov.blur(); p.requestRender(); });
  scrub.addEventListener("input", () => p.setFrame(Number(scrub.value)));
  if (flight.compare) {
    $("eye").hidden = false;
    $("eye").addEventListener("click", () => { setEye(page, p, state.eye === "other" ? "this" : "other"); $("eye").blur(); });
    $("key-line").textContent += " \u00b7 O the other build's eye";
  }
  bindKeys(page, p);
  bindScrubbing(page, p);
  return p;
}
