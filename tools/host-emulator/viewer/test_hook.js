// For tests and benchmarks: `window.orvane` goes to a frame and tells, once
// it is drawn, what was drawn there.

import { sampleAt } from "./sampling.js";
import { farSquareOf } from "./far_square.js";

const $ = (id) => document.getElementById(id);

function viewBox(canvas) {
  const r = canvas.getBoundingClientRect();
  return { x: r.left + canvas.clientLeft + window.scrollX, y: r.top + canvas.clientTop + window.scrollY,
           width: canvas.clientWidth, height: canvas.clientHeight };
}

function drawnNow(page) {
  const { state, stats } = page;
  const last = stats.last;
  return {
    frame: state.frame, sample: last.sample, labels: last.drawn.labels, boxes: last.drawn.boxes,
    focal: last.drawn.focal, aircraftSize: last.drawn.aircraftSize, aircraftHeight: last.drawn.aircraftHeight, compass: last.drawn.compass || null,
    pointer: last.drawn.pointer || null, spacing: last.drawn.spacing, top: last.top,
    fov: state.fov, view: viewBox($("camera-view")), topView: viewBox($("top-view")),
    readout: { placement: $("r-placement").textContent, frame: $("r-frame").textContent,
               time: $("r-time").textContent, site: $("r-site").textContent, status: $("r-status").textContent,
               distance: $("r-distance").textContent, aircraft: $("r-aircraft").textContent,
               units: $("r-units").textContent },
  };
}

// The camera view's context as the layout sees it, painting nothing: its
// state, transforms and text measures are the canvas's own, so the boxes
// worked out are those a drawing lays out; every other call (paths, fills,
// strokes, text, clearing) does nothing, so the canvas keeps what it shows.
// Its state changes are undone by the drawing's own save and restore.
/** @type {Set<string | symbol>} */
const LAYOUT_CALLS = new Set(["measureText", "save", "restore", "scale", "translate", "rotate", "transform",
  "setTransform", "resetTransform", "getTransform", "setLineDash", "getLineDash", "createLinearGradient",
  "createRadialGradient", "createConicGradient"]);
function layoutOnly(ctx) {
  const calls = new Map();
  const idle = () => {};
  return new Proxy(ctx, {
    get(target, key) {
      const value = target[key];
      if (typeof value !== "function") return value;
      if (!calls.has(key)) calls.set(key, LAYOUT_CALLS.has(key) ? value.bind(target) : idle);
      return calls.get(key);
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  });
}

export function testHook(page, controls, strict) {
  const { flight, stats } = page;
  return {
    strict,
    flight: { frameCount: flight.frameCount, rate: flight.rate, start: flight.start, clock: flight.clock, kept: flight.kept,
              ground: flight.groundElevation, hills: flight.hills.length, terrain: flight.terrain !== null,
              model: { kind: flight.model.kind, size: flight.model.size },
              sites: flight.sites.map((s) => s.name), aimTolerance: flight.aimTolerance,
              keyFrames: flight.keys.map((k) => k.frame), verdict: flight.verdict, findings: flight.findings,
              // Worked out when a test asks, not before the first frame.
              get stretches() { return flight.stretches; } },
    opening: page.opening,
    state: () => ({ ...page.state }),
    stats: () => ({ renders: stats.renders, renderMs: stats.renderMs, firstFrameMs: stats.firstFrameMs,
                    plotsMs: stats.plotsMs }),
    plotsReady: () => page.timeline !== null,
    sample: (frame) => sampleAt(flight, frame),
    keptFrames: () => Array.from(flight.cols.frame),
    farSquare: (site) => farSquareOf(flight.sites[site]),
    timelineLabels: () => {
      const l = page.timeline.layout();
      return { keys: l.keyBoxes, keyTickBottom: l.keyTickBottom };
    },
    // The strips' rows ([top, height] by name) and where frames fall on them.
    timelineLayout: () => {
      const l = page.timeline.layout();
      const r = $("timeline-strips").getBoundingClientRect();
      return { rows: l.rows, plotLeft: l.plotLeft, plotWidth: l.plotWidth, frameCount: l.frameCount,
               x: r.left + window.scrollX, y: r.top + window.scrollY };
    },
    // Goes to a frame, and answers once it is drawn: in the animation frame
    // that draws it, after the page's own tick, whose callback was asked for
    // first. Its paint follows; a screenshot asked for now waits for a frame
    // of its own, which shows it.
    goTo(frame) {
      page.state.playing = false;
      controls.setFrame(frame);
      return new Promise((resolve) => requestAnimationFrame(() => resolve(drawnNow(page))));
    },
    drawn: () => drawnNow(page),
    // For tools/render-video: the camera view alone at each of `frames`,
    // drawn at once, one after another, as the page draws it at that frame,
    // each as an image (a data: URL of `type` at `quality`, as the canvas's
    // toDataURL takes them). No animation frame is waited for, so a video's
    // frames come as fast as they are drawn; the rest of the page is left
    // as it was, and the view shows the last of them.
    viewImages(frames, type, quality) {
      page.state.playing = false;
      const canvas = /** @type {HTMLCanvasElement} */ ($("camera-view"));
      return frames.map((frame) => {
        page.drawCamera(frame);
        return canvas.toDataURL(type, quality);
      });
    },
    // Lays out each frame's camera view at once, painting nothing and
    // leaving out what lays nothing out (the ground grid's lines, the
    // raised ground), and answers what it lays over the picture there. For
    // checks over every kept frame, where the pixels are not looked at; the
    // page goes on showing the frame it was on.
    overlaysAt(frames) {
      const ctx = layoutOnly(page.camera.ctx);
      return frames.map((frame) => {
        const { sample, drawn } = page.drawCamera(frame, ctx, true);
        return { frame, placement: sample.placement, boxes: drawn.boxes };
      });
    },
  };
}
