"""A recorded flight in FlightGear: an imported or hand-written scenario,
whose aircraft FlightGear's null flight model carries along the
scenario's own path at its own times, while the emulator flies the
scenario live, with its sites and its keys, over FlightGear's ground.

The path is the emulator's: the scenario is flown once without FlightGear
first, and its trace's aircraft positions, one a frame, become the track,
whatever the scenario made them of (a track file, waypoints, ...), and
its keys, each at the frame the emulator delivered it in, are handed to
the live flight's emulator at the same frames."""
from __future__ import annotations

import csv
import math
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

from emulator_exit import EXIT
from flightgear.bridge.emulator_link import emulator_command
from flightgear.bridge.flight import Track
from flightgear.world.frame import Origin

__all__ = ["Recorded", "SCENERY", "in_scenery", "read_recorded", "scenario_origin"]

SCENERY = Path("/usr/share/games/flightgear/Scenery/Terrain")
# The importer's header: "... in the tangent plane at 52.0600000, -1.0500000 (take-off)."
PLANE = re.compile(r"^#.*tangent plane at (-?\d+(?:\.\d+)?), (-?\d+(?:\.\d+)?)", re.MULTILINE)


@dataclass(frozen=True)
class Recorded:
    scenario: Path
    rate: float  # the scenario's frames a second
    track: Track  # the aircraft at every frame of the scenario
    keys: dict[int, list[tuple[int, int]]]  # frame: the scenario's keys delivered before it (scan code, word)
    sites: list[str]  # the scenario's site lines, for the replay


def scenario_origin(text: str) -> Origin | None:
    """The frame's origin as the importer's header names it, on the
    ellipsoid (the frame's plane touches it there); None without one."""
    found = PLANE.search(text)
    if found is None:
        return None
    return Origin(float(found.group(1)), float(found.group(2)), 0.0)


def bucket(lat: float, lon: float) -> Path:
    """FlightGear's scenery folder of the degree square holding the point."""
    def name(lon_deg: int, lat_deg: int) -> str:
        return f"{'w' if lon_deg < 0 else 'e'}{abs(lon_deg):03d}{'s' if lat_deg < 0 else 'n'}{abs(lat_deg):02d}"
    lat1, lon1 = math.floor(lat), math.floor(lon)
    return SCENERY / name(lon1 // 10 * 10, lat1 // 10 * 10) / name(lon1, lat1)


def in_scenery(origin: Origin, scenery: Path = SCENERY) -> bool:
    return (scenery / bucket(origin.lat, origin.lon).relative_to(SCENERY)).is_dir()


def read_recorded(repo: Path, scenario: Path, text: str, work: Path) -> Recorded:
    """The scenario, `text` its contents as read, flown once by the emulator,
    without FlightGear, into `work`; ValueError naming the scenario when the
    emulator refuses it."""
    work.mkdir(parents=True, exist_ok=True)
    done = subprocess.run(emulator_command(repo, scenario.resolve(), work), cwd=repo,
                          capture_output=True, text=True, errors="replace")
    trace = work / f"{scenario.stem}.csv"
    # A plug-in that failed a check has had its path flown all the same.
    if done.returncode not in (EXIT.flown, EXIT.checkFailed) or not trace.exists():
        raise ValueError(f"{scenario}: the emulator cannot fly it (exit status {done.returncode}):\n"
                         + done.stderr.strip()[-2000:])
    with open(trace, newline="") as f:
        frames = list(csv.DictReader(f))
    rows = [(float(r["t"]), float(r["aircraft_h0"]), float(r["aircraft_h1"]), float(r["aircraft_alt"]))
            for r in frames]
    keys = {int(r["frame"]): [(int(c), int(w)) for c, w in zip(r["key_code"].split(" / "), r["key_word"].split(" / "))]
            for r in frames if r["key_code"]}
    if len(rows) < 2:
        raise ValueError(f"{scenario}: its path has {len(rows)} frame(s): nothing to fly")
    rate = (len(rows) - 1) / (rows[-1][0] - rows[0][0])
    sites = [line.strip() for line in text.splitlines() if re.match(r"\s*site\s", line)]
    return Recorded(scenario, round(rate, 6), rows, keys, sites)
