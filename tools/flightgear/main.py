"""The command line of tools/fly-flightgear."""
from __future__ import annotations

import argparse
import os
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, NoReturn, Union

from PIL import Image  # type: ignore[import]

from emulator_exit import EXIT

from flightgear.bridge.demo_flight import DEMO_KEYS, DEMO_PATH, DEMO_RATE, demo_track, press_keys
from flightgear.bridge.emulator_link import EmulatorFailed
from flightgear.bridge.recorded_flight import Recorded, in_scenery, read_recorded, scenario_origin
from flightgear.bridge.flight import Track, fly_live, fly_scripted, read_track, write_replay
from flightgear.bridge.session import FrameRecord, OnFrame, Session
from flightgear.bridge.start import Plan, start_session
from flightgear.pictures.contact_sheet import Shot, write_contact_sheet
from flightgear.pictures.screenshot import grab_raw
from flightgear.pictures.video import Video, probe
from flightgear.sim.channels import Channels
from flightgear.sim import fgfs_process
from flightgear.sim.fgfs_process import FlightGearFailed
from flightgear.world.airports import APT_DAT, airport_known
from flightgear.world.frame import Origin
from flightgear.world.survey import Site

__all__ = ["main", "run"]

REPO = Path(__file__).resolve().parents[2]
DEFAULT_MINUTES = 10.0
PROGRESS_EVERY = 30.0  # seconds between two progress lines in flight
SHOT_EVERY = 10.0  # seconds of the flight's clock between two screenshots, the first half of it in

# A track, or one made for the origin once FlightGear has started (the demo's).
TrackGiven = Union[Track, Callable[[Origin], Track]]


class Parser(argparse.ArgumentParser):
    """argparse would print the usage and exit 2, which this tool's callers
    read as the plug-in leaving the host unable to go on: a bad option is
    bad input, one line and status 1, as everywhere else."""

    def error(self, message: str) -> NoReturn:
        refuse(f"{message}; fly-flightgear --help lists the options")


def refuse(message: str) -> NoReturn:
    print(f"fly-flightgear: {message}", file=sys.stderr)
    sys.exit(int(EXIT.badInput))


def options(arguments: list[str]) -> argparse.Namespace:
    p = Parser(prog="fly-flightgear", description="Orvane View in FlightGear.")
    p.add_argument("--aircraft", default="c172p", help="FlightGear's aircraft (default c172p)")
    p.add_argument("--airport", default="PHNL", help="where to start (default PHNL; Debian's scenery "
                                                      "covers Hawaii and part of Iceland)")
    p.add_argument("--headless", action="store_true",
                   help="draw into a virtual X server, not the desktop, with screenshots and their contact sheet; "
                        "without --minutes or --track, a two-minute scripted flight with keys")
    p.add_argument("--minutes", type=float, help="fly FlightGear's own flight model for this long at most, "
                                                 f"in its minutes (default {DEFAULT_MINUTES:g}, at most 120)")
    p.add_argument("--rate", type=float, help="frames a second of the trace's clock, which keeps "
                                              "FlightGear's (default 20; 10 for the demo)")
    p.add_argument("--track", type=Path, help="fly this track (t,h0,h1,alt) with the null flight model "
                                              "instead of FlightGear's own; needs --origin")
    p.add_argument("--flight", type=Path, help="fly this scenario (NAME.scn, imported or hand-written): "
                                               "its path at its times, its sites and its keys")
    p.add_argument("--origin", help="LAT,LON,ALT of the track's frame (a flight's: by default the one "
                                    "its importer's header names)")
    p.add_argument("--video", action="store_true", help="headless: also a video of Orvane View, NAME.mp4")
    p.add_argument("--out", type=Path, default=REPO / "build/flightgear", help="the session's folder")
    o = p.parse_args(arguments)
    if o.track is not None and o.flight is not None:
        p.error("give --track or --flight, not both")
    if (o.track is None) != (o.origin is None) and o.flight is None:
        p.error("--track and --origin go together")
    if (o.track is not None or o.flight is not None) and o.minutes is not None:
        p.error("a track or a flight gives the session's length: no --minutes with it")
    if not o.headless and not os.environ.get("DISPLAY"):
        p.error("no DISPLAY to show FlightGear on: run it with --headless (make fly-flightgear HEADLESS=1)")
    if o.video and not o.headless:
        p.error("--video records the virtual screen: give --headless too")
    o.demo = o.headless and o.track is None and o.flight is None and o.minutes is None
    o.minutes = DEFAULT_MINUTES if o.minutes is None else o.minutes
    if o.flight is not None and o.rate is not None:
        p.error("a flight flies at its own rate: no --rate with it")
    o.rate = (DEMO_RATE if o.demo else 20.0) if o.rate is None else o.rate
    # The session keeps a record of every frame for its replay scenario.
    if not 0 < o.rate <= 1000:
        p.error(f"--rate takes more than 0 and at most 1000 frames a second, not {o.rate:g}")
    if not 0 < o.minutes <= 120:
        p.error(f"--minutes takes more than 0 and at most 120 minutes, not {o.minutes:g}")
    # FlightGear given an airport it does not know starts elsewhere.
    try:
        known = airport_known(o.airport)
    except ValueError as e:
        refuse(str(e))
    if not known:
        refuse(f"--airport {o.airport}: FlightGear's airport data ({APT_DAT}) has no such airport; "
               f"Debian's scenery covers Hawaii (PHNL, PHOG, PHTO) and part of Iceland (BIKF)")
    return o


def origin_text(text: str) -> Origin:
    try:
        lat, lon, alt = (float(v) for v in text.split(","))
    except ValueError:
        raise SystemExit(f"fly-flightgear: --origin takes LAT,LON,ALT, not {text!r}") from None
    return Origin(lat, lon, alt)


def run(plan: Plan, track: TrackGiven | None = None, origin: Origin | None = None,
        on_frame: OnFrame | None = None) -> tuple[Session, list[Site], dict[str, float], int, str]:
    """A whole session. Returns (the session, its sites, the start-up's
    times, the emulator's exit status and summary); FlightGear, its X
    server and the emulator are ended whatever happens."""
    session = Session(fgfs_process.Simulator(), Channels(), Origin(0, 0, 0), rate=plan.rate,
                      scripted_keys=plan.recorded.keys if plan.recorded is not None else {})
    try:
        sites, times = start_session(plan, session, origin)
        if track is not None:
            fly_scripted(session, plan, track(session.origin) if callable(track) else track, on_frame)
        else:
            fly_live(session, plan, on_frame)
        status, summary = session.emulator().finish()
        write_replay(plan, session, sites, plan.recorded.sites if plan.recorded is not None else None)
        return session, sites, times, status, summary
    finally:
        if session.link is not None:
            session.link.stop()
        fgfs_process.stop(session.sim)
        session.channels.close()


def progress(then: OnFrame | None) -> OnFrame:
    """Tells where the flight is: its first frame in Orvane View, then
    every PROGRESS_EVERY seconds the frames flown and FlightGear's frame
    rate; then hands the frame on."""
    told = [0.0]

    def tell(session: Session, record: FrameRecord) -> None:
        now = time.monotonic() - session.sim.started
        if record.index == 0:
            print(f"fly-flightgear: the first Orvane View frame at {now:.0f} s", flush=True)
            told[0] = now
        elif now - told[0] >= PROGRESS_EVERY:
            print(f"fly-flightgear: {now:.0f} s: {record.index + 1} frames, t = {record.index / session.rate:.1f} s, "
                  f"FlightGear at {record.frame_rate:.1f} frames a second", flush=True)
            told[0] = now
        if then is not None:
            then(session, record)
    return tell


@dataclass
class Pictures:
    """Headless: a screenshot every SHOT_EVERY seconds of the flight's
    clock, each of Orvane View as the frame drew it, for the contact sheet;
    with a video, every frame. The first comes half of SHOT_EVERY in: a
    camera that starts high waits that long for FlightGear's coarser tiles."""
    out: Path
    name: str
    rate: float
    video: Video | None = None
    shots: list[Shot] = field(default_factory=list)

    def __call__(self, session: Session, record: FrameRecord) -> None:
        step = max(1, int(round(self.rate * SHOT_EVERY)))
        shot = record.index % step == step // 2
        if not shot and self.video is None:
            return
        if not session.eye.sequence or record.tag != "orvn":
            return
        size, raw = grab_raw(session.sim.display)
        if self.video is not None:
            self.video.add(raw)
        if shot:
            path = self.out / f"view-{record.index:06d}.png"
            Image.frombytes("RGB", size, raw, "raw", "BGRX").save(path)
            self.shots.append(Shot(path, record.index, record.index / self.rate, record.camera.placement,
                                   session.eye.status_text))


def pictures(plan: Plan, name: str, video: bool) -> Pictures:
    pictures = Pictures(plan.out, name, plan.rate)
    for old in plan.out.glob("view-*.png"):
        old.unlink()
    if video:
        width, height = (int(v) for v in plan.geometry.split("x"))
        pictures.video = Video(plan.out / f"{name}.mp4", (width, height), plan.rate)
    return pictures


def finish_pictures(p: Pictures, title: str, failed: bool) -> None:
    """The contact sheet and the video, told with their paths; a failed
    session leaves neither."""
    if p.video is not None:
        if failed:
            p.video.abandon()
        else:
            p.video.finish()
            length = probe(p.video.out)
            print(f"fly-flightgear: video {p.video.out}: {length.seconds:.1f} s, {length.frames} frames at "
                  f"{p.rate:g} a second (ffprobe), {p.video.frames} frames written")
    if not failed and p.shots:
        sheet = p.out / f"{p.name}-contact-sheet.png"
        write_contact_sheet(p.shots, title, sheet)
        print(f"fly-flightgear: contact sheet {sheet}: {len(p.shots)} screenshots")


def recorded_plan(o: argparse.Namespace) -> tuple[Recorded, Origin]:
    """A recorded flight: its path flown once by the emulator, its frame's
    origin, and a word when FlightGear has no scenery there."""
    try:
        text = o.flight.read_text(encoding="utf-8", errors="replace")
    except OSError as e:
        raise ValueError(f"{o.flight}: cannot be read: {e.strerror}") from None
    origin = origin_text(o.origin) if o.origin else scenario_origin(text)
    if origin is None:
        raise ValueError(f"{o.flight}: its header names no tangent plane (tools/import-track writes one): "
                         f"give --origin LAT,LON,ALT")
    recorded = read_recorded(REPO, o.flight, text, o.out / "scenario-run")
    if not in_scenery(origin):
        print(f"fly-flightgear: {origin.lat:.5f}, {origin.lon:.5f} lies outside Debian's FlightGear scenery "
              f"(Hawaii and part of Iceland): the flight goes over FlightGear's sea", flush=True)
    return recorded, origin


def main(arguments: list[str]) -> int:
    o = options(arguments)
    recorded: Recorded | None = None
    given: Origin | None = None
    try:
        track: TrackGiven | None = read_track(o.track) if o.track else None
        if o.flight is not None:
            recorded, given = recorded_plan(o)
            track, o.rate = recorded.track, recorded.rate
    except ValueError as e:
        print(f"fly-flightgear: {e}", file=sys.stderr)
        return int(EXIT.badInput)
    if o.demo:
        track, name = demo_track, "demo"
        path_seconds = DEMO_PATH[-1][0] - DEMO_PATH[0][0]
        print(f"fly-flightgear: the headless demo: a {path_seconds:.0f} s scripted flight round {o.airport} with "
              f"keys pressed (--minutes N flies FlightGear's own flight model instead)", flush=True)
    elif recorded is not None:
        name = recorded.scenario.stem
    else:
        name = "track" if track is not None else "live"
        path_seconds = track[-1][0] - track[0][0] if isinstance(track, list) else 0.0
    # A track gives the frames; in FlightGear's own flight model the trace
    # keeps FlightGear's clock, for --minutes of it.
    seconds = o.minutes * 60
    if recorded is not None:
        frames = len(recorded.track)  # every frame of the scenario, the last included
    else:
        frames = int(round(path_seconds * o.rate)) if track is not None else int(seconds * o.rate) + 1
        given = origin_text(o.origin) if o.origin else None
    plan = Plan(REPO, o.out, REPO / "build/flightgear-home", o.aircraft, o.airport, o.headless,
                track is not None, o.rate, frames, seconds,
                recorded=recorded,
                position=(given.lat, given.lon) if recorded and given else None)
    o.out.mkdir(parents=True, exist_ok=True)
    shots = pictures(plan, name, o.video) if o.headless else None
    on_frame: OnFrame | None = shots
    if o.demo:
        on_frame = press_keys(DEMO_KEYS, o.rate, on_frame)
    failed = True
    try:
        _session, _sites, times, status, summary = run(plan, track, given, progress(on_frame))
        failed = False
    except (FlightGearFailed, EmulatorFailed) as e:
        print(f"fly-flightgear: {e}", file=sys.stderr)
        return int(EXIT.pluginFailed)
    finally:
        if shots is not None:
            finish_pictures(shots, f"Orvane View in FlightGear: {name}, {o.aircraft} at {o.airport}", failed)
    print(f"fly-flightgear: FlightGear's scenery loaded {times['scenery loaded']:.0f} s after its start")
    print(summary, end="")
    return int(status)
