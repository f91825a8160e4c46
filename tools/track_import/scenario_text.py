"""The scenario and its track as text, in the emulator's format (README,
"The scenario format")."""
import os

from track_import.options import Key


def plain(text):
    """Text from outside (a file's name) made safe for one scenario line: no
    line break or other control character, no "#" to start a comment."""
    return "".join("?" if ord(c) < 32 or ord(c) == 127 or c == "#" else c for c in text)


def fixed(value, decimals):
    """A number with a fixed count of decimals, and no "-0.000"."""
    text = f"{value:.{decimals}f}"
    return text[1:] if text.startswith("-") and text.strip("-0.") == "" else text


def default_keys(duration_s):
    """Elevated mode soon after the start, three steps toward the aircraft
    spread over the flight, and the site's name once, past the middle."""
    return [Key(min(5.0, 0.05 * duration_s), "KP8"),
            Key(0.2 * duration_s, "KP6"),
            Key(0.3 * duration_s, "KP6"),
            Key(0.4 * duration_s, "KP6"),
            Key(0.6 * duration_s, "KP7")]


def scenario(flight):
    """flight: the imported flight (main.Flight)."""
    first, last = flight.timed[0][1], flight.timed[-1][1]
    lines = [
        f"# Imported by tools/import-track from {plain(os.path.basename(flight.path))} ({flight.format}):",
        f"# {len(flight.timed)} fixes, recorded from {first.time:%Y-%m-%d %H:%M:%S} "
        f"to {last.time:%Y-%m-%d %H:%M:%S} UTC, {flight.duration_s:g} s.",
        f"# h0 is east and h1 north, in metres, in the tangent plane at {flight.origin.lat:.7f}, "
        f"{flight.origin.lon:.7f} ({plain(flight.origin_name)}).",
        f"# Altitude: {flight.altitude_note}.",
    ]
    if flight.filled:
        lines.append(f"# {flight.filled} fixes without an altitude take it from their neighbours.")
    lines += ["", f"title Replay of {plain(os.path.basename(flight.path))}", ""]
    for site, (h0, h1) in zip(flight.sites, flight.site_places):
        lines.append(f"site   {fixed(h0, 4)} {fixed(h1, 4)} {fixed(site.alt, 3)} {site.name}")
    lines += [f"ground {fixed(flight.ground, 3)}", "", f"track {flight.name}-track.csv"]
    if flight.rate is not None:
        lines.append(f"rate {flight.rate:g}")
    lines.append("")
    lines += [f"key {fixed(key.t, 3)} {key.name}" for key in flight.keys]
    return "\n".join(lines) + "\n"


def track(flight):
    rows = ["t,h0,h1,alt"]
    for (t_ms, fix), (h0, h1) in zip(flight.timed, flight.places):
        rows.append(f"{t_ms / 1000:.3f},{fixed(h0, 4)},{fixed(h1, 4)},{fixed(fix.alt, 3)}")
    return "\n".join(rows) + "\n"
