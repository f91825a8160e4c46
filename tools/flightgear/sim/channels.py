"""The three UDP channels with FlightGear, all on 127.0.0.1:
- orvane-out (FlightGear to the bridge): one line a frame, FlightGear's state;
- orvane-in (the bridge to FlightGear): one line, Orvane View's eye and the rest;
- native FDM (the bridge to FlightGear, scripted flights only): the
  aircraft's position for the null flight model.
FlightGear serves each channel at most once a frame.
"""
from __future__ import annotations

import math
import socket
import struct
from dataclasses import dataclass

__all__ = ["Channels", "EyeLine", "OutLine", "free_port", "native_fdm_packet", "parse_out_line"]

FEET = 0.3048


@dataclass(frozen=True)
class OutLine:
    """One frame of FlightGear's state, from the orvane-out protocol."""
    lat: float  # degrees
    lon: float  # degrees
    alt_m: float  # metres above FlightGear's sea level
    view: int
    view_name: str
    eye_sequence: int  # the last eye line FlightGear took in
    key_count: int
    keys: tuple[tuple[int, int], ...]  # (count, scan code), the newest presses
    survey_done: int
    frame_rate: float
    elapsed: float
    eye_pitch: float  # degrees, as FlightGear took them for Orvane View
    eye_heading: float
    aircraft_drawn: bool
    scenery_loaded: bool


def parse_out_line(line: str) -> OutLine:
    f = line.rstrip("\n").split("\t")
    if len(f) != 15:
        raise ValueError(f"an orvane-out line of {len(f)} fields, not 15: {line[:80]!r}")
    keys = tuple((int(c), int(k)) for c, k in (w.split(":") for w in f[7].split()))
    return OutLine(float(f[0]), float(f[1]), float(f[2]) * FEET, int(f[3]), f[4], int(f[5]), int(f[6]),
                   keys, int(f[8]), float(f[9]), float(f[10]), float(f[11]), float(f[12]),
                   f[13] == "1", f[14] == "1")


@dataclass(frozen=True)
class EyeLine:
    """The orvane-in line: the eye, in FlightGear's terms."""
    lat: float
    lon: float
    alt_m: float
    heading: float  # degrees, true, clockwise from north
    pitch: float  # degrees, positive up
    sequence: int
    site_text: str  # the text that stands high in the middle, or ""
    status_text: str  # low on the left, or ""
    marker: tuple[float, float] | None  # the small aircraft's place in pixels
    aircraft_drawn: bool
    show_view: int
    survey: tuple[float | int, ...]  # latitude, longitude, range nm, south, west, step lat, step lon, rows, columns, asked

    def encode(self) -> bytes:
        # "|" first: the add-on takes "|" alone for no text, as a field of
        # the generic protocol is never empty.
        texts = ["|" + " ".join(t.replace("\t", " ").splitlines()) for t in (self.site_text, self.status_text)]
        x, y = self.marker or (-1.0, -1.0)
        fields = [f"{self.lat:.10f}", f"{self.lon:.10f}", f"{self.alt_m / FEET:.5f}", f"{self.heading:.6f}",
                  f"{self.pitch:.6f}", str(self.sequence), *texts, f"{x:.1f}", f"{y:.1f}",
                  "1" if self.aircraft_drawn else "0", str(self.show_view)]
        fields += [repr(v) if isinstance(v, float) else str(v) for v in self.survey]
        return ("\t".join(fields) + "\n").encode("latin-1", "replace")


# FlightGear's FGNetFDM, version 24: network byte order, 416 bytes with the
# tail padding to 8. Only the position and the attitude are given; every
# other field stays zero.
FDM_VERSION = 24
FDM_HEAD = struct.Struct("!II3d6f")
FDM_SIZE = 416


def native_fdm_packet(lat: float, lon: float, alt_m: float, heading_deg: float) -> bytes:
    head = FDM_HEAD.pack(FDM_VERSION, 0, math.radians(lon), math.radians(lat), alt_m, 0.0, 0.0, 0.0,
                         math.radians(heading_deg), 0.0, 0.0)
    return head + bytes(FDM_SIZE - len(head))


def free_port() -> int:
    """A port free on 127.0.0.1 now, for a channel on which FlightGear listens."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        port: int = s.getsockname()[1]
        return port


class Channels:
    """The bridge's ends. It listens for orvane-out on 127.0.0.1 only, and
    takes packets only from 127.0.0.1."""

    def __init__(self) -> None:
        self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.out.bind(("127.0.0.1", 0))
        self.send = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.ports: dict[str, int] = {"out": self.out.getsockname()[1], "in": free_port(), "fdm": free_port()}

    def receive(self, timeout: float) -> OutLine | None:
        """The next frame's line, or None when none came within timeout seconds."""
        self.out.settimeout(timeout)
        while True:
            try:
                data, sender = self.out.recvfrom(4096)
            except (socket.timeout, BlockingIOError):
                return None
            if sender[0] == "127.0.0.1":
                return parse_out_line(data.decode("latin-1"))

    def send_eye(self, eye: EyeLine) -> None:
        self.send.sendto(eye.encode(), ("127.0.0.1", self.ports["in"]))

    def send_fdm(self, packet: bytes) -> None:
        self.send.sendto(packet, ("127.0.0.1", self.ports["fdm"]))

    def close(self) -> None:
        self.out.close()
        self.send.close()
