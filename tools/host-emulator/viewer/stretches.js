// Stretches of kept frames in one state, for the timeline: each a list of
// [first frame, frame after], and the changes of nearest site. Every frame
// next to a change is kept, so the edges are exact frames.

import { PLACEMENT_NEAR, PLACEMENT_FAR, PLACEMENT_MASK, FLAG_LIFTED, FLAG_OTHER_CAMERA, FLAG_HIDDEN,
  FLAG_FAILED } from "./flags.js";

// Each stretch's frames: their flags under a mask, and the value there.
export const STRETCH_FLAGS = {
  near: [PLACEMENT_MASK, PLACEMENT_NEAR],
  far: [PLACEMENT_MASK, PLACEMENT_FAR],
  lifted: [FLAG_LIFTED, FLAG_LIFTED],
  other: [FLAG_OTHER_CAMERA, FLAG_OTHER_CAMERA],
  hidden: [FLAG_HIDDEN, FLAG_HIDDEN],
  failed: [FLAG_FAILED, FLAG_FAILED],
};

// The runs of kept frames whose flags have `value` under `mask`.
function runsOf(frame, flags, mask, value, frameCount) {
  const runs = [];
  let open = -1;
  for (let k = 0; k < flags.length; ++k) {
    const inside = (flags[k] & mask) === value;
    if (inside && open < 0) open = frame[k];
    else if (!inside && open >= 0) { runs.push([open, frame[k]]); open = -1; }
  }
  if (open >= 0) runs.push([open, frameCount]);
  return runs;
}

export function stretchesOf(flight) {
  const { frame, flags, site } = flight.cols;
  const out = { sites: [] };
  for (const name in STRETCH_FLAGS) {
    const [mask, value] = STRETCH_FLAGS[name];
    out[name] = runsOf(frame, flags, mask, value, flight.frameCount);
  }
  for (let k = 0; k < flight.kept; ++k)
    if (k === 0 || site[k] !== site[k - 1]) out.sites.push([frame[k], site[k]]);
  // With --compare: where the two builds' frames differ.
  out.differs = flight.cols.other ? runsOf(frame, flight.cols.other.differs, 1, 1, flight.frameCount) : [];
  return out;
}

// Keys close together on the timeline, grouped: each group is the keys
// whose marks lie within `gap` pixels of the one before. `xOf` gives a
// key's x. A group's label is its numbers, "6" or "6-9".
export function groupKeys(keys, xOf, gap) {
  /** @type {{keys: any[], left: number, right: number, label: string}[]} */
  const groups = [];
  for (const key of keys) {
    const x = xOf(key);
    const last = groups[groups.length - 1];
    if (last && x - last.right <= gap) {
      last.keys.push(key);
      last.right = x;
    } else {
      groups.push({ keys: [key], left: x, right: x, label: "" });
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
// row, at least `pad` apart, and ends by its row's limit (`limits`, one a
// row; none by default). A label with no such place is left out.
// Answers [{ index, choice, x, lane, width }] for the labels placed.
export function placeLabels(wanted, choices, lanes, slack, pad, limits = new Array(lanes).fill(Infinity)) {
  const right = new Array(lanes).fill(-Infinity);
  const placed = [];
  wanted.forEach((x, index) => {
    for (let choice = 0; choice < choices[index].length; ++choice)
      for (let lane = 0; lane < lanes; ++lane) {
        const at = Math.max(x, right[lane] + pad), width = choices[index][choice];
        if (at - x > slack || at + width > limits[lane]) continue;
        placed.push({ index, choice, x: at, lane, width });
        right[lane] = at + width;
        return;
      }
  });
  return placed;
}
