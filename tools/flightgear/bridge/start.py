"""Bringing a session up: FlightGear with its scenery loaded, Orvane View
shown, the survey of sites and ground taken, and the emulator started on
the scenario and terrain made of them."""
from __future__ import annotations

import time
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING

from flightgear.bridge.emulator_link import start_emulator
from flightgear.bridge.session import Session
from flightgear.sim import fgfs_process
from flightgear.sim.settings import fgfs_arguments
from flightgear.world.frame import Origin
from flightgear.world.survey import Grid, Site, grid_request, read_airports, write_terrain

if TYPE_CHECKING:  # for its type only: its module imports flight.py, which imports this one
    from flightgear.bridge.recorded_flight import Recorded

__all__ = ["Plan", "TERRAIN", "start_session", "write_scenario"]

HERE = Path(__file__).resolve().parents[1]
# The session's terrain grid, in its folder beside the scenarios that name
# it (live.scn and replay.scn), so that the folder flies again anywhere.
TERRAIN = "terrain.bin"
START_TIMEOUT = 300.0  # seconds for FlightGear to load its scenery
SURVEY_RANGE_NM = 30.0


@dataclass(frozen=True)
class Plan:
    repo: Path
    out: Path  # the session's folder: FlightGear's log, scenario, terrain, outputs
    home: Path  # FG_HOME, kept between sessions for FlightGear's caches
    aircraft: str
    airport: str
    headless: bool
    scripted: bool
    rate: float  # frames a second of the scenario's clock
    frames: int  # at most
    seconds: float = 0.0  # of FlightGear's clock, for a flight in its own flight model
    geometry: str = "800x600"
    recorded: Recorded | None = None  # the emulator flies its scenario, with its sites and keys
    position: tuple[float, float] | None = None  # where FlightGear starts, in place of the airport


def start_flightgear(plan: Plan, session: Session) -> dict[str, float]:
    """Until the scenery is loaded; the start-up's times in seconds."""
    if plan.headless:
        fgfs_process.start_display(session.sim, plan.geometry)
    args = fgfs_arguments(aircraft=plan.aircraft, airport=plan.airport, geometry=plan.geometry,
                          addon=str(HERE / "addon"), data=str(HERE / "data"), ports=session.channels.ports,
                          scripted=plan.scripted, position=plan.position)
    print(f"fly-flightgear: FlightGear starting (its log: {plan.out / 'fgfs.log'})", flush=True)
    fgfs_process.start_flightgear(session.sim, args, plan.home, plan.out / "fgfs.log")
    started = time.monotonic()
    session.next_line(START_TIMEOUT)
    first = time.monotonic() - started
    # While it loads, FlightGear may go a minute between two frames.
    session.wait_for(lambda l: l.scenery_loaded, START_TIMEOUT, "load its scenery", START_TIMEOUT)
    loaded = time.monotonic() - started
    print(f"fly-flightgear: the scenery loaded at {loaded:.0f} s", flush=True)
    return {"first frame": first, "scenery loaded": loaded}


def survey(plan: Plan, session: Session, origin: Origin, grid: Grid) -> list[Site]:
    """FlightGear's airports and ground around the origin, into the
    session's folder as FlightGear's add-on wrote them, then converted."""
    request = grid_request(origin, grid)
    # Numbered by the bridge's own port, so that sessions side by side,
    # sharing FG_HOME, keep their surveys apart.
    asked = session.channels.ports["out"]
    session.send(survey=(origin.lat, origin.lon, SURVEY_RANGE_NM) + request + (asked,))
    session.wait_for(lambda l: l.survey_done == asked, 180.0, "answer the survey", 180.0)
    airports, heights = (plan.home / "Export" / f"orvane-{what}-{asked}.txt" for what in ("airports", "terrain"))
    try:
        sites = read_airports(airports, origin)
    except ValueError:
        if plan.recorded is None:
            raise
        sites = []  # a recorded flight brings its own
    missing = write_terrain(heights, request, origin, grid, plan.out / TERRAIN)
    airports.unlink()
    heights.unlink()
    if missing:
        print(f"fly-flightgear: {missing} posts of the terrain grid had no scenery loaded; the origin's "
              f"elevation stands in there")
    return sites


def write_scenario(path: Path, title: str, sites: list[Site], ground: float, rate: float, body: list[str]) -> None:
    """A scenario of the session's sites over FlightGear's ground: the
    terrain grid beside it, the origin's elevation beyond the grid."""
    lines = [f"title {title}"]
    lines += [f"site {s.h0:.4f} {s.h1:.4f} {s.alt:.3f} {s.name}" for s in sites]
    lines += [f"ground {ground:.3f}", f"terrain {TERRAIN}", f"rate {rate:g}"] + body
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def start_session(plan: Plan, session: Session, origin: Origin | None) -> tuple[list[Site], dict[str, float]]:
    """The frame's origin is the track's, or else where the aircraft stands
    when FlightGear has started. The caller stops what the session started,
    whatever happens."""
    plan.out.mkdir(parents=True, exist_ok=True)
    times = start_flightgear(plan, session)
    standing = session.newest()
    session.origin = origin or Origin(standing.lat, standing.lon, standing.alt_m)
    # Nasal's geodinfo() answers nothing while Orvane View is shown, so the
    # survey is taken first, in the aircraft's own view at the airport.
    started = time.monotonic()
    sites = survey(plan, session, session.origin, Grid())
    times["survey"] = time.monotonic() - started
    o = session.origin  # until the first frame, the eye looks down on the origin
    session.send(lat=o.lat, lon=o.lon, alt_m=o.alt + 300.0, pitch=-90.0, show_view=1)
    session.wait_for(lambda l: l.view_name == "Orvane View", 60.0, "show Orvane View", START_TIMEOUT)
    if plan.recorded is not None:
        # Its sites and keys, over FlightGear's ground in place of its own.
        session.link = start_emulator(plan.repo, plan.recorded.scenario.resolve(), plan.out, plan.out / TERRAIN)
        return sites, times
    scenario = plan.out / "live.scn"
    end = plan.frames / plan.rate
    write_scenario(scenario, "Orvane View in FlightGear", sites, session.origin.alt, plan.rate,
                   ["waypoint 0 0 0 0", f"waypoint {end:g} 0 0 0", f"end {end:g}"])
    session.link = start_emulator(plan.repo, scenario, plan.out)
    return sites, times
