#!/usr/bin/python3
"""The emulator's live world (--live), the seam the FlightGear bridge flies
through: fed the same frames and keys over standard input as a scenario
flies, it writes the same trace byte for byte; the ground comes from a
terrain grid, the scenario's own or --terrain's in its place; bad lines and
bad grids are bad input (exit 1, the place named, no outputs)."""
from __future__ import annotations

import base64
import json
import re
import struct
import subprocess
import sys
import tempfile
import types
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import EMULATOR, options, run  # noqa: E402  the one harness

RATE = 10
# Whole metres at frame times, so that the scenario's interpolation gives
# the very numbers the live world is handed.
TRACK = [(i, -3000 + 40 * i, 600 - 5 * i, 400 - 3 * i) for i in range(100)]
KEYS = {20: (77, 1), 30: (77, 1), 40: (72, 1), 41: (73, 1), 60: (71, 1), 70: (80, 1), 75: (76, 3)}
OTHER_CAMERA = range(50, 55)
# The live world names a key as the scenario does: by its name when it has one.
NAMES = {77: "KP6", 72: "KP8", 73: "KP9", 71: "KP7", 80: "KP2"}  # frames in which another view is shown

SCENARIO = """site 0 0 12 Kestrel Field
site -5000 3000 40 Brackenmoor
ground 12
hill 300 -100 400 150
rate 10
track live-track.csv
camera 5.0 5.5 cock
""" + "".join(f"key {i / RATE:.1f} {NAMES.get(c, c)} {w}\n" for i, (c, w) in KEYS.items())


def live_input() -> str:
    lines = []
    for i, h0, h1, alt in TRACK:
        if i in KEYS:
            lines.append("key %d %d" % KEYS[i])
        lines.append(f"frame {h0} {h1} {alt} {'cock' if i in OTHER_CAMERA else 'orvn'}")
    return "\n".join(lines + ["end"]) + "\n"


def terrain_file(path: Path, height: float, header: str | None = None, count: int = 4) -> Path:
    text = header if header is not None else ("orvane-terrain 1\n# a test grid\norigin -10000 -10000\n"
                                              "spacing 10000\nsize 3 3\nheights\n")
    path.write_bytes(text.encode() + struct.pack("<9f", *[height] * 9)[:count * 9])
    return path


class Emulator:
    def __init__(self, o: types.SimpleNamespace, work: Path) -> None:
        self.o, self.work = o, work

    def run(self, name: str, live: str | None = None, terrain: Path | None = None, scenario: str = "live.scn",
            options: tuple[str, ...] = ()):
        out = self.work / name
        # A run's summary goes to NAME.json, unless the run gives --json itself.
        command = [self.o.wine_run, self.o.prefix, self.o.emulator, str(self.work / scenario), "--dll", self.o.dll,
                   "--out", str(out), *(options or ("--json", str(self.work / f"{name}.json")))]
        if live is not None:
            command.append("--live")
        if terrain is not None:
            command += ["--terrain", str(terrain)]
        done = subprocess.run(command, input=(live or "").encode(), capture_output=True)
        return done.returncode, done.stdout.decode(), done.stderr.decode(), out

    def report(self, name: str) -> dict | None:
        """What the run of that name found, from its --json summary."""
        path = self.work / f"{name}.json"
        return json.loads(path.read_text()) if path.exists() else None


def rows(csv: Path) -> list[list[str]]:
    return [line.split(",") for line in csv.read_text().splitlines()[1:]]


def main() -> int:
    results = []
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        (work / "live.scn").write_text(SCENARIO)
        (work / "live-track.csv").write_text("t,h0,h1,alt\n" + "".join(
            f"{i / RATE:.1f},{h0},{h1},{alt}\n" for i, h0, h1, alt in TRACK))
        emulator = Emulator(options, work)
        results += same_trace(emulator)
        results += terrain_ground(emulator, work)
        results += bad_live_lines(emulator)
        results += bad_terrain(emulator, work)
        results += standard_output(emulator, work)
        results += cut_short(emulator, work)
    for name, ok, detail in results:
        print(f"{'ok    ' if ok else 'FAILED'} {name}{': ' + detail if detail else ''}")
    failed = sum(not ok for _n, ok, _d in results)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


def same_trace(emulator: Emulator) -> list:
    status, _out, err, flown = emulator.run("flown")
    live_status, replies, live_err, live = emulator.run("live", live_input())
    same = (flown / "live.csv").read_bytes() == (live / "live.csv").read_bytes()
    cameras = [line.split() for line in replies.splitlines() if line.startswith("camera ")]
    trace = rows(live / "live.csv")
    # The scenario's frames run while before its track's last time: one
    # frame fewer than the rows, and the live world reads no more.
    answered = len(cameras) == len(TRACK) - 1 and all(
        abs(float(c[1]) - float(r[5])) < 1e-4 and abs(float(c[3]) - float(r[7])) < 1e-4 and c[6] == r[10]
        for c, r in zip(cameras, trace))
    verdicts = [(r or {}).get("verdict") for r in (emulator.report("flown"), emulator.report("live"))]
    return [("a scenario and the live world fed its frames fly the same trace", status == live_status == 0 and same,
             err + live_err),
            ("both flights pass every check", verdicts == ["pass", "pass"], f"verdicts {verdicts}"),
            ("the live world answers each frame with the camera of the trace", answered,
             f"{len(cameras)} answers for {len(TRACK) - 1} frames"),
            ("the live world's summary follows its last answer", "\nend\n" in replies and
             "\nverdict: " in "\n" + replies.split("\nend\n", 1)[1], "")]


def terrain_ground(emulator: Emulator, work: Path) -> list:
    """The ground of a live flight: the scenario's own `terrain` grid, read
    as a flown scenario reads it, so that the two fly the same trace; or
    --terrain's, over the scenario's or in place of one."""
    (work / "grid.scn").write_text(SCENARIO + "terrain grid.bin\n")
    terrain_file(work / "grid.bin", 700.0)
    high = terrain_file(work / "high.bin", 800.0)
    status, _out, err, flown = emulator.run("grid-flown", scenario="grid.scn")
    flown_trace = (flown / "grid.csv").read_bytes() if status == 0 else b""
    results = []
    # (name, the scenario, --terrain, the ground under a near frame's camera at least)
    for name, scenario, terrain, ground in (
            ("the ground query is answered from --terrain's grid", "live.scn", high, 800.0),
            ("the ground query is answered from the scenario's terrain grid", "grid.scn", None, 700.0),
            ("--terrain's grid stands in for the scenario's", "grid.scn", high, 800.0)):
        live_status, _out, live_err, live = emulator.run(f"ground-{len(results)}", live_input(), terrain, scenario)
        path = live / (Path(scenario).stem + ".csv")
        trace = rows(path) if live_status == 0 else []
        near = [r for r in trace if r[10] == "near"]
        # Hills add to the grid as to the flat ground: the grid alone where none is.
        results.append((name, near != [] and all(r[11] == "1" and float(r[7]) >= ground + 5.0 - 1e-3 for r in near),
                        live_err or f"{len(near)} near frames"))
        if scenario == "grid.scn" and terrain is None:
            results.append(("a scenario naming a terrain grid and the live world fed its frames fly the same trace",
                            status == live_status == 0 and flown_trace == path.read_bytes(), err + live_err))
    return results


BAD_LINES = [("frame 1 2 x orvn", "standard input:1: a frame line is"),
             ("frame 1 2 3 orvane", "standard input:1: a frame line is"),
             ("frame nan 0 0 orvn", "standard input:1: a frame line is"),
             ("frame 0 0 0 orvn\nkey 77", "standard input:2: a key line is"),
             ("jump 1 2 3", "standard input:1: unknown line")]


def bad_live_lines(emulator: Emulator) -> list:
    results = []
    for i, (text, message) in enumerate(BAD_LINES):
        status, _out, err, out = emulator.run(f"bad{i}", text + "\n")
        results.append((f"bad live input {text!r} is refused", status == 1 and message in err and not out.exists(),
                        f"exit {status}: {err.strip()[:120]}"))
    return results


BAD_GRIDS = [("the first line", "orvane-terrain 2\norigin 0 0\nspacing 1\nsize 3 3\nheights\n", 4, "not a terrain file"),
             ("no size", "orvane-terrain 1\norigin 0 0\nspacing 1\nheights\n", 4, "lacks its origin, spacing or size"),
             ("a bad spacing", "orvane-terrain 1\norigin 0 0\nspacing -1\nsize 3 3\nheights\n", 4, ":3: a bad spacing"),
             ("heights short", None, 3, "bytes of heights, not 36")]


def bad_terrain(emulator: Emulator, work: Path) -> list:
    results = []
    for i, (name, header, count, message) in enumerate(BAD_GRIDS):
        grid = terrain_file(work / f"bad{i}.bin", 1.0, header, count)
        status, _out, err, out = emulator.run(f"grid{i}", live_input(), grid)
        results.append((f"a terrain grid with {name} is refused", status == 1 and message in err and
                        str(grid.name) in err and not out.exists(), f"exit {status}: {err.strip()[:120]}"))
    return results


def standard_output(emulator: Emulator, work: Path) -> list:
    """A live flight's answers take standard output: JSON goes to a file
    beside them, never among them; a terrain grid is for a live world only."""
    grid = terrain_file(work / "plain.bin", 5.0)
    results = []
    for i, (name, live, terrain, options, message) in enumerate((
            ("--json - with --live is refused", live_input(), None, ("--json", "-"), "--json - cannot go with --live"),
            ("--terrain without --live is refused", None, grid, (), "--terrain goes with --live only"))):
        status, out, err, folder = emulator.run(f"refused{i}", live, terrain, options=options)
        results.append((name, status == 1 and message in err and out == "" and not folder.exists(),
                        f"exit {status}: {err.strip()[:120]}"))
    json_file = work / "live-summary.json"
    status, out, err, _folder = emulator.run("json", live_input(), options=("--json", str(json_file)))
    cameras = [line for line in out.splitlines() if line.startswith("camera ")]
    summary = json.loads(json_file.read_text()) if status == 0 and json_file.exists() else {}
    results.append(("--json FILE with --live writes the summary there, the answers stay whole",
                    len(cameras) == len(TRACK) - 1 and summary.get("verdict") == "pass" and summary.get("frames", {}).get("count") == len(TRACK) - 1,
                    err or f"{len(cameras)} answers"))
    return results


# A flight at 50 frames a second (the page keeps one ordinary frame in two)
# that FlightGear ends after CUT_AT frames, the scenario having allowed for
# PLANNED: so many that a flight known to be that long keeps one in three.
# The last frame flown is on neither stride.
CUT_RATE, CUT_AT, PLANNED = 50, 110, 400000
CUT_SCENARIO = """site 0 0 12 Kestrel Field
site -5000 3000 40 Brackenmoor
ground 12
rate 50
waypoint 0 0 0 0
waypoint {end} 0 0 0
end {end}
"""


def cut_input(keys: bool = True) -> str:
    lines = []
    for i in range(CUT_AT):
        if keys and i in (10, 20):
            lines.append("key 77 1")
        lines.append(f"frame {-2500 + 20 * i} {400 - 2 * i} {300 - i} {'cock' if 25 <= i < 30 else 'orvn'}")
    return "\n".join(lines + ["end"]) + "\n"


def cut_short(emulator: Emulator, work: Path) -> list:
    """A live flight cut short leaves the picture and the page of the frames
    it flew: the same, byte for byte, as when the scenario allowed for just
    those frames; the page keeps the last of them, and the picture's time
    axis ends there."""
    flown = {}
    for name, frames in (("cut", PLANNED), ("whole", CUT_AT)):
        (work / "cut.scn").write_text(CUT_SCENARIO.format(end=f"{frames / CUT_RATE:g}"))
        status, _out, err, out = emulator.run(name, cut_input(), scenario="cut.scn")
        flown[name] = (status, err, out)
    (cut_status, cut_err, cut), (whole_status, whole_err, whole) = flown["cut"], flown["whole"]
    if cut_status != 0 or whole_status != 0:
        return [("a live flight cut short is flown", False, f"exit {cut_status}, {whole_status}: {cut_err}{whole_err}")]
    same = [kind for kind in ("html", "svg") if (cut / f"cut.{kind}").read_bytes() == (whole / f"cut.{kind}").read_bytes()]
    page = page_data(cut / "cut.html")
    picture = (cut / "cut.svg").read_text()
    _status, _out, _err, keyless = emulator.run("keyless", cut_input(keys=False), scenario="cut.scn")
    marks = [tuple(svg.count(f'class="{kind}"') for kind in ("key", "keymark"))
             for svg in (picture, (keyless / "cut.svg").read_text())]
    thinning = page["thinning"]
    ticks = [float(t) for t in re.findall(r'class="small" text-anchor="middle">([0-9.]+)</text>',
                                          picture)]
    return [("a live flight cut short has the page and the picture of the frames it flew", same == ["html", "svg"],
             f"the same: {same}"),
            ("its page counts the frames flown, thins them by the rate alone and keeps the last",
             page["frameCount"] == CUT_AT and thinning["every"] == 2 and last_kept(page) == CUT_AT - 1,
             f"{page['frameCount']} frames, one in {thinning['every']}, the last kept {last_kept(page)}"),
            ("its picture's time axis ends with the last frame", ticks != [] and
             CUT_AT / CUT_RATE * 0.8 <= max(ticks) <= CUT_AT / CUT_RATE, f"ticks {ticks}"),
            # Its scenario names no key: the two keys are the live world's. Each
            # time panel draws a line for a key, the views and the lanes a mark.
            ("its picture marks the keys the live world delivered", all(a > b for a, b in zip(*marks)),
             f"key lines and marks: {marks[0]}, without the keys {marks[1]}")]


def page_data(page: Path) -> dict:
    """The flight's data of a replay page (report/replay_page.h)."""
    text = page.read_text()
    start = text.index('{"title"')
    return json.JSONDecoder().raw_decode(text[start:])[0]


def last_kept(page: dict) -> int:
    """The last frame a page kept: its "frame" column, the first packed,
    holds 32-bit steps from the frame before, zigzagged, byte plane by byte
    plane (report/page_columns.h)."""
    columns = page["columns"]
    count = columns["count"]
    if columns["layout"][0] != ["frame", "u32", "delta"] or count == 0:
        return -1
    data = zlib.decompress(base64.b64decode(columns["deflated"]))
    frame = 0
    for i in range(count):
        word = sum(data[b * count + i] << (8 * b) for b in range(4))
        frame = (frame + ((word >> 1) ^ -(word & 1))) & 0xFFFFFFFF
    return frame


if __name__ == "__main__":
    run(EMULATOR, main=main)
