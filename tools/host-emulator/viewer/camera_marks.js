// What the page lays over the camera's picture: the sites' markers, the
// host's texts as a host shows them, the badges that say what the frame is,
// the aim mark, a compass and the footer. Each notes its label and its box
// in `drawn`, so that tests can check that nothing sits on anything else.

import { toView, toScreen, segmentOnScreen, NEAR_PLANE } from "./projection.js";
import { otherCameraAt, valuesNotFinite } from "./sampling.js";
import { SITE_NAME_TEXT, STATUS_TEXT } from "./flags.js";
import { FAR_HEIGHT } from "./far_square.js";
import { fixed, grouped } from "./text_format.js";
import { groupedByPlace, groupTexts, labelOfGroup, leftOutText, overlaps } from "./label_places.js";

export const BADGE_HEIGHT = 22, BADGE_GAP = 4;

export function note(drawn, label, x, y, w, h) {
  drawn.labels.push(label);
  if (w !== undefined) drawn.boxes.push({ label, x, y, w, h });
}

// A box of the page's own moved down (or up) past whatever it would meet of
// what is drawn already: the host's texts stand where the host puts them and
// the aircraft's marker at its true place, so the page's labels give way.
export function clearOf(box, drawn, upward = false) {
  const moved = { ...box };
  for (let hit; (hit = drawn.boxes.find((b) => overlaps(b, moved))); )
    moved.y = upward ? hit.y - BADGE_GAP - moved.h : hit.y + hit.h + BADGE_GAP;
  return moved;
}

// Text with a dark outline, readable over sky and ground; answers its width.
export function outlinedText(ctx, text, x, y, font, fill) {
  ctx.font = font;
  ctx.lineJoin = "round";
  ctx.lineWidth = 3;
  ctx.strokeStyle = "rgba(0,0,0,0.75)";
  ctx.strokeText(text, x, y);
  ctx.fillStyle = fill;
  ctx.fillText(text, x, y);
  return ctx.measureText(text).width;
}

function leftOf(ctx, x, w) {
  return ctx.textAlign === "center" ? x - w / 2 : ctx.textAlign === "right" ? x - w : x;
}

const SITE_FONT = "bold 13px 'DejaVu Sans', sans-serif";
// Sites whose feet fall this close on screen share one label.
const SITES_AT_ONE_POINT = 10;

// Each site in the picture as a yellow diamond on a mast of 15; answers
// the masts' tops, where their names go (drawSiteNames).
export function drawSites(ctx, v, flight) {
  const tops = [];
  for (const site of flight.sites) {
    const foot = toView(v, site.h0, site.h1, site.alt);
    if (foot[2] < NEAR_PLANE) continue;
    const [x, y] = toScreen(v, foot);
    if (x < -200 || x > v.width + 200 || y < -50 || y > v.height + 50) continue;
    const seg = segmentOnScreen(v, [site.h0, site.h1, site.alt], [site.h0, site.h1, site.alt + 15]);
    ctx.strokeStyle = "#ffd23f";
    ctx.lineWidth = 2;
    if (seg) { ctx.beginPath(); ctx.moveTo(...seg[0]); ctx.lineTo(...seg[1]); ctx.stroke(); }
    ctx.fillStyle = "#ffd23f";
    ctx.strokeStyle = "#402a00";
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.moveTo(x, y - 6); ctx.lineTo(x + 6, y); ctx.lineTo(x, y + 6); ctx.lineTo(x - 6, y); ctx.closePath();
    ctx.fill(); ctx.stroke();
    tops.push({ x, y: Math.min(seg ? Math.min(seg[0][1], seg[1][1]) : y, y - 8), name: site.name });
  }
  return tops;
}

// The sites' names by their masts' tops: sites at one point share one
// label, and a label takes a spot that meets nothing drawn before it (the
// host's texts, the aircraft's marks, the badges, another site's label),
// or is left out and counted, in `drawn.namesLeftOut`.
export function drawSiteNames(ctx, v, tops, drawn) {
  ctx.font = SITE_FONT;
  ctx.textAlign = "left";
  const bounds = { x: 0, y: 0, w: v.width, h: v.height };
  let leftOut = 0;
  for (const group of groupedByPlace(tops, SITES_AT_ONE_POINT)) {
    const label = labelOfGroup(groupTexts(group.names), (t) => ctx.measureText(t).width, group.x, group.y + 4, 17, 5,
                               drawn.boxes, bounds);
    if (!label) { leftOut += group.names.length; continue; }
    outlinedText(ctx, label.text, label.x, label.y + 13, SITE_FONT, "#ffe98a");
    note(drawn, "site:" + label.text, label.x, label.y, label.w, label.h);
  }
  drawn.namesLeftOut = leftOut;
}

// The host's overlay: the latest text of each number, for a few seconds;
// the site's name (10) high in the middle, the status line (1) low on the
// left, any other number low on the right.
export function drawHostTexts(ctx, v, texts, drawn) {
  let other = 0;
  for (const { number, text } of texts) {
    let x, y, font, fill;
    if (number === SITE_NAME_TEXT) {
      [ctx.textAlign, x, y, font, fill] = ["center", v.cx, 62, "bold 22px 'DejaVu Sans', sans-serif", "#ffffff"];
    } else if (number === STATUS_TEXT) {
      [ctx.textAlign, x, y, font, fill] = ["left", 14, v.height - 16, "bold 15px 'DejaVu Sans Mono', monospace", "#fff6a8"];
    } else {
      [ctx.textAlign, x, y, font, fill] = ["right", v.width - 14, v.height - 40 - 20 * other++, "14px 'DejaVu Sans', sans-serif", "#ffffff"];
    }
    const shown = number === SITE_NAME_TEXT || number === STATUS_TEXT ? text : `[${number}] ${text}`;
    const w = outlinedText(ctx, shown, x, y, font, fill);
    const h = number === SITE_NAME_TEXT ? 22 : 15;
    note(drawn, `text:${number}:${text}`, leftOf(ctx, x, w), y - h, w, h + 4);
  }
  ctx.textAlign = "left";
}

// A badge: white text on a coloured box, its right or left edge at x, as
// high as it can stand from y without meeting what is drawn; answers its box.
export function badge(ctx, text, x, y, background, drawn, alignRight) {
  ctx.font = "bold 13px 'DejaVu Sans', sans-serif";
  const w = ctx.measureText(text).width + 16;
  const box = clearOf({ x: alignRight ? x - w : x, y, w, h: BADGE_HEIGHT }, drawn);
  ctx.fillStyle = background;
  ctx.fillRect(box.x, box.y, w, BADGE_HEIGHT);
  ctx.fillStyle = "#fff";
  ctx.textAlign = "left";
  ctx.fillText(text, box.x + 8, box.y + 15.5);
  return box;
}

// The badges that say what the frame is, stacked down the top left: its
// placement, then what the camera cannot show; another camera at the top right.
/**
 * @param {any} flight
 * @param {import("./sampling.js").Sample} s
 * @param {any} aircraft
 */
function badgesOf(flight, s, aircraft) {
  const site = flight.sites[s.site];
  const list = [];
  if (s.placement === "far")
    list.push(["far", `FAR: ${FAR_HEIGHT} above ${site ? site.name : "the site"}, looking straight down`, "rgba(20,40,110,0.85)"]);
  else if (s.placement === "near")
    list.push(s.lifted ? ["lifted", "near, lifted by the ground check", "rgba(190,90,0,0.85)"]
                       : ["near", "near", "rgba(20,90,40,0.8)"]);
  else list.push(["none", "not placed", "rgba(90,90,90,0.85)"]);
  if (s.hidden) list.push(["hidden", "aircraft hidden by terrain", "rgba(95,70,30,0.92)"]);
  const gap = flight.gaps.find(([from, to]) => s.t > from && s.t < to);
  if (gap) list.push(["gap", `no fix in the log for ${Math.round(gap[1] - gap[0])} s: the aircraft drawn on a straight line`,
                      "rgba(90,90,90,0.9)"]);
  if (aircraft.within)
    list.push(["within", `camera within the aircraft's size: ${fixed(aircraft.distance, 1)} from it, ${aircraft.model.sizeText} ` +
      `(the lens shows nothing nearer than ${NEAR_PLANE})`, "rgba(120,0,120,0.9)"]);
  // With --compare: whose eye this is, and whether the builds differ here.
  if (s.eye === "other" && flight.compare)
    list.push(["eye", `the other build's eye (${flight.compare.other}), with this build's texts`, "rgba(190,100,0,0.95)"]);
  if (s.other && s.other.differs) list.push(["differs", "the two builds differ at this frame", "rgba(190,100,0,0.85)"]);
  if (s.failed) {
    const notFinite = valuesNotFinite(s);
    list.push(["failed", "this frame fails a check: " + (notFinite.length > 0
      ? `the plug-in handed back ${notFinite.join(", ")}` : "aim outside the tolerance"), "rgba(200,0,0,0.95)"]);
  }
  return list;
}

/**
 * @param {any} ctx
 * @param {any} v
 * @param {any} flight
 * @param {import("./sampling.js").Sample} s
 * @param {any} aircraft
 * @param {any} drawn
 */
export function drawBadges(ctx, v, flight, s, aircraft, drawn) {
  let y = 10;
  for (const [name, text, colour] of badgesOf(flight, s, aircraft)) {
    const b = badge(ctx, text, 10, y, colour, drawn);
    note(drawn, `badge:${name}`, b.x, b.y, b.w, b.h);
    drawn.boxes[drawn.boxes.length - 1].text = text;
    y = b.y + BADGE_HEIGHT + BADGE_GAP;
  }
  drawn.badgesBottom = y;
  if (s.otherCamera) {
    const other = otherCameraAt(flight, s.t);
    const b = badge(ctx, `another camera shown (${other ? other.tag : "?"}): keys refused`, v.width - 10, 10,
                    "rgba(120,20,20,0.9)", drawn, true);
    note(drawn, "badge:other", b.x, b.y, b.w, b.h);
  }
}

// A mark at the view's centre, open in the middle and under the aircraft,
// so that it hides nothing of what the camera aims at.
export function drawAimMark(ctx, v) {
  ctx.strokeStyle = "rgba(255,255,255,0.8)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
    ctx.moveTo(v.cx + dx * 12, v.cy + dy * 12);
    ctx.lineTo(v.cx + dx * 22, v.cy + dy * 22);
  }
  ctx.stroke();
}

// The compass of the ground as this view turns it: where the h0 and h1 axes
// point on screen, as unit steps (x right, y down). The ground's "ahead" on
// screen is the view's forward and up, laid flat: along the heading when
// looking level or down, and exactly how the ground lies when looking
// straight down, as a far camera does. The top view's compass has h0 to the
// right and h1 up.
export function compassOf(v) {
  let a0 = v.forward[0] + v.up[0], a1 = v.forward[1] + v.up[1];
  let length = Math.hypot(a0, a1);
  if (length < 1e-9) { a0 = -v.right[1]; a1 = v.right[0]; length = 1; }  // the heading itself
  const f = [a0 / length, a1 / length];
  return { h0: [v.right[0], -f[0]], h1: [v.right[1], -f[1]] };
}

export function drawCompassRose(ctx, cx, cy, rose, radius) {
  ctx.lineWidth = 2;
  ctx.font = "bold 11px 'DejaVu Sans', sans-serif";
  ctx.textAlign = "center";
  for (const [axis, colour] of [["h0", "#ffffff"], ["h1", "#ffe98a"]]) {
    const [dx, dy] = rose[axis];
    const tip = [cx + dx * radius, cy + dy * radius];
    ctx.strokeStyle = colour;
    ctx.beginPath(); ctx.moveTo(cx, cy); ctx.lineTo(...tip); ctx.stroke();
    ctx.fillStyle = colour;
    ctx.beginPath(); ctx.arc(tip[0], tip[1], 3, 0, 2 * Math.PI); ctx.fill();
    outlinedText(ctx, axis, cx + dx * (radius + 11), cy + dy * (radius + 11) + 4, ctx.font, colour);
  }
  ctx.textAlign = "left";
}

export function drawCompass(ctx, v, drawn) {
  const rose = compassOf(v), radius = 18, reach = radius + 20;
  const box = clearOf({ x: v.width - 44 - reach, y: 8, w: 2 * reach, h: 2 * reach }, drawn);
  const cx = box.x + reach, cy = box.y + reach;
  drawCompassRose(ctx, cx, cy, rose, radius);
  note(drawn, "compass", box.x, box.y, box.w, box.h);
  drawn.compass = { x: cx, y: cy, ...rose };
}

// The footer: the field of view, the ground grid's spacings, and what the
// frame leaves out; in fewer words where the whole would not fit the view.
export function drawFooter(ctx, v, fovDegrees, spacing, s, drawn) {
  ctx.font = "11px 'DejaVu Sans', sans-serif";
  ctx.textAlign = "right";
  ctx.fillStyle = "rgba(255,255,255,0.85)";
  const notes = (s.exact ? "" : " \u00b7 interpolated frame") +
    (drawn.namesLeftOut ? ` \u00b7 site ${leftOutText(drawn.namesLeftOut)}` : "");
  const shortNotes = (s.exact ? "" : " \u00b7 interpolated") + (drawn.namesLeftOut ? ` \u00b7 ${leftOutText(drawn.namesLeftOut)}` : "");
  const grid = `${grouped(spacing)}, ${grouped(spacing * 10)} and ${grouped(spacing * 100)}`;
  const texts = [`${fovDegrees}\u00b0 vertical field of view \u00b7 ground grid every ${grid}` + notes,
                 `${fovDegrees}\u00b0 \u00b7 grid ${grouped(spacing)}, ${grouped(spacing * 10)}, ${grouped(spacing * 100)}` + shortNotes];
  const text = texts.find((t) => ctx.measureText(t).width <= v.width - 20) || texts[texts.length - 1];
  const w = ctx.measureText(text).width;
  const box = clearOf({ x: v.width - 10 - w, y: v.height - 21, w, h: 14 }, drawn, true);
  ctx.fillText(text, v.width - 10, box.y + 11);
  note(drawn, "footer", box.x, box.y, w, 14);
  drawn.boxes[drawn.boxes.length - 1].text = text;
  ctx.textAlign = "left";
}
