// Where names go so that none is printed over another: places that stand
// at one point share one label, and a label takes the first of a few spots
// around its point that stays in the view and meets nothing placed before;
// one that finds none is left out, and counted.

// Points closer than `near` pixels to the first of a group join it: one
// label for take-off and landing at the same field. Each group keeps its
// first point's place and every name, in order.
export function groupedByPlace(points, near) {
  const groups = [];
  for (const p of points) {
    const g = groups.find((q) => Math.abs(q.x - p.x) < near && Math.abs(q.y - p.y) < near);
    if (g) g.names.push(p.name);
    else groups.push({ x: p.x, y: p.y, names: [p.name] });
  }
  return groups;
}

// Offsets of a label's top-left corner from its point, as a fraction of
// its size and a gap: right and above first, then left, then below.
const SPOTS = [[0, -1, 1, -1], [-1, -1, -1, -1], [0, 0, 1, 1], [-1, 0, -1, 1], [-0.5, -1, 0, -2], [-0.5, 0, 0, 2]];

// Whether two boxes ({ x, y, w, h }) share any area.
export const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

// The box of a w x h label by the point (x, y), `gap` pixels clear of it,
// inside `bounds` ({ x, y, w, h }) and meeting none of `taken`; null when
// every spot is taken.
export function labelSpot(x, y, w, h, gap, taken, bounds) {
  for (const [fx, fy, gx, gy] of SPOTS) {
    const box = { x: x + fx * w + gx * gap, y: y + fy * h + gy * gap, w, h };
    if (box.x < bounds.x || box.y < bounds.y || box.x + w > bounds.x + bounds.w || box.y + h > bounds.y + bounds.h) continue;
    if (!taken.some((t) => overlaps(t, box))) return box;
  }
  return null;
}

// A group's label, longest first: every name, then its first and how many
// more ("take-off +6").
export function groupTexts(names, separator = " \u00b7 ") {
  return names.length === 1 ? names : [names.join(separator), `${names[0]} +${names.length - 1}`];
}

// The first of `texts` whose w x h box finds a spot (labelSpot), with that
// box and the text; null when none does. `widthOf` measures a text.
export function labelOfGroup(texts, widthOf, x, y, h, gap, taken, bounds) {
  for (const text of texts) {
    const box = labelSpot(x, y, widthOf(text), h, gap, taken, bounds);
    if (box) return { text, ...box };
  }
  return null;
}

// "3 names left out", or nothing.
export function leftOutText(count) {
  return count === 0 ? "" : `${count} ${count === 1 ? "name" : "names"} left out`;
}
