// Draws the logbook's rows and sorts them by the column clicked. Every
// text is set as text, never as markup: a log's name or an importer's
// reason is the pilot's data, not the page's.
"use strict";

const SVG = "http://www.w3.org/2000/svg";

function length(seconds) {
  if (seconds == null) return "";
  const s = Math.round(seconds), h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60);
  return h ? `${h} h ${String(m).padStart(2, "0")} min` : `${m} min ${String(s % 60).padStart(2, "0")} s`;
}

function cell(tr, text, className) {
  const td = tr.insertCell();
  td.textContent = text == null ? "" : String(text);
  if (className) td.className = className;
  return td;
}

function thumbnail(td, points) {
  if (!points || points.length < 2) return;
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("class", "thumb");
  svg.setAttribute("viewBox", "-4 -4 108 108");
  const line = document.createElementNS(SVG, "polyline");
  line.setAttribute("points", points.map(p => p.join(",")).join(" "));
  svg.appendChild(line);
  td.appendChild(svg);
}

function drawRow(tbody, row) {
  const tr = tbody.insertRow();
  // The column says UTC: the time is shown as a pilot reads it.
  cell(tr, row.when && row.when.replace("T", " ").replace("Z", ""));
  cell(tr, row.logger);
  cell(tr, length(row.seconds), "num");
  cell(tr, row.from);
  cell(tr, row.to);
  cell(tr, row.reference);
  const verdict = cell(tr, row.verdict, "verdict-" + row.outcome);
  if (row.reason) {
    const why = document.createElement("span");
    why.className = "reason";
    why.textContent = row.reason;
    verdict.appendChild(why);
  }
  thumbnail(tr.insertCell(), row.thumbnail);
  const td = tr.insertCell();
  // The log's own name, its whole path on hovering: a logbook's logs
  // often share a long folder.
  const name = row.log.split(/[\\/]/).pop();
  td.title = row.log;
  if (row.page) {
    const a = document.createElement("a");
    a.href = row.page;
    a.textContent = name;
    td.appendChild(a);
  } else {
    td.textContent = name;
  }
  if (COMPARED) cell(tr, row.compare, row.compare === "identical" ? "verdict-passed" : "verdict-failed");
}

// Each row's element is made once; a sort only puts them in another order.
const drawn = new Map();

function draw(rows) {
  const tbody = document.querySelector("#book tbody");
  const scratch = document.createElement("tbody");
  const ordered = document.createDocumentFragment();
  for (const row of rows) {
    if (!drawn.has(row)) {
      drawRow(scratch, row);
      drawn.set(row, scratch.lastElementChild);
    }
    ordered.appendChild(drawn.get(row));
  }
  tbody.replaceChildren(ordered);
}

// Rows without a value go last whichever way the column is sorted.
function compare(key, direction) {
  return (a, b) => {
    const x = a[key], y = b[key];
    if (x == null || y == null) return (x == null) - (y == null);
    if (typeof x === "number" && typeof y === "number") return direction * (x - y);
    return direction * String(x).localeCompare(String(y), undefined, { numeric: true });
  };
}

function sortBy(th) {
  const direction = th.getAttribute("aria-sort") === "ascending" ? -1 : 1;
  for (const other of document.querySelectorAll("#book th")) other.removeAttribute("aria-sort");
  th.setAttribute("aria-sort", direction > 0 ? "ascending" : "descending");
  const key = th.dataset.key === "thumbnail" ? "seconds" : th.dataset.key;
  draw(ROWS.slice().sort(compare(key, direction)));
}

if (COMPARED) {
  document.querySelector("th[data-key=compare]").hidden = false;
  document.querySelector("#book").classList.add("compared");
}
for (const th of document.querySelectorAll("#book th")) th.addEventListener("click", () => sortBy(th));
draw(ROWS);
