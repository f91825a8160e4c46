// Stretches of kept frames in one state, for the timeline: each a list of
// [first frame, frame after], and the changes of nearest site. Every frame
// next to a change is kept, so the edges are exact frames.

import { PLACEMENT_NEAR, PLACEMENT_FAR, PLACEMENT_MASK, FLAG_LIFTED, FLAG_OTHER_CAMERA, FLAG_HIDDEN,
  FLAG_FAILED } from "./flags.js";

export const STRETCH_TESTS = {
  near: (fl) => (fl & PLACEMENT_MASK) === PLACEMENT_NEAR,
  far: (fl) => (fl & PLACEMENT_MASK) === PLACEMENT_FAR,
  lifted: (fl) => (fl & FLAG_LIFTED) !== 0,
  other: (fl) => (fl & FLAG_OTHER_CAMERA) !== 0,
  hidden: (fl) => (fl & FLAG_HIDDEN) !== 0,
  failed: (fl) => (fl & FLAG_FAILED) !== 0,
};

export function stretchesOf(flight) {
  const { frame, flags, site } = flight.cols;
  const out = { sites: [] };
  const open = {};
  for (const name in STRETCH_TESTS) { out[name] = []; open[name] = -1; }
  for (let k = 0; k < flight.kept; ++k) {
    for (const name in STRETCH_TESTS) {
      const inside = STRETCH_TESTS[name](flags[k]);
      if (inside && open[name] < 0) open[name] = frame[k];
      if (!inside && open[name] >= 0) { out[name].push([open[name], frame[k]]); open[name] = -1; }
    }
    if (k === 0 || site[k] !== site[k - 1]) out.sites.push([frame[k], site[k]]);
  }
  for (const name in STRETCH_TESTS)
    if (open[name] >= 0) out[name].push([open[name], flight.frameCount]);
  return out;
}

// How many frames the stretches cover.
export function framesIn(stretches) {
  return stretches.reduce((sum, [a, b]) => sum + (b - a), 0);
}

// Keys close together on the timeline, grouped: each group is the keys
// whose marks lie within `gap` pixels of the one before. `xOf` gives a
// key's x. A group's label is its numbers, "6" or "6-9".
export function groupKeys(keys, xOf, gap) {
  const groups = [];
  for (const key of keys) {
    const x = xOf(key);
    const last = groups[groups.length - 1];
    if (last && x - last.right <= gap) {
      last.keys.push(key);
      last.right = x;
    } else {
      groups.push({ keys: [key], left: x, right: x });
    }
  }
  for (const g of groups) {
    const first = g.keys[0].number, final = g.keys[g.keys.length - 1].number;
    g.label = first === final ? String(first) : `${first}\u2013${final}`;
  }
  return groups;
}

// Labels placed left to right in `lanes` rows. Each label has choices of
// width, longest first; it takes the first that stands within `slack` of its
// wanted x (at it or later) without touching the label before it in some
// row, at least `pad` apart. A label with no such place is left out.
// Answers [{ index, choice, x, lane, width }] for the labels placed.
export function placeLabels(wanted, choices, lanes, slack, pad) {
  const right = new Array(lanes).fill(-Infinity);
  const placed = [];
  wanted.forEach((x, index) => {
    for (let choice = 0; choice < choices[index].length; ++choice)
      for (let lane = 0; lane < lanes; ++lane) {
        const at = Math.max(x, right[lane] + pad), width = choices[index][choice];
        if (at - x > slack) continue;
        placed.push({ index, choice, x: at, lane, width });
        right[lane] = at + width;
        return;
      }
  });
  return placed;
}
