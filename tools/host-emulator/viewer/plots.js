// The side view and the timeline, both over time and drawn by uPlot with one
// shared cursor. uPlot draws the series once; the current frame is marked on
// a canvas laid over each, so that playing costs a few strokes a frame.
"use strict";

const PLOT_SYNC = "orvane-replay";
const STRIP_ROWS = [
  ["placement", 14], ["ground check", 10], ["other camera", 14], ["nearest site", 22], ["keys", 46],
];

// A canvas over uPlot's plotting area, sized to it, for the current frame.
function overlayOn(u) {
  const canvas = document.createElement("canvas");
  canvas.className = "now";
  u.over.appendChild(canvas);
  const ratio = window.devicePixelRatio || 1;
  // Sized at first use: uPlot lays itself out after the page's script has run.
  const size = () => {
    const w = Math.round(u.over.clientWidth * ratio), h = Math.round(u.over.clientHeight * ratio);
    if (canvas.width === w && canvas.height === h) return;
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = u.over.clientWidth + "px";
    canvas.style.height = u.over.clientHeight + "px";
  };
  const ctx = canvas.getContext("2d");
  return { canvas, ctx, ratio, size };
}

function makeSideView(element, flight, width) {
  const { cols } = flight;
  const n = flight.kept;
  const aircraft = new Array(n), camera = new Array(n), ground = new Array(n);
  for (let k = 0; k < n; ++k) {
    aircraft[k] = cols.aircraft[2][k];
    const near = (cols.flags[k] & PLACEMENT_MASK) === PLACEMENT_NEAR;
    camera[k] = near ? cols.camera[2][k] : null;
    ground[k] = near ? groundAt(flight, cols.camera[0][k], cols.camera[1][k]) : null;
  }
  const u = new uPlot({
    width, height: 190,
    cursor: { sync: { key: PLOT_SYNC }, drag: { x: false, y: false }, points: { show: false } },
    legend: { show: true, live: false },
    scales: { x: { time: false, range: [flight.start, timeOf(flight, flight.frameCount)] } },
    axes: [{ label: "t (s)", size: 34, labelSize: 14 }, { label: "altitude", size: 70, labelSize: 14 }],
    series: [
      { label: "t" },
      { label: "aircraft", stroke: "#1f5fbf", width: 1.5 },
      { label: "camera (near)", stroke: "#d62728", width: 1.5 },
      { label: "ground under the camera", stroke: "#8c6d31", width: 1.2, dash: [4, 3] },
    ],
  }, [flight.times, aircraft, camera, ground], element);
  const over = overlayOn(u);
  return function drawSideNow(s) {
    const { ctx, ratio, canvas } = over;
    over.size();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const x = u.valToPos(s.t, "x");
    ctx.strokeStyle = "rgba(0,0,0,0.45)";
    ctx.lineWidth = 1;
    ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, u.over.clientHeight); ctx.stroke();
    const ya = u.valToPos(s.aircraft[2], "y");
    ctx.fillStyle = "#1f5fbf";
    ctx.beginPath(); ctx.arc(x, ya, 4, 0, 2 * Math.PI); ctx.fill();
    if (s.placement === "near") {
      const yc = u.valToPos(s.camera[2], "y");
      ctx.strokeStyle = "#555";
      ctx.setLineDash([4, 3]);
      ctx.beginPath(); ctx.moveTo(x, yc); ctx.lineTo(x, ya); ctx.stroke();  // the sight line, edge on
      ctx.setLineDash([]);
      ctx.fillStyle = "#d62728";
      ctx.fillRect(x - 4, yc - 4, 8, 8);
    }
  };
}

// The timeline: strips of state over the aim error, which is drawn with its
// tolerance band. Answers the function that marks the current frame and the
// mapping from a page x to a frame, for scrubbing.
function makeTimeline(container, flight, width) {
  const { cols } = flight;
  const n = flight.kept;
  const tol = flight.aimTolerance;
  const pitchError = new Array(n), headingError = new Array(n);
  let largest = 0;
  for (let k = 0; k < n; ++k) {
    const checked = (cols.flags[k] & FLAG_AIM_CHECKED) !== 0;
    pitchError[k] = checked ? cols.aimPitch[k] : null;
    headingError[k] = checked ? cols.aimHeading[k] : null;
    if (checked) largest = Math.max(largest, Math.abs(cols.aimPitch[k]) || 0, Math.abs(cols.aimHeading[k]) || 0);
  }
  const reach = Math.max(largest * 1.15, tol * 2.5);
  const plotElement = container.querySelector("#aim-plot");
  const u = new uPlot({
    width, height: 170,
    cursor: { sync: { key: PLOT_SYNC }, drag: { x: false, y: false }, points: { show: false } },
    legend: { show: true, live: false },
    scales: { x: { time: false, range: [flight.start, timeOf(flight, flight.frameCount)] },
              y: { range: [-reach, reach] } },
    axes: [{ label: "t (s)", size: 34, labelSize: 14 },
           { label: "aim error (rad)", size: 70, labelSize: 14, values: (self, ticks) => ticks.map((v) => v.toPrecision(2)) }],
    series: [
      { label: "t" },
      { label: "pitch error", stroke: "#9467bd", width: 1.3 },
      { label: "heading error", stroke: "#2ca02c", width: 1.3 },
    ],
    hooks: {
      drawClear: [(self) => {
        // The tolerance band, under the lines.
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
        c.fillText(`tolerance \u00b1${tol}`, self.bbox.left + 4, top - 3);
        c.restore();
      }],
    },
  }, [flight.times, pitchError, headingError], plotElement);

  // uPlot lays itself out once the page's script has run: the strips and
  // the marker follow its plotting area, so they are laid out at first use.
  let layout = null;
  function laidOut() {
    if (!layout || layout.plotWidth === 0) layout = layOutStrips(container, flight, width, u);
    return layout;
  }

  function drawTimelineNow(s) {
    const { nctx, now, ratio, xOfFrame, plotTop } = laidOut();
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
  return { drawTimelineNow, frameAtX };
}

// The strips, aligned with the plot's x axis, and the canvas for the
// current frame over strips and plot.
function layOutStrips(container, flight, width, u) {
  const strips = container.querySelector("#timeline-strips");
  const ratio = window.devicePixelRatio || 1;
  const plotLeft = u.over.offsetLeft, plotWidth = u.over.clientWidth;
  const stripHeight = STRIP_ROWS.reduce((sum, [, h]) => sum + h + 4, 0);
  strips.style.height = stripHeight + "px";
  strips.width = Math.round(width * ratio);
  strips.height = Math.round(stripHeight * ratio);
  strips.style.width = width + "px";
  const g = strips.getContext("2d");
  g.scale(ratio, ratio);
  const xOfFrame = (frame) => plotLeft + (frame / flight.frameCount) * plotWidth;
  const rows = {};
  let y = 0;
  g.font = "10px 'DejaVu Sans', sans-serif";
  for (const [name, h] of STRIP_ROWS) {
    rows[name] = [y, h];
    g.fillStyle = "#f0f0ec";
    g.fillRect(plotLeft, y, plotWidth, h);
    g.fillStyle = "#555";
    g.textAlign = "right";
    g.fillText(name, plotLeft - 4, y + Math.min(h, 14) - 3);
    y += h + 4;
  }
  g.textAlign = "left";
  const band = (row, stretches, colour, label) => {
    const [top, h] = rows[row];
    for (const [a, b] of stretches) {
      const x0 = xOfFrame(a), x1 = Math.max(xOfFrame(b), x0 + 1);
      g.fillStyle = colour;
      g.fillRect(x0, top, x1 - x0, h);
      // The label, or as much of it as fits: its words before the colon.
      const full = typeof label === "function" ? label(a, b) : label;
      const text = [full, full.split(":")[0]].find((t) => t && x1 - x0 > g.measureText(t).width + 6);
      if (text) {
        g.fillStyle = "#fff";
        g.fillText(text, x0 + 3, top + h - 3);
      }
    }
  };
  band("placement", flight.stretches.near, "#3f8f4f", "near");
  band("placement", flight.stretches.far, "#6b7894", "far: 7500 above the site");
  band("ground check", flight.stretches.lifted, "#ff7f0e", "");
  band("other camera", flight.stretches.other, "#a03030", (a) => {
    const other = otherCameraAt(flight, timeOf(flight, a));
    return `${other ? other.tag : "other"}: keys refused`;
  });
  // Nearest site: a mark and the new name at each change.
  {
    const [top, h] = rows["nearest site"];
    flight.stretches.sites.forEach(([frame, site], i) => {
      const x = xOfFrame(frame);
      const next = flight.stretches.sites[i + 1];
      const x1 = next ? xOfFrame(next[0]) : plotLeft + plotWidth;
      g.fillStyle = i % 2 ? "#dcd6c4" : "#e8e2cf";
      g.fillRect(x, top, x1 - x, h);
      g.fillStyle = "#6a4a00";
      g.fillRect(x, top, 2, h);
      g.fillStyle = "#333";
      const name = flight.sites[site] ? flight.sites[site].name : "?";
      g.save();
      g.beginPath(); g.rect(x, top, Math.max(0, x1 - x - 2), h); g.clip();
      g.fillText(name, x + 4, top + h - 7);
      g.restore();
    });
  }
  // Key events: a numbered mark, and the status line each brought, on
  // alternating heights so that neighbours stay apart.
  {
    const [top, h] = rows.keys;
    let lastRight = [-Infinity, -Infinity];
    for (const key of flight.keys) {
      const x = xOfFrame(key.frame);
      g.fillStyle = key.result === 1 ? "#6a3d9a" : "#a59bb5";
      g.fillRect(x - 0.5, top, 1.5, h);
      const label = `${key.number} ${key.name}` + (key.status >= 0 ? `: ${flight.texts[key.status]}` : "");
      const lane = lastRight[0] <= x ? 0 : lastRight[1] <= x ? 1 : -1;
      if (lane >= 0) {
        const ly = top + 12 + lane * 17;
        g.fillStyle = "#4b2a75";
        g.fillText(label, x + 3, ly);
        lastRight[lane] = x + 3 + g.measureText(label).width + 6;
      } else {
        g.fillStyle = "#4b2a75";
        g.fillText(String(key.number), x + 3, top + h - 3);
      }
    }
  }
  
  // The current frame, across strips and plot.
  const now = container.querySelector("#timeline-now");
  const nowHeight = () => container.clientHeight;
  now.width = Math.round(width * ratio);
  now.height = Math.round(nowHeight() * ratio);
  now.style.width = width + "px";
  now.style.height = nowHeight() + "px";
  const nctx = now.getContext("2d");
  const plotTop = strips.offsetHeight + u.over.offsetTop;
  return { nctx, now, ratio, xOfFrame, plotTop, plotLeft, plotWidth };
}
