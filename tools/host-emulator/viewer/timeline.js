// The timeline: the strips over the aim error's plot, one time axis, and
// the current frame marked across both. Scrubbing maps a page x to a frame.

import { makeAimPlot } from "./plots.js";
import { drawStrips } from "./strips.js";

// `sized` is called once the aim plot has its size, when the timeline must
// be drawn again.
export function makeTimeline(container, flight, width, sized) {
  // uPlot sets its plotting area's size a moment after it is made or asked
  // for a new one: the strips and the marker follow that area, so a layout
  // made before then is dropped then.
  let layout = null;
  const plot = makeAimPlot(container.querySelector("#aim-plot"), flight, width, () => {
    layout = null;
    sized();
  });
  const u = plot.u;
  const strips = container.querySelector("#timeline-strips");
  const now = container.querySelector("#timeline-now");
  const nctx = now.getContext("2d");
  const ratio = window.devicePixelRatio || 1;
  // Laid out at first use, and again after the plot has its size.
  function laidOut() {
    if (layout) return layout;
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
  }
  return { drawNow: drawTimelineNow, frameAtX, resize, layout: () => laidOut() };
}
