// Playback and the controls: buttons, keys, the slider, scrubbing on the
// timeline. They change the page's state and ask for a render; playing
// advances the frame with the clock at the chosen speed.

const $ = (id) => document.getElementById(id);

function playback(page) {
  const { state, flight } = page;
  let renderWanted = false, lastTick = null;
  function tick(now) {
    renderWanted = false;
    if (state.playing) {
      if (lastTick !== null) state.position += (now - lastTick) / 1000 * flight.rate * state.speed;
      lastTick = now;
      if (state.position >= flight.frameCount - 1) { state.position = flight.frameCount - 1; state.playing = false; lastTick = null; }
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

function bindKeys(page, p) {
  const { state, flight } = page;
  document.addEventListener("keydown", (e) => {
    if (e.target instanceof HTMLSelectElement || e.altKey || e.ctrlKey || e.metaKey) return;
    const act = { " ": () => p.setPlaying(!state.playing), "ArrowLeft": () => p.setFrame(state.frame - 1),
      "ArrowRight": () => p.setFrame(state.frame + 1), "Home": () => p.setFrame(0),
      "End": () => p.setFrame(flight.frameCount - 1) }[e.key];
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
    $(id).addEventListener("click", (e) => { act(); e.currentTarget.blur(); });
  $("speed").addEventListener("change", (e) => { state.speed = Number(e.target.value); e.target.blur(); });
  $("fov").addEventListener("change", (e) => { state.fov = Number(e.target.value); e.target.blur(); p.requestRender(); });
  $("scrub").addEventListener("input", (e) => p.setFrame(Number(e.target.value)));
  bindKeys(page, p);
  bindScrubbing(page, p);
  return p;
}
