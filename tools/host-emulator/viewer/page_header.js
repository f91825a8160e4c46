// The page's head: the flight's title and what flew it, the verdict with
// each check's status (FAIL in a colour that cannot be missed), the findings,
// and a note when the page keeps only some frames; and the list of keys.

import { timeOf } from "./flight_data.js";
import { fixed, grouped } from "./text_format.js";

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function thinningNotes(flight) {
  const th = flight.thinning, notes = [];
  if (flight.kept < flight.frameCount) {
    notes.push(`Thinned to keep the page small: ${flight.kept} of ${flight.frameCount} frames kept ` +
      `(every frame within ${fixed(th.window / flight.rate, 1)} s of a change of placement, lift, site or camera, and of each key; ` +
      `one in ${th.every} elsewhere). Frames between are interpolated, and marked so.`);
    if (th.compactions > 0)
      notes.push(`The flight changed so often that even the frames near changes were thinned (${th.compactions} times): ` +
        `one in ${th.strides[1]} of them is kept.`);
  }
  if (flight.droppedTexts > 0) notes.push(`${flight.droppedTexts} text showings past the page's limit are left out.`);
  return notes;
}

// The verdict line and one line for each check, as the summary prints them.
export function fillVerdict(flight) {
  const box = $("verdict");
  const v = flight.verdict;
  if (!v) { box.hidden = true; return; }
  box.className = v.passed ? "verdict passed" : "verdict failed";
  const list = element("ul", "checks");
  for (const c of v.checks) {
    const item = element("li", c.passes ? "check passes" : "check fails");
    item.append(element("span", "check-id", `check ${c.id}:`), element("span", "check-finding", c.text));
    list.append(item);
  }
  const hidden = flight.findings.hiddenByTerrain || 0;
  if (hidden > 0) {
    list.append(element("li", "finding", `finding: aircraft hidden by terrain in ${grouped(hidden)} near frames ` +
      "(the sight line passes under the ground), marked on the timeline"));
  }
  // As the summary ends: the checks, then the verdict's line.
  box.replaceChildren(list, element("p", "verdict-line", `verdict: ${v.text}`));
}

// The model the camera view draws, its real size, and where the choice came from.
export function modelLegend(flight) {
  const m = flight.model;
  return `Model: ${m.name}, ${m.sizeText} (${flight.modelSource || "the default: the scenario names no aircraft"}).`;
}

export function describeHeader(flight) {
  document.title = `${flight.title}: replay`;
  $("title").textContent = flight.title;
  const seconds = flight.frameCount / flight.rate;
  // The scenario by its file's name, its whole path on hovering: a path as
  // long as a checkout's can be would widen the head past the window, and
  // push the camera view's controls below it.
  const scenarioName = flight.scenario.split(/[\\/]/).pop();
  $("subtitle").title = flight.scenario;
  $("subtitle").textContent = `${flight.viewName} (${flight.plugin}) flown by the host emulator from ${scenarioName}: ` +
    `${flight.frameCount} frames at ${flight.rate} a second (${fixed(seconds, 1)} s), distances measured ${flight.distance}, ` +
    `aim tolerance ${flight.aimTolerance} rad.` +
    (flight.siteSource ? ` Sites: ${flight.sites.length}, ${flight.siteSource}.` : "") +
    (flight.compare ? ` Flown beside another build, ${flight.compare.other} (--compare): its camera is drawn dashed ` +
                      `in orange, and the timeline marks where the two differ.` : "");
  $("model-legend").textContent = modelLegend(flight);
  const notes = thinningNotes(flight);
  if (notes.length) { $("thinning").textContent = notes.join(" "); $("thinning").hidden = false; }
  fillVerdict(flight);
}

export function fillKeyList(flight, goTo) {
  const body = $("key-list").querySelector("tbody");
  for (const key of flight.keys) {
    const row = document.createElement("tr");
    if (key.result !== 1) row.className = "refused";
    const cells = [key.number, fixed(timeOf(flight, key.frame), 2), `${key.name} (${key.code}, ${key.word})`,
      key.result === 1 ? "handled" : `${key.result}`, key.tag,
      key.status >= 0 ? flight.texts[key.status] : "(none)"];
    cells.forEach((text, i) => row.appendChild(element("td", i === 5 ? "status" : "", String(text))));
    row.addEventListener("click", () => goTo(key.frame));
    body.appendChild(row);
  }
  if (flight.keys.length === 0) $("keys-pane").hidden = true;
}
