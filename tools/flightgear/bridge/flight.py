"""The flight's frames, scripted or flown in FlightGear, and what a session
leaves behind: the emulator's own outputs of the live flight (trace,
picture, page, verdict), and a scenario of the same track, keys and views
(replay.scn) that the emulator flies again without FlightGear."""
from __future__ import annotations

import math
from pathlib import Path

from flightgear.bridge.session import FrameRecord, OnFrame, Position, Session
from flightgear.bridge.start import Plan, write_scenario
from flightgear.sim.fgfs_process import FlightGearFailed
from flightgear.world.survey import Site
from track_import.keypad import KEYPAD

__all__ = ["Track", "fly_live", "fly_scripted", "read_track", "write_replay"]

Track = list[tuple[float, float, float, float]]  # t, h0, h1, alt


# The scenario's names of the keypad's keys, by scan code: the importer's
# table, which a test holds to the plug-in's key codes.
KEY_NAMES = {key.code: key.name for key in KEYPAD}


def key_line(t: float, code: int, word: int) -> str:
    """A scenario's key line, by name where the key has one, as the live
    world names it."""
    return f"key {t:.6f} {KEY_NAMES.get(code, code)} {word}"


def read_track(path: Path) -> Track:
    """A track file as the emulator reads it: t,h0,h1,alt."""
    rows: Track = []
    try:
        lines = path.read_text().splitlines()
    except (OSError, UnicodeDecodeError) as e:
        raise ValueError(f"{path}: cannot be read: {e.strerror if isinstance(e, OSError) else e}") from None
    if not lines or lines[0].strip() != "t,h0,h1,alt":
        raise ValueError(f"{path}:1: a track starts with the header t,h0,h1,alt")
    for number, line in enumerate(lines[1:], 2):
        try:
            row = tuple(float(v) for v in line.split(","))
        except ValueError:
            row = ()
        if len(row) != 4 or not all(math.isfinite(v) for v in row):
            raise ValueError(f"{path}:{number}: not four numbers: {line[:80]!r}")
        if rows and row[0] <= rows[-1][0]:
            raise ValueError(f"{path}:{number}: the time does not go forward")
        rows.append((row[0], row[1], row[2], row[3]))
    if len(rows) < 2:
        raise ValueError(f"{path}: a track needs two rows at least")
    return rows


def position_at(track: Track, t: float) -> Position:
    """Linear between the track's rows, held at its ends, as the emulator's world."""
    if t <= track[0][0]:
        return track[0][1:]
    for a, b in zip(track, track[1:]):
        if t <= b[0]:
            f = (t - a[0]) / (b[0] - a[0])
            return a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2]), a[3] + f * (b[3] - a[3])
    return track[-1][1:]


def fly_scripted(session: Session, plan: Plan, track: Track, on_frame: OnFrame | None = None) -> None:
    """Each frame at the scenario's clock, whatever FlightGear's frame rate."""
    for i in range(plan.frames):
        t = track[0][0] + i / plan.rate
        here, ahead = position_at(track, t), position_at(track, t + 1.0)
        heading = math.degrees(math.atan2(ahead[0] - here[0], ahead[1] - here[1])) % 360
        record = session.scripted_frame(i, here, heading)
        if on_frame is not None:
            on_frame(session, record)


def frames_due(began: float, elapsed: float, rate: float) -> int:
    """How many frames of the trace's clock have begun by FlightGear's
    `elapsed` seconds, for a flight that began at `began`: frame i stands
    for the second began + i / rate."""
    return int(math.floor((elapsed - began) * rate + 1e-9)) + 1


def fly_live(session: Session, plan: Plan, on_frame: OnFrame | None = None) -> None:
    """For the session's length of FlightGear's clock, or until the user
    closes FlightGear: then the flight ends with the frames flown, and its
    outputs are written. The trace's clock keeps FlightGear's: each of its
    frames flies as many of the trace's as have come due since the last
    (none while FlightGear draws faster than the rate, several while it
    draws slower), so the trace's, the picture's and the page's times are
    the flight's seconds."""
    began, flown = session.newest().elapsed, 0
    while flown < plan.frames:
        try:
            line = session.next_line()
        except FlightGearFailed:
            if session.sim.processes[-1].poll() != 0:  # still there, or ended in a fault
                raise
            print(f"fly-flightgear: FlightGear was closed at frame {flown}; the flight ends there")
            return
        due = min(plan.frames, frames_due(began, line.elapsed, plan.rate))
        for index in range(flown, due):
            record = session.live_frame(index, line, send=index == due - 1)
            if on_frame is not None:
                on_frame(session, record)
        flown = max(flown, due)
        if line.elapsed - began >= plan.seconds:
            return


def stretches(records: list[FrameRecord], rate: float) -> list[str]:
    """`camera` lines for the frames in which FlightGear showed another view."""
    lines: list[str] = []
    start: FrameRecord | None = None
    ends: list[FrameRecord | None] = [None]
    for r in records + ends:
        other = r is not None and r.tag != "orvn"
        if other and start is None:
            start = r
        elif not other and start is not None:
            end = r.index / rate if r is not None else len(records) / rate
            lines.append(f"camera {start.index / rate:.4f} {end:.4f} {start.tag}")
            start = None
    return lines


def write_replay(plan: Plan, session: Session, sites: list[Site], own: list[str] | None = None) -> Path:
    """The live flight as a scenario: the positions the plug-in was given,
    each key at the frame it was delivered in, and the views shown; for a
    recorded flight, its own site lines (`own`), in place of FlightGear's
    sites."""
    track = plan.out / "replay-track.csv"
    rows = ["t,h0,h1,alt"] + [f"{r.index / plan.rate:.6f},{r.aircraft[0]:.6f},{r.aircraft[1]:.6f},"
                              f"{r.aircraft[2]:.6f}" for r in session.records]
    track.write_text("\n".join(rows) + "\n")
    body = [f"track {track.name}", f"end {len(session.records) / plan.rate:.6f}"]
    body += stretches(session.records, plan.rate)
    body += [key_line(r.index / plan.rate, code, word) for r in session.records for code, word in r.keys]
    scenario = plan.out / "replay.scn"
    if own is not None:
        sites, body = [], own + body
    write_scenario(scenario, "Orvane View in FlightGear, replayed", sites, session.origin.alt, plan.rate, body)
    return scenario
