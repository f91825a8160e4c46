// Where the aircraft is when the camera's picture does not show it well: a
// marker of fixed size around a model too small to make out (or behind the
// ground), and an arrow on the edge toward an aircraft outside the view.

import { toScreen, turnToward, edgePoint } from "./projection.js";
import { SMALLEST_SEEN } from "./aircraft_model.js";
import { note, outlinedText } from "./camera_marks.js";
import { overlaps } from "./label_places.js";
import { distanceText } from "./text_format.js";

// The marker's brackets stand outside the aim mark's reach (22 from the
// centre), so that in a near frame, with the aircraft on the centre, the
// two never meet.
export const MARKER_HALF = 28;
// Orange in a black edge: it stands out of the sky's blues and the ground's
// greens alike, and nothing else on the camera view uses it.
export const MARKER_COLOUR = "#ff8c00";
// The marker's colour where it stands on the host's white letters: one
// that nothing else on the camera view uses.
export const MARKER_OVER_TEXT = "#40e8ff";
const MARKER_FONT = "bold 12px 'DejaVu Sans', sans-serif";

// The square of the marker around the aircraft's true position, or null
// where the model needs none: one large enough to make out, one outside the
// picture, or a camera within its size.
export function markerBox(v, s, aircraft) {
  if (!aircraft.inPicture || aircraft.within) return null;
  if (!s.hidden && aircraft.size >= SMALLEST_SEEN) return null;
  const [x, y] = toScreen(v, aircraft.centre);
  return { label: s.hidden ? "marker:hidden" : "marker:small", x: x - MARKER_HALF, y: y - MARKER_HALF,
           w: 2 * MARKER_HALF, h: 2 * MARKER_HALF };
}

// The distance's box beside the marker: to its right, else its left,
// below or above, the first that meets nothing drawn and stays in the view.
function distanceBox(ctx, v, box, text, drawn) {
  ctx.font = MARKER_FONT;
  const w = ctx.measureText(text).width, h = 15, gap = 4;
  const middle = box.y + box.h / 2 - h / 2;
  const places = [{ x: box.x + box.w + gap, y: middle }, { x: box.x - gap - w, y: middle },
                  { x: box.x + box.w / 2 - w / 2, y: box.y + box.h + gap }, { x: box.x + box.w / 2 - w / 2, y: box.y - gap - h }];
  const fits = (p) => p.x >= 0 && p.y >= 0 && p.x + w <= v.width && p.y + h <= v.height &&
    !drawn.boxes.some((b) => overlaps(b, { ...p, w, h }));
  const place = places.find(fits) || places[0];
  return { label: "marker:distance", text, x: place.x, y: place.y, w, h };
}

// Corner brackets of a square around the aircraft's true position, the
// distance beside them: solid where the model is too small to make out,
// dashed where ground hides it; in their own colour over the host's text,
// so that they stand out of it.
export function drawAircraftMarker(ctx, v, s, box, distance, drawn, overText) {
  if (!box) return;
  const h = MARKER_HALF, arm = 8, x = box.x + h, y = box.y + h;
  const colour = overText ? MARKER_OVER_TEXT : MARKER_COLOUR;
  ctx.save();
  if (s.hidden) ctx.setLineDash([4, 3]);
  for (const [stroke, width] of [["rgba(0,0,0,0.85)", 4.5], [colour, 2]]) {
    ctx.strokeStyle = stroke;
    ctx.lineWidth = width;
    ctx.beginPath();
    for (const [sx, sy] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      ctx.moveTo(x + sx * h, y + sy * (h - arm));
      ctx.lineTo(x + sx * h, y + sy * h);
      ctx.lineTo(x + sx * (h - arm), y + sy * h);
    }
    ctx.stroke();
  }
  ctx.restore();
  note(drawn, box.label, box.x, box.y, box.w, box.h);
  const label = distanceBox(ctx, v, box, distanceText(distance), drawn);
  ctx.textAlign = "left";
  outlinedText(ctx, label.text, label.x, label.y + 12, MARKER_FONT, colour);
  drawn.labels.push(label.label);
  drawn.boxes.push(label);
}

// The room the arrow may use: inside the edge, below the badges and the
// site's name, above the status line and footer.
function arrowRoom(v, drawn) {
  return { left: 30, right: v.width - 30, top: Math.max(drawn.badgesBottom || 0, 70) + 24, bottom: v.height - 60 };
}

function drawArrow(ctx, x, y, dx, dy) {
  ctx.fillStyle = "rgba(255,255,255,0.9)";
  ctx.strokeStyle = "rgba(0,0,0,0.6)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(x + dx * 14, y + dy * 14);
  ctx.lineTo(x - dy * 7, y + dx * 7);
  ctx.lineTo(x + dy * 7, y - dx * 7);
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
}

// An aircraft outside the view: a white arrow on the edge toward it, the way
// the view would have to turn, with its distance; one straight behind the
// camera gets a note at the bottom instead. A camera within the aircraft's
// size that shows some of it needs neither.
export function drawAircraftPointer(ctx, v, s, aircraft, drawn) {
  if (aircraft.inPicture || (aircraft.within && aircraft.faces.length > 0)) return;
  const turn = turnToward(aircraft.centre);
  if (!turn) return;
  const distance = `distance ${distanceText(aircraft.distance)}`;
  const font = "12px 'DejaVu Sans', sans-serif";
  if (turn.behind && turn.dx === undefined) {
    ctx.textAlign = "center";
    const w = outlinedText(ctx, `aircraft straight behind the camera, ${distance}`, v.cx, v.height - 70, font, "#ffffff");
    ctx.textAlign = "left";
    note(drawn, "pointer:behind", v.cx - w / 2, v.height - 83, w, 17);
    drawn.boxes[drawn.boxes.length - 1].text = `aircraft straight behind the camera, ${distance}`;
    return;
  }
  const room = arrowRoom(v, drawn);
  const box = { cx: (room.left + room.right) / 2, cy: (room.top + room.bottom) / 2,
                width: room.right - room.left, height: room.bottom - room.top };
  const [x, y] = edgePoint({ cx: box.cx, cy: box.cy, width: box.width, height: box.height }, turn.dx, turn.dy, 0);
  drawArrow(ctx, x, y, turn.dx, turn.dy);
  const text = `aircraft${turn.behind ? " behind" : ""}, ${distance}`;
  ctx.textAlign = turn.dx > 0.3 ? "right" : turn.dx < -0.3 ? "left" : "center";
  const lx = x - turn.dx * 14, ly = y - turn.dy * 14 + 4;
  const w = outlinedText(ctx, text, lx, ly, font, "#ffffff");
  const left = ctx.textAlign === "right" ? lx - w : ctx.textAlign === "center" ? lx - w / 2 : lx;
  ctx.textAlign = "left";
  const corners = [[x + turn.dx * 14, y + turn.dy * 14], [x - turn.dy * 7, y + turn.dx * 7], [x + turn.dy * 7, y - turn.dx * 7]];
  const xs = corners.map((c) => c[0]), ys = corners.map((c) => c[1]);
  note(drawn, "pointer:aircraft", Math.min(...xs), Math.min(...ys), Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys));
  drawn.boxes.push({ label: "pointer:distance", text, x: left, y: ly - 13, w, h: 17 });
  drawn.pointer = { x, y, dx: turn.dx, dy: turn.dy };
}
