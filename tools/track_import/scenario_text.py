"""The scenario and its track as text, in the emulator's format
(docs/scenario-format.md)."""
from __future__ import annotations

import os
import re

import numpy as np

from track_import.flight_times import date_text, iso_text
from track_import.model import Flight, Key

NEGATIVE_ZERO = re.compile(r"(?<![\d.])-(0\.0+)(?![\d])")


def plain(text: str) -> str:
    """Text from outside (a file's name) made safe for one scenario line: no
    line break or other control character, no "#" to start a comment, and no
    byte that is not UTF-8 (which the command line hands over as a lone
    surrogate)."""
    return "".join("?" if ord(c) < 32 or ord(c) == 127 or c == "#" or 0xD800 <= ord(c) <= 0xDFFF else c
                   for c in text)


def fixed(value: float, decimals: int) -> str:
    """A number with a fixed count of decimals, and no "-0.000"."""
    text = f"{value:.{decimals}f}"
    return text[1:] if text.startswith("-") and text.strip("-0.") == "" else text


def default_keys(duration_s: float) -> tuple[Key, ...]:
    """Elevated mode soon after the start, three steps toward the aircraft
    spread over the flight, and the site's name once, past the middle."""
    return (Key(t=min(5.0, 0.05 * duration_s), name="KP8"),
            Key(t=0.2 * duration_s, name="KP6"),
            Key(t=0.3 * duration_s, name="KP6"),
            Key(t=0.4 * duration_s, name="KP6"),
            Key(t=0.6 * duration_s, name="KP7"))


def head(flight: Flight) -> list[str]:
    first, last = int(flight.track.time_ms[0]), int(flight.track.time_ms[-1])
    how = "with times spread evenly by gpsbabel over the file's TimeSpan" if flight.times_spread else "recorded"
    lines = [
        f"# Imported by tools/import-track from {plain(os.path.basename(flight.path))} ({flight.format}):",
        f"# {len(flight.track)} fixes, {how} from {date_text(first)} to {date_text(last)} UTC, "
        f"{flight.duration_s:g} s.",
        f"# h0 is east and h1 north, in metres, in the tangent plane at {flight.origin.lat:.7f}, "
        f"{flight.origin.lon:.7f} ({plain(flight.origin.name)}).",
        f"# Altitude: {plain(flight.altitude_note)}.",
        f"# Ground: {plain(flight.ground_line)}.",
        f"# Heights: {plain(flight.heights_line)}.",
    ]
    if flight.filled:
        lines.append(f"# {flight.filled} fixes without an altitude take it from their neighbours.")
    lines += [f"# {plain(comment)}." for comment in flight.comments]
    lines += [f"# Warning: {plain(warning)}." for warning in flight.warnings]
    return lines


def scenario(flight: Flight, terrain_file: str | None) -> str:
    lines = head(flight) + ["", f"title Replay of {plain(os.path.basename(flight.path))}", ""]
    for site, (h0, h1) in zip(flight.sites, flight.site_places):
        lines.append(f"site   {fixed(h0, 4)} {fixed(h1, 4)} {fixed(site.alt, 3)} {site.name}")
    lines.append(f"site-source {plain(flight.sites_text)}")
    lines.append(f"ground {fixed(flight.ground, 3)}")
    if terrain_file is not None:
        lines.append(f"terrain {terrain_file}")
    kind, source = flight.aircraft
    if kind:
        lines.append(f"aircraft {kind} {plain(source)}")
    lines += ["", f"track {flight.name}-track.csv", f"clock {iso_text(int(flight.track.time_ms[0]))}"]
    if flight.rate is not None:
        lines.append(f"rate {flight.rate:g}")
    # The log's stretches with no fix, which the replay page marks.
    lines += [f"gap {fixed(gap.t, 3)} {fixed(gap.t + gap.seconds, 3)}" for gap in flight.gaps]
    lines.append("")
    lines += [f"key {fixed(key.t, 3)} {key.name}" for key in flight.keys]
    return "\n".join(lines) + "\n"


def track(flight: Flight) -> str:
    """t,h0,h1,alt: one row a fix, formatted all at once; a value that rounds
    to zero is written without its minus sign."""
    rows = np.column_stack((flight.t_ms / 1000.0, flight.h0, flight.h1, flight.track.alt)).tolist()
    text = "".join("%.3f,%.4f,%.4f,%.3f\n" % tuple(row) for row in rows)
    return "t,h0,h1,alt\n" + NEGATIVE_ZERO.sub(r"\1", text)
