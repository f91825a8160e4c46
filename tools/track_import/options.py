"""The command line: the flight file, the output folder, and what to make of
the flight. Values that end up in the scenario file (site names, keys) are
checked here, so that nothing typed on the command line can add a directive
or a comment to the scenario."""
import argparse
import math
import re

from track_import.fault import ImportFault

# The plug-in's keypad keys, as the scenario names them.
KEY_NAMES = ("KP7", "KP8", "KP9", "KPMINUS", "KP4", "KP6", "KPPLUS", "KP2", "KP3")

# A site's name is the rest of its scenario line; the host keeps it in a
# record of 208 bytes with its terminator.
LONGEST_SITE_NAME = 207

# Output names become file names beside each other in DIR.
NAME_FORM = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_.-]*")
FORMAT_FORM = re.compile(r"[a-z0-9_]+")


class Site:
    def __init__(self, lat, lon, alt, name):
        self.lat, self.lon, self.alt, self.name = lat, lon, alt, name


class Key:
    def __init__(self, t, name):
        self.t, self.name = t, name


def parse(arguments):
    parser = argparse.ArgumentParser(
        prog="import-track",
        description="Turn a recorded flight into a host emulator scenario: DIR/NAME.scn and "
                    "DIR/NAME-track.csv (t,h0,h1,alt; h0 east and h1 north in metres from the "
                    "first site, alt the file's own altitude).")
    parser.add_argument("flight", metavar="FLIGHT", help="the recorded flight")
    parser.add_argument("--out", metavar="DIR", required=True, help="the folder for the scenario and its track")
    parser.add_argument("--format", metavar="FORMAT",
                        help="gpsbabel's name of the input format (igc, gpx, kml, nmea, ...); "
                             "by default taken from the file's extension")
    parser.add_argument("--name", metavar="NAME", help="the outputs' name (default: the flight file's name)")
    parser.add_argument("--site", metavar="LAT,LON,ALT,NAME", action="append", default=[],
                        help="a site, in degrees and the file's altitude; may be repeated; the first is "
                             "the origin (default: \"take-off\" at the first fix, \"landing\" at the last)")
    parser.add_argument("--ground", metavar="ELEVATION", type=float,
                        help="the flat ground's elevation (default: the lowest site's altitude)")
    parser.add_argument("--altitude", choices=("gnss", "pressure"),
                        help="which of an IGC file's altitudes to use (default: GNSS, or pressure where "
                             "the GNSS altitude is absent or all zero)")
    parser.add_argument("--rate", metavar="FPS", type=float,
                        help="the frames a second at which the emulator replays it (default: the "
                             "emulator's own, 30)")
    parser.add_argument("--max-gap", metavar="SECONDS", type=float, default=60.0,
                        help="report gaps between fixes longer than this (default 60)")
    parser.add_argument("--keys", metavar="\"T NAME, T NAME, ...\"",
                        help="key events at seconds from the first fix; names: " + " ".join(KEY_NAMES) +
                             " (default: elevated mode soon after the start, three zoom-ins, keypad 7 once)")
    options = parser.parse_args(joined(arguments))

    options.sites = [site(text) for text in options.site]
    options.keys = None if options.keys is None else keys(options.keys)
    if options.ground is not None and not math.isfinite(options.ground):
        raise ImportFault("--ground: the elevation must be a finite number")
    if options.rate is not None and not (0.0 < options.rate <= 1000.0):
        raise ImportFault("--rate: the frame rate must lie above 0 and at most 1000 frames a second")
    if not (options.max_gap > 0.0 and math.isfinite(options.max_gap)):
        raise ImportFault("--max-gap: the gap must be a number of seconds above 0")
    if options.name is not None and not NAME_FORM.fullmatch(options.name):
        raise ImportFault(f"--name {options.name!r}: use letters, digits, '.', '_' and '-' only")
    if options.format is not None and not FORMAT_FORM.fullmatch(options.format):
        raise ImportFault(f"--format {options.format!r}: give a format's bare name, such as igc or gpx")
    return options


def joined(arguments):
    """"--site -33.9,151.2,..." as "--site=-33.9,151.2,...": argparse would
    take a southern or western site, or a key list, for an option of its own."""
    out, i = [], 0
    while i < len(arguments):
        if arguments[i] in ("--site", "--keys") and i + 1 < len(arguments):
            out.append(arguments[i] + "=" + arguments[i + 1])
            i += 2
        else:
            out.append(arguments[i])
            i += 1
    return out


def number(text, what, where):
    try:
        value = float(text)
    except ValueError:
        raise ImportFault(f"{where}: {what} {text.strip()!r} is not a number") from None
    if not math.isfinite(value):
        raise ImportFault(f"{where}: {what} must be finite, not {text.strip()!r}")
    return value


def site(text):
    where = f"--site {text!r}"
    fields = text.split(",", 3)
    if len(fields) != 4:
        raise ImportFault(f"{where}: a site is LAT,LON,ALT,NAME")
    lat = number(fields[0], "the latitude", where)
    lon = number(fields[1], "the longitude", where)
    alt = number(fields[2], "the altitude", where)
    if not -90.0 <= lat <= 90.0:
        raise ImportFault(f"{where}: the latitude must lie within -90 to 90 degrees")
    if not -180.0 <= lon <= 180.0:
        raise ImportFault(f"{where}: the longitude must lie within -180 to 180 degrees")
    return Site(lat, lon, alt, site_name(fields[3], where))


def site_name(text, where):
    # The scenario joins a name's words with single blanks and ends it at "#".
    if any(ord(c) < 32 or ord(c) == 127 for c in text) or "#" in text:
        raise ImportFault(f"{where}: the site's name may hold no '#' and no control characters")
    name = " ".join(text.split())
    if not name:
        raise ImportFault(f"{where}: the site needs a name")
    if len(name.encode("utf-8")) > LONGEST_SITE_NAME:
        raise ImportFault(f"{where}: the site's name is longer than {LONGEST_SITE_NAME} bytes")
    return name


def keys(text):
    where = f"--keys {text!r}"
    events = []
    for item in text.split(","):
        fields = item.split()
        if len(fields) != 2:
            raise ImportFault(f"{where}: each key is T NAME, separated by commas; not {item.strip()!r}")
        t = number(fields[0], "the key's time", where)
        if fields[1] not in KEY_NAMES:
            raise ImportFault(f"{where}: unknown key {fields[1]!r}; the names are " + " ".join(KEY_NAMES))
        events.append(Key(t, fields[1]))
    return events
