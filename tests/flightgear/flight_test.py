#!/usr/bin/python3
"""make test-flightgear: Orvane View in FlightGear, headless, on a scripted
flight over Honolulu, with keys pressed on the X server's keypad and
screenshots at chosen frames; then the pixel checks, the lag, and the live
trace against the emulator's run of the session's replay scenario.
Screenshots and outputs go to build/flightgear-test/. Ends with "N passed, N failed"."""
from __future__ import annotations

import csv
import math
import os
import subprocess
import sys
from collections import Counter
from dataclasses import dataclass
from pathlib import Path

import numpy

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))

from flightgear.bridge.start import Plan  # noqa: E402
from flightgear.main import run  # noqa: E402
from flightgear.pictures.reading import marker_centre, read_text  # noqa: E402
from flightgear.pictures.screenshot import find_aircraft, grab  # noqa: E402
sys.path.insert(0, str(REPO / "tests"))
from harness import run as run_checks  # noqa: E402  the one harness
from flightgear.world.frame import Origin  # noqa: E402
from flightgear.world.survey import Grid  # noqa: E402

OUT = REPO / "build/flightgear-test"
# Honolulu's reference point as FlightGear's airport data gives it.
PHNL = Origin(21.321823679, -157.923560858, 3.962)
RATE = 10.0
FRAMES = 260
# t, h0, h1, alt: far to the west, then near enough to the airport for
# the far camera above it to see it; across the view 800 m out, broadside
# (the nose points a second ahead), where the aircraft is a few pixels;
# then in along the runway's line, then held still for the frame-rate
# measurement.
TRACK = [(0, -6000, 1500, 700), (2.8, -2200, 300, 450), (3.0, -800, -700, 200), (4.6, -800, 900, 200),
         (5, -300, 100, 60), (20, -150, 50, 30), (26, -150, 50, 30)]
STILL_FROM = 200  # the frame from which the aircraft stands still
# The frame rate with the bridge and without it, in turns while the
# aircraft stands still, so that a change in the machine's load falls on both.
QUIET_AFTER = (205, 220, 235, 250)
QUIET_SECONDS = 6.0
KEYS = {60: "KP_6", 85: "KP_6", 110: "KP_4", 135: "KP_8", 160: "KP_2"}  # frame: X key name
SHOTS = {28: "far", 35: "far-off", 50: "near", 80: "after-kp6", 105: "after-kp6-2", 130: "after-kp4",
         155: "after-kp8", 180: "after-kp2"}
# FlightGear's on-screen messages fade between two screenshots: the
# aircraft is looked for below their rows only.
MESSAGE_ROWS = 90
SETTLE_STEP = 5  # FlightGear's frames between two screenshots that must agree
FAR_LOADING = 100  # FlightGear's frames for its far tiles to load, about 5 s
# On a machine that has never drawn these tiles, or reads them from a slow
# disk, they may take longer: the far shot waits for the ground this long
# at most, about 30 s, and fails with what it saw.
FAR_LOADING_MOST = 600
GROUND_SHARE = 0.9
CENTRE_TOLERANCE = 6.0  # pixels, as the replay page's aim test allows
# The overlay's rows: the site's name high in the middle, the status line low.
SITE_ROWS, STATUS_ROWS = (96, 150), (520, 600)


def write_track(path: Path) -> None:
    path.write_text("t,h0,h1,alt\n" + "".join(f"{t},{a},{b},{c}\n" for t, a, b, c in TRACK))


def listening(pid_names=("fgfs",)) -> list[str]:
    """The local addresses on which FlightGear listens (ss -lntup)."""
    out = subprocess.run(["ss", "-lntupH"], capture_output=True, text=True, check=True).stdout
    return [line.split()[4] for line in out.splitlines() if any(f'(("{n}"' in line for n in pid_names)]


@dataclass(frozen=True)
class Overlay:
    """What a screenshot shows of the bridge's overlay, and of the ground."""
    site: str  # the site's text as tesseract reads it
    status: str
    marker: tuple[float, float, int]  # its centre, and its pixels (0: none)
    marker_sent: tuple[float, float] | None  # where the bridge asked for it
    ground: float  # the share of the picture that is FlightGear's ground
    waited: int  # FlightGear's frames before the picture settled
    colour: tuple[int, int, int]  # the picture's mean colour: what it shows when it is not the ground


def ground_share(shot) -> float:
    """The share of the picture that is neither sky nor cloud: sky and
    cloud are pale and bluish, and everything FlightGear draws looking down
    on Oahu (sea, reef, land, town) is darker, greener or browner."""
    a = numpy.asarray(shot.convert("RGB"), dtype=numpy.int16)
    r, b = a[..., 0], a[..., 2]
    sky = (b > 150) & (b - r > 15) & (r > 110)
    return float(1.0 - sky.mean())


def mean_colour(shot) -> tuple[int, int, int]:
    r, g, b = numpy.asarray(shot.convert("RGB"), dtype=float).reshape(-1, 3).mean(axis=0)
    return round(r), round(g), round(b)


def letters(text: str) -> str:
    return "".join(text.split())


def status_given(session, index: int) -> str:
    """The last status line the plug-in gave up to frame `index`."""
    given = [t for r in session.records[:index + 1] for n, t in r.camera.texts if n == 1]
    return given[-1] if given else ""


def settled(session, first: int = 0, most: int = 120, ground: bool = False):
    """A screenshot once FlightGear's picture has settled, after `first`
    frames at least, and the FlightGear frames it took: a camera that has
    just moved far waits for the scenery's tiles round it to load. The eye
    stays; the on-screen messages' rows, which fade, are left out. With
    `ground`, a settled picture must show the ground too: one that shows
    none is scenery still loading, which draws nothing until it is there."""
    if first:
        session.hold(first)
    waited = first
    before = grab(session.sim.display)
    for _ in range(most // SETTLE_STEP):
        session.hold(SETTLE_STEP)
        waited += SETTLE_STEP
        after = grab(session.sim.display)
        changed = numpy.abs(numpy.asarray(after, dtype=numpy.int16) - numpy.asarray(before, dtype=numpy.int16))
        if (changed.max(axis=2)[MESSAGE_ROWS:] > 24).mean() < 0.001 and (
                not ground or ground_share(after) >= GROUND_SHARE):
            return after, waited
        before = after
    return after, waited


class Shots:
    def __init__(self) -> None:
        self.found = {}
        self.listening: list[str] = []
        self.alone: list[tuple[int, float]] = []  # FlightGear's frames and seconds without the bridge

    def __call__(self, session, record) -> None:
        if record.index == 1:
            self.listening = listening()
        if record.index in QUIET_AFTER:
            self.alone.append(session.quiet(QUIET_SECONDS))
        if record.index in KEYS:
            subprocess.run(["xdotool", "key", KEYS[record.index]], env=dict(os.environ, DISPLAY=session.sim.display),
                           check=True)
        if record.index in SHOTS:
            self.shoot(session, record, SHOTS[record.index])

    def shoot(self, session, record, name: str) -> None:
        # A camera 7500 m up sees the scenery's coarser tiles, which
        # FlightGear loads in the background only once they are in view.
        far = record.camera.placement == "far"
        drawn, waited = settled(session, FAR_LOADING if far else 0, FAR_LOADING_MOST if far else 120, ground=far)
        line = session.newest()
        session.send(aircraft_drawn=False)
        hidden, _ = settled(session)
        session.send(aircraft_drawn=True)
        session.hold(2)
        drawn.save(OUT / f"{name}.png")
        hidden.save(OUT / f"{name}-no-aircraft.png")
        self.found[name] = (record, find_aircraft(drawn, hidden, below=MESSAGE_ROWS), line,
                            Overlay(read_text(drawn, SITE_ROWS), read_text(drawn, STATUS_ROWS),
                                    marker_centre(drawn), session.eye.marker, ground_share(drawn), waited,
                                    mean_colour(drawn)))


def distance(a, b) -> float:
    return math.dist(a[:2], b[:2])


def horizontal(camera) -> tuple[float, float]:
    return camera.h0, camera.h1


def checks(session, shots: Shots, status: int, replay_status: int, differences,
           site_names: set[str]) -> list[tuple[str, bool, str]]:
    f = shots.found
    width, height = 800, 600
    results = [("the live flight's verdict is PASS", status == 0, f"exit status {status}"),
               ("the replay's verdict is PASS", replay_status == 0, f"exit status {replay_status}"),
               ("FlightGear drew every frame's aircraft with the eye computed for it",
                all(r.lag == 0 for r in session.records), f"{sum(r.lag > 0 for r in session.records)} late")]
    for name in ("near", "after-kp6", "after-kp6-2", "after-kp4", "after-kp8", "after-kp2"):
        record, aircraft, _line, _text = f[name]
        off = math.hypot(aircraft.x - width / 2, aircraft.y - height / 2)
        results.append((f"{name}: the aircraft is at the centre of the view",
                        aircraft.pixels >= 10 and off <= CENTRE_TOLERANCE,
                        f"{aircraft.pixels} pixels, centroid {off:.1f} px from the centre"))
    record, aircraft, line, overlay = f["far"]
    results.append(("far: the view looks straight down", abs(line.eye_pitch + 90) < 0.1 and
                    record.camera.placement == "far", f"Orvane View's pitch in FlightGear {line.eye_pitch} deg"))
    names = [t for n, t in record.camera.texts if n == 10]
    results.append(("far: the site's name is on the screen, read back", names != [] and
                    set(names) <= site_names and overlay.site == names[-1],
                    f"given {names[-1:]}, read {overlay.site!r}"))
    results.append(("far: the ground fills most of the view", overlay.ground >= GROUND_SHARE,
                    f"{100 * overlay.ground:.1f} % of the picture, after {overlay.waited} of FlightGear's frames "
                    f"(its scenery {'loaded' if line.scenery_loaded else 'not loaded'}; mean colour {overlay.colour})"))
    # A far camera is 7500 m or more from the aircraft, which FlightGear
    # draws there in under a pixel (none from 1.5 km on): the marker is all
    # that shows it, drawn where the bridge put it.
    mx, my, marked = overlay.marker
    sent = overlay.marker_sent
    results.append(("far: the marker stands where the bridge put it", marked > 0 and sent is not None and
                    math.hypot(sent[0] - mx, sent[1] - my) <= 1.5,
                    f"sent {sent}, drawn at ({mx:.1f}, {my:.1f}); the aircraft by difference: {aircraft.pixels} pixels"))
    for name, marked_expected in (("far-off", True), ("near", False), ("after-kp6", False)):
        _record, aircraft, _line, overlay = f[name]
        mx, my, marked = overlay.marker
        if marked_expected:
            ok = aircraft.pixels >= 1 and marked > 0 and math.hypot(aircraft.x - mx, aircraft.y - my) <= 3.0
        else:
            ok = marked == 0 and aircraft.pixels > 0
        results.append((f"{name}: {'a marker round the small aircraft' if marked_expected else 'no marker round the aircraft'}",
                        ok, f"{aircraft.pixels} pixels at ({aircraft.x:.1f}, {aircraft.y:.1f}); marker {marked} pixels "
                            f"at ({mx:.1f}, {my:.1f})"))
    # The status line, read back: the newest only, after each key. Letter
    # for letter: the overlay's font gives the blank before a colon too
    # little room for tesseract to keep it ("pos: do").
    for name in ("after-kp6", "after-kp6-2", "after-kp4", "after-kp8", "after-kp2"):
        record, _aircraft, _line, overlay = f[name]
        given = status_given(session, record.index)
        results.append((f"{name}: the status line reads as the plug-in gave it", given != "" and
                        letters(overlay.status) == letters(given), f"given {given!r}, read {overlay.status!r}"))
    for after, before in (("after-kp6", "near"), ("after-kp6-2", "after-kp6")):
        results.append((f"{after}: nearer the aircraft, which looks bigger",
                        f[after][1].pixels > f[before][1].pixels,
                        f"{f[before][1].pixels} -> {f[after][1].pixels} pixels"))
    kp8, kp2 = f["after-kp8"][0], f["after-kp2"][0]
    results.append(("after KP8 the eye is 5 above the aircraft", abs(kp8.camera.alt - kp8.aircraft[2] - 5) < 1e-6,
                    f"eye {kp8.camera.alt:.2f}, aircraft {kp8.aircraft[2]:.2f}"))
    results.append(("after KP2 the eye is back at ground-mode height", kp2.camera.alt < kp2.aircraft[2],
                    f"eye {kp2.camera.alt:.2f}, aircraft {kp2.aircraft[2]:.2f}"))
    # The zoom: the eye's share of the way from the site (the frame's
    # origin) to the aircraft. KP6 adds a tenth of the square of what is
    # left, KP4 takes off 0.01.
    for name, zoom in (("near", 0.0), ("after-kp6", 0.1), ("after-kp6-2", 0.181), ("after-kp4", 0.171)):
        r = f[name][0]
        seen = distance(horizontal(r.camera), (0, 0)) / distance(r.aircraft, (0, 0))
        results.append((f"{name}: the eye at zoom {zoom:.2f}", abs(seen - zoom) < 1e-6, f"zoom {seen:.6f}"))
    frames, replayed, differ = differences
    results.append(("the live trace and the replay's agree in every column of every frame",
                    frames == replayed > 0 and not differ,
                    f"{frames} frames live, {replayed} replayed; frames that differ, by column: "
                    f"{dict(differ) or 'none'}"))
    return results


def compare_traces(live: Path, replay: Path) -> tuple[int, int, Counter]:
    """(the live trace's frames, the replay's, and how many frames differ in
    each column): the replay flies the live session's positions, keys and
    views over the same terrain grid, so every column of every frame agrees."""
    with open(live, newline="") as a, open(replay, newline="") as b:
        x, y = list(csv.reader(a)), list(csv.reader(b))
    differ = Counter()
    if x[:1] != y[:1]:
        differ["the header"] = 1
    header = x[0] if x else []
    for p, q in zip(x[1:], y[1:]):
        differ.update(header[i] if i < len(header) else f"column {i + 1}"
                      for i in range(max(len(p), len(q))) if p[i:i + 1] != q[i:i + 1])
    return len(x) - 1, len(y) - 1, differ


def ground_from_grid(trace: Path, terrain: Path, flat: float, grid: Grid = Grid()) -> tuple[int, float]:
    """(frames whose camera is over the session's terrain grid, the largest
    difference in m between the trace's ground under the camera and the
    grid's, bilinear between its posts, the flat ground beyond it)."""
    data = terrain.read_bytes()
    start = data.index(b"\nheights\n") + len(b"\nheights\n")
    heights = numpy.frombuffer(data[start:], "<f4").reshape(grid.posts, grid.posts).astype(float)
    over, worst = 0, 0.0
    with open(trace, newline="") as f:
        for row in csv.DictReader(f):
            x, y = ((float(row[k]) + grid.half) / grid.spacing for k in ("camera_h0", "camera_h1"))
            ground = flat
            if 0 <= x <= grid.posts - 1 and 0 <= y <= grid.posts - 1:
                over += 1
                c, r = min(int(x), grid.posts - 2), min(int(y), grid.posts - 2)
                fx, fy = x - c, y - r
                ground = ((heights[r, c] * (1 - fx) + heights[r, c + 1] * fx) * (1 - fy)
                          + (heights[r + 1, c] * (1 - fx) + heights[r + 1, c + 1] * fx) * fy)
            worst = max(worst, abs(float(row["ground_under_camera"]) - ground))
    return over, worst


def measure(session, shots: Shots, times: dict) -> None:
    """Told, not checked: times depend on the machine's load."""
    # The bridge's stretches: from one still frame to the next, but across a quiet stretch.
    steps = [(b.lines - a.lines, b.elapsed - a.elapsed) for a, b in zip(session.records, session.records[1:])
             if a.index >= STILL_FROM and a.index not in QUIET_AFTER and a.index not in SHOTS]
    with_bridge = sum(n for n, _ in steps) / sum(t for _, t in steps)
    alone = sum(n for n, _ in shots.alone) / sum(t for _, t in shots.alone)
    bridge = sorted(r.bridge_ms for r in session.records[1:])
    aim = [math.hypot(a.x - 400, a.y - 300) for name, (_r, a, _l, _t) in shots.found.items() if name != "far"]
    print(f"measured: FlightGear's start to scenery loaded {times['scenery loaded']:.1f} s "
          f"(first frame {times['first frame']:.1f} s), survey {times['survey']:.1f} s; "
          f"the bridge's time from FlightGear's frame to the eye: median {bridge[len(bridge) // 2]:.1f} ms, "
          f"most {bridge[-1]:.1f} ms; FlightGear's frame rate, the aircraft still: with the bridge "
          f"{with_bridge:.2f}, alone {alone:.2f} ({100 * (1 - with_bridge / alone):.1f} % less with it); "
          f"largest aim error in the screenshots {max(aim, default=float('nan')):.1f} px")


def replay(scenario: Path) -> int:
    wine = [str(REPO / "cmake/wine-run"), str(REPO / "build/win32/wineprefix"),
            str(REPO / "build/win32/host-emulator.exe"), str(scenario), "--out", str(OUT / "replay")]
    return subprocess.run(wine, cwd=REPO, stdout=subprocess.DEVNULL).returncode


def main() -> int:
    OUT.mkdir(parents=True, exist_ok=True)
    track = OUT / "track.csv"
    write_track(track)
    plan = Plan(REPO, OUT, REPO / "build/flightgear-home", "c172p", "PHNL", True, True, RATE, FRAMES)
    shots = Shots()
    from flightgear.bridge.flight import read_track
    session, sites, times, status, summary = run(plan, read_track(track), PHNL, shots)
    print(summary, end="")
    replay_status = replay(OUT / "replay.scn")
    differences = compare_traces(OUT / "live.csv", OUT / "replay" / "replay.csv")
    results = checks(session, shots, status, replay_status, differences, {site.name for site in sites})
    # The trace writes the ground to 0.1 mm.
    over, worst = ground_from_grid(OUT / "live.csv", OUT / "terrain.bin", PHNL.alt)
    results.append(("the live flight's ground under the camera is FlightGear's, from the terrain grid",
                    over > 0 and worst <= 1e-4, f"{over} frames over the grid; largest difference {worst:.2g} m"))
    results.append(("FlightGear listens on 127.0.0.1 only", shots.listening != [] and
                    all(a.startswith("127.0.0.1:") for a in shots.listening), " ".join(shots.listening)))
    for name, ok, detail in results:
        print(f"{'ok    ' if ok else 'FAILED'} {name}: {detail}")
    measure(session, shots, times)
    failed = sum(not ok for _n, ok, _d in results)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    run_checks(main=main)
