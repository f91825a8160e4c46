"""One session of Orvane View in FlightGear: FlightGear started and its
scenery loaded, the survey of the sites and the ground, the emulator
started on them, then the flight, frame by frame in lock step with
FlightGear, and at the end the same outputs as an emulated flight.

Who holds the world: FlightGear. Each frame FlightGear sends its state
(orvane-out); the bridge hands the aircraft, the camera shown and the keys
to the emulator, which runs the plug-in's keys and update against the live
world and answers with the camera; the bridge sets Orvane View's eye from
it (orvane-in). A scripted flight also puts the aircraft where its track
says (native FDM), together with the eye computed for that very position,
so FlightGear draws both in the same frame.
"""
from __future__ import annotations

import math
import time
from dataclasses import dataclass, field, replace
from typing import Any, Callable

from flightgear.bridge.emulator_link import Camera, EmulatorFailed, EmulatorLink
from flightgear.bridge.shown_texts import ShownTexts
from flightgear.sim.channels import Channels, EyeLine, OutLine, native_fdm_packet
from flightgear.sim.fgfs_process import FlightGearFailed, Simulator
from flightgear.world.frame import Origin, seen_from, to_geodetic, to_local, view_direction
from flightgear.world.screen import MARKED_BELOW, place_on_screen

__all__ = ["Session", "FrameRecord", "ORVANE_TAG", "OnFrame", "Position"]

ORVANE_TAG = "orvn"
ANSWER_TIMEOUT = 20.0  # seconds without a frame from FlightGear: it stopped answering
IDLE_STRETCH = 20.0  # seconds without a frame after which fgfs's CPU time is looked at


Position = tuple[float, float, float]  # h0, h1, alt in the plug-in's frame


def micrometres(position: Position) -> Position:
    """Rounded to the micrometre, so that a track written with six decimals
    gives the emulator the very same numbers again (bridge/flight.py)."""
    return round(position[0], 6), round(position[1], 6), round(position[2], 6)


@dataclass(frozen=True)
class FrameRecord:
    index: int
    aircraft: Position  # what the plug-in was given
    tag: str
    keys: tuple[tuple[int, int], ...]
    camera: Camera
    lag: int  # frames between the position FlightGear drew and the one the eye was computed for
    bridge_ms: float  # from FlightGear's line to the eye sent
    frame_rate: float  # FlightGear's frames in its last second
    elapsed: float = 0.0  # FlightGear's clock at the frame that drew it
    lines: int = 0  # FlightGear's frames seen by then


@dataclass
class Session:
    sim: Simulator
    channels: Channels
    origin: Origin
    link: EmulatorLink | None = None
    rate: float = 20.0  # frames a second of the flight's clock
    width: int = 800  # FlightGear's window, in pixels
    height: int = 600
    eye: EyeLine = field(default_factory=lambda: EyeLine(0, 0, 0, 0, 0, 0, "", "", None, True, 0,
                                                         (0.0,) * 9 + (0,)))
    last: OutLine | None = None
    keys_seen: int = 0
    records: list[FrameRecord] = field(default_factory=list)
    computed_from: dict[int, int] = field(default_factory=dict)  # eye sequence -> frame index
    texts: ShownTexts = field(default_factory=ShownTexts)
    scripted_keys: dict[int, list[tuple[int, int]]] = field(default_factory=dict)  # frame: keys a scenario gives
    lines: int = 0  # FlightGear's frames seen: it sends one line a frame

    def next_line(self, timeout: float = ANSWER_TIMEOUT) -> OutLine:
        """FlightGear's next frame, or FlightGearFailed when it has ended or
        stopped answering."""
        deadline = time.monotonic() + timeout
        silent_since, cpu = time.monotonic(), self.sim.cpu_seconds()
        while time.monotonic() < deadline:
            self.sim.check()
            line = self.channels.receive(min(1.0, deadline - time.monotonic()))
            if line is not None:
                self.last = line
                self.lines += 1
                return line
            if time.monotonic() - silent_since > IDLE_STRETCH:
                self.sim.check_silence(silent_since, cpu)
                silent_since, cpu = time.monotonic(), self.sim.cpu_seconds()
        raise FlightGearFailed(f"FlightGear stopped answering: no frame for {timeout:g} s; its log, "
                               f"{self.sim.log}:\n" + self.sim.log_tail())

    def send(self, **changes: Any) -> None:
        self.eye = replace(self.eye, **changes)
        self.channels.send_eye(self.eye)

    def wait_for(self, test: Callable[[OutLine], bool], timeout: float, what: str, silence: float = ANSWER_TIMEOUT) -> OutLine:
        """Sends the eye line each frame until FlightGear's line passes
        test; fails after `timeout` s, or `silence` s without a frame."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next_line(silence)
            if test(line):
                return line
            if time.monotonic() > deadline:
                raise FlightGearFailed(f"FlightGear did not {what} within {timeout:g} s")
            self.channels.send_eye(self.eye)

    def new_keys(self, line: OutLine) -> list[tuple[int, int]]:
        """The keypad presses FlightGear took since the last frame, as (scan code, word 1)."""
        fresh = [(code, 1) for count, code in line.keys if count > self.keys_seen]
        self.keys_seen = max(self.keys_seen, line.key_count)
        return fresh

    def tag(self, line: OutLine) -> str:
        """The camera shown: Orvane View's signature, or "fg" and FlightGear's view number."""
        return ORVANE_TAG if line.view_name == "Orvane View" else f"fg{line.view % 100:02d}"

    def shown_changes(self, index: int, camera: Camera) -> dict[str, Any]:
        """The orvane-in fields every frame `index` moves on, drawn or not:
        its sequence number and the texts that stand after it."""
        site, status = self.texts.show(index / self.rate, camera.texts)
        return dict(sequence=self.eye.sequence + 1, site_text=site, status_text=status)

    def eye_changes(self, index: int, camera: Camera, aircraft: Position) -> dict[str, Any]:
        """The orvane-in fields for frame `index`'s camera: the eye in
        geodetic terms and the view's direction in FlightGear's, the texts
        that stand, and the marker's place when the aircraft looks small."""
        eye = (camera.h0, camera.h1, camera.alt)
        lat, lon, alt = to_geodetic(*eye, self.origin)
        heading, pitch = view_direction(eye, camera.pitch, camera.heading, self.origin)
        place = place_on_screen(seen_from((lat, lon, alt), aircraft, self.origin), heading, pitch,
                                self.width, self.height)
        marker = (place.x, place.y) if place is not None and place.size < MARKED_BELOW else None
        return dict(lat=lat, lon=lon, alt_m=alt, heading=heading, pitch=pitch, marker=marker,
                    **self.shown_changes(index, camera))

    def scripted_frame(self, index: int, target: Position, heading_deg: float) -> FrameRecord:
        """One frame of a scripted flight, in two of FlightGear's frames:
        the aircraft put at the track's position (FlightGear places it a
        little off, by an offset of the aircraft's own, so the position
        FlightGear reports back is the one the plug-in gets); then the
        plug-in's camera for it, and FlightGear's frame that drew the two."""
        lat, lon, alt = to_geodetic(*target, self.origin)
        self.channels.send_fdm(native_fdm_packet(lat, lon, alt, heading_deg))
        line = self.drawn_frame(self.eye.sequence + 1)
        started = time.monotonic()
        aircraft = micrometres(to_local(line.lat, line.lon, line.alt_m, self.origin))
        keys = self.scripted_keys.get(index, []) + self.new_keys(line)
        tag = self.tag(line)
        camera = self.emulator().fly_frame(aircraft, tag, keys)
        changes = self.eye_changes(index, camera, aircraft)
        bridge_ms = (time.monotonic() - started) * 1000
        drawn = self.drawn_frame(changes.pop("sequence"), **changes)
        moved = math.dist(to_local(drawn.lat, drawn.lon, drawn.alt_m, self.origin), aircraft)
        record = FrameRecord(index, aircraft, tag, tuple(keys), camera, 0 if moved < 1e-3 else 1, bridge_ms,
                             drawn.frame_rate, drawn.elapsed, self.lines)
        self.records.append(record)
        return record

    def drawn_frame(self, sequence: int, **changes: Any) -> OutLine:
        """Sends the eye line with this sequence number and waits for the
        frame in which FlightGear took it."""
        self.send(sequence=sequence, **changes)
        return self.wait_for(lambda l: l.eye_sequence >= sequence, ANSWER_TIMEOUT, "take the eye")

    def live_frame(self, index: int, line: OutLine, send: bool = True) -> FrameRecord:
        """One frame of a flight in FlightGear's own flight model, at the
        position of FlightGear's frame `line`; the eye reaches FlightGear
        for its next frame. FlightGear takes one eye line a frame, so of
        several frames flown at one of its own only the last is sent."""
        started = time.monotonic()
        aircraft = micrometres(to_local(line.lat, line.lon, line.alt_m, self.origin))
        keys = self.new_keys(line)
        tag = self.tag(line)
        camera = self.emulator().fly_frame(aircraft, tag, keys)
        if send:
            self.send(**self.eye_changes(index, camera, aircraft))
        else:
            # The next frame sent gives the eye and the marker anew; only the
            # count and the texts go on from this one.
            self.eye = replace(self.eye, **self.shown_changes(index, camera))
        self.computed_from[self.eye.sequence] = index
        lag = index - self.computed_from.get(line.eye_sequence, index)
        record = FrameRecord(index, aircraft, tag, tuple(keys), camera, lag, (time.monotonic() - started) * 1000,
                             line.frame_rate, line.elapsed, self.lines)
        self.records.append(record)
        return record

    def emulator(self) -> EmulatorLink:
        """The emulator, once the session is started."""
        if self.link is None:
            raise EmulatorFailed("the emulator is not started")
        return self.link

    def newest(self) -> OutLine:
        """FlightGear's last line: the session has had one since it started."""
        if self.last is None:
            raise FlightGearFailed("FlightGear has sent no frame yet")
        return self.last

    def hold(self, frames: int) -> OutLine:
        """Keeps everything where it is for `frames` of FlightGear's frames,
        outside the flight: the plug-in is not called."""
        line = self.newest()
        for _ in range(frames):
            line = self.drawn_frame(self.eye.sequence + 1)
        return line

    def quiet(self, seconds: float) -> tuple[int, float]:
        """FlightGear's frames, and its clock's seconds, while the bridge
        sends nothing for `seconds`: FlightGear on its own, Orvane View's eye
        left where it is."""
        first, lines, deadline = self.next_line(), self.lines, time.monotonic() + seconds
        while time.monotonic() < deadline:
            last = self.next_line()
        return self.lines - lines, last.elapsed - first.elapsed


# Called after each frame of the flight, with the frame's record.
OnFrame = Callable[[Session, FrameRecord], None]
