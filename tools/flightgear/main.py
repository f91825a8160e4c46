"""The command line of tools/fly-flightgear."""
from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path

from emulator_exit import EXIT

from flightgear.bridge.emulator_link import EmulatorFailed
from flightgear.bridge.flight import Track, fly_live, fly_scripted, read_track, write_replay
from flightgear.bridge.session import FrameRecord, OnFrame, Session
from flightgear.bridge.start import Plan, start_session
from flightgear.sim.channels import Channels
from flightgear.sim import fgfs_process
from flightgear.sim.fgfs_process import FlightGearFailed
from flightgear.world.airports import APT_DAT, airport_known
from flightgear.world.frame import Origin
from flightgear.world.survey import Site

__all__ = ["main", "run"]

REPO = Path(__file__).resolve().parents[2]
MOST_FRAME_RATE = 60  # FlightGear's frames a second under the software renderer stay well below


def options(arguments: list[str]) -> argparse.Namespace:
    p = argparse.ArgumentParser(prog="fly-flightgear", description="Orvane View in FlightGear.")
    p.add_argument("--aircraft", default="c172p", help="FlightGear's aircraft (default c172p)")
    p.add_argument("--airport", default="PHNL", help="where to start (default PHNL; Debian's scenery "
                                                      "covers Hawaii and part of Iceland)")
    p.add_argument("--headless", action="store_true", help="draw into a virtual X server, not the desktop")
    p.add_argument("--minutes", type=float, default=10.0, help="the session's length at most, in FlightGear's minutes (default 10, at most 120)")
    p.add_argument("--rate", type=float, default=20.0, help="frames a second of the trace's clock: each of FlightGear's frames is "
                                                            "one frame of the trace (default 20)")
    p.add_argument("--track", type=Path, help="fly this track (t,h0,h1,alt) with the null flight model "
                                              "instead of FlightGear's own; needs --origin")
    p.add_argument("--origin", help="LAT,LON,ALT of the track's frame")
    p.add_argument("--out", type=Path, default=REPO / "build/flightgear", help="the session's folder")
    o = p.parse_args(arguments)
    if (o.track is None) != (o.origin is None):
        p.error("--track and --origin go together")
    if not o.headless and not os.environ.get("DISPLAY"):
        p.error("no DISPLAY to show FlightGear on: run it with --headless (make fly-flightgear HEADLESS=1)")
    # The session keeps a record of every frame for its replay scenario.
    if not 0 < o.rate <= 1000 or not 0 < o.minutes <= 120:
        p.error("--rate takes 0 to 1000 frames a second, --minutes 0 to 120")
    # FlightGear given an airport it does not know starts elsewhere.
    try:
        known = airport_known(o.airport)
    except ValueError as e:
        p.error(str(e))
    if not known:
        p.error(f"--airport {o.airport}: FlightGear's airport data ({APT_DAT}) has no such airport; "
                f"Debian's scenery covers Hawaii (PHNL, PHOG, PHTO) and part of Iceland (BIKF)")
    return o


def origin_text(text: str) -> Origin:
    try:
        lat, lon, alt = (float(v) for v in text.split(","))
    except ValueError:
        raise SystemExit(f"fly-flightgear: --origin takes LAT,LON,ALT, not {text!r}") from None
    return Origin(lat, lon, alt)


def run(plan: Plan, track: Track | None = None, origin: Origin | None = None,
        on_frame: OnFrame | None = None) -> tuple[Session, list[Site], dict[str, float], int, str]:
    """A whole session. Returns (the session, its sites, the start-up's
    times, the emulator's exit status and summary); FlightGear, its X
    server and the emulator are ended whatever happens."""
    session = Session(fgfs_process.Simulator(), Channels(), Origin(0, 0, 0))
    try:
        sites, times = start_session(plan, session, origin)
        if track is not None:
            fly_scripted(session, plan, track, on_frame)
        else:
            fly_live(session, plan, on_frame)
        status, summary = session.emulator().finish()
        write_replay(plan, session, sites)
        return session, sites, times, status, summary
    finally:
        if session.link is not None:
            session.link.stop()
        fgfs_process.stop(session.sim)
        session.channels.close()


def screenshots(plan: Plan) -> OnFrame:
    """Headless, a screenshot of Orvane View every ten seconds of the
    flight's clock, into the session's folder."""
    from flightgear.pictures.screenshot import grab
    step = max(1, int(plan.rate * 10))

    def shoot(session: Session, record: FrameRecord) -> None:
        if record.index % step == 0:
            grab(session.sim.display).save(plan.out / f"view-{record.index:06d}.png")
    return shoot


def main(arguments: list[str]) -> int:
    o = options(arguments)
    try:
        track = read_track(o.track) if o.track else None
    except ValueError as e:
        print(f"fly-flightgear: {e}", file=sys.stderr)
        return int(EXIT.badInput)
    # A track gives the frames; in FlightGear's own flight model each of its
    # frames is one, for --minutes of its clock, at up to MOST_FRAME_RATE.
    seconds = o.minutes * 60
    frames = int(round((track[-1][0] - track[0][0]) * o.rate)) if track else int(seconds * MOST_FRAME_RATE)
    plan = Plan(REPO, o.out, REPO / "build/flightgear-home", o.aircraft, o.airport, o.headless,
                track is not None, o.rate, frames, seconds)
    try:
        _session, _sites, times, status, summary = run(plan, track, origin_text(o.origin) if o.origin else None,
                                                       screenshots(plan) if o.headless else None)
    except (FlightGearFailed, EmulatorFailed) as e:
        print(f"fly-flightgear: {e}", file=sys.stderr)
        return int(EXIT.pluginFailed)
    print(f"fly-flightgear: FlightGear's scenery loaded {times['scenery loaded']:.0f} s after its start")
    print(summary, end="")
    return int(status)
