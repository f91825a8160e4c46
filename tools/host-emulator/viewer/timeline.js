// The timeline: the strips over the aim error's plot, one time axis, and
// the current frame marked across both. Scrubbing maps a page x to a frame.

import { makeAimPlot } from "./plots.js";
import { drawStrips } from "./strips.js";

export function makeTimeline(container, flight, width) {
  const plot = makeAimPlot(container.querySelector("#aim-plot"), flight, width);
  const u = plot.u;
  const strips = container.querySelector("#timeline-strips");
  const now = container.querySelector("#timeline-now");
  const nctx = now.getContext("2d");
  const ratio = window.devicePixelRatio || 1;
  // uPlot lays itself out once the page's script has run: the strips and the
  // marker follow its plotting area, so they are laid out at first use, and
  // again when the window changes.
  let layout = null;
  // uPlot commits a new size a moment after it is asked for: a layout made
  // before that is made again once the plot's width is its own.
  function laidOut() {
    if (layout && layout.plotWidth > 0 && layout.plotWidth === u.over.clientWidth) return layout;
    layout = drawStrips(strips, flight, width, u.over.offsetLeft, u.over.clientWidth);
    const height = container.clientHeight;
    now.width = Math.round(width * ratio);
    now.height = Math.round(height * ratio);
    now.style.width = width + "px";
    now.style.height = height + "px";
    layout.plotTop = strips.offsetHeight + u.over.offsetTop;
    return layout;
  }
  function drawTimelineNow(s) {
    const { xOfFrame, plotTop } = laidOut();
    nctx.setTransform(1, 0, 0, 1, 0, 0);
    nctx.clearRect(0, 0, now.width, now.height);
    nctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const x = xOfFrame(s.frame + 0.5);
    nctx.strokeStyle = "#000";
    nctx.lineWidth = 1.5;
    nctx.beginPath(); nctx.moveTo(x, 0); nctx.lineTo(x, plotTop + u.over.clientHeight); nctx.stroke();
    nctx.fillStyle = "#000";
    nctx.beginPath(); nctx.moveTo(x - 5, 0); nctx.lineTo(x + 5, 0); nctx.lineTo(x, 7); nctx.closePath(); nctx.fill();
  }
  function frameAtX(clientX) {
    const { plotLeft, plotWidth } = laidOut();
    const left = container.getBoundingClientRect().left + plotLeft;
    const w = Math.max(0, Math.min(1, (clientX - left) / plotWidth));
    return Math.min(flight.frameCount - 1, Math.floor(w * flight.frameCount));
  }
  function resize(w) {
    width = w;
    plot.resize(w);
    layout = null;
  }
  return { drawNow: drawTimelineNow, frameAtX, resize, layout: () => laidOut() };
}
