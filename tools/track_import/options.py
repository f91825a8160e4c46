"""The command line: the flight file, the output folder, and what to make of
the flight. Values that end up in the scenario file (site names, keys) are
checked here, so that nothing typed on the command line can add a directive
or a comment to the scenario. A bad option is bad input like any other: one
line naming the option, and exit status 1."""
from __future__ import annotations

import argparse
import datetime
import math
import re
from dataclasses import dataclass
from typing import NoReturn, Optional

from track_import import airfields, limits
from track_import.aircraft_kind import KINDS
from track_import.fault import ImportFault
from track_import.keypad import KEY_NAMES, KEYPAD
from track_import.model import FOOT_M, Key, Site

# A site's name is the rest of its scenario line; the host keeps it in a
# record of 208 bytes with its terminator.
LONGEST_SITE_NAME = 207

# Output names become file names beside each other in DIR: NAME.scn,
# NAME-track.csv and NAME-terrain.bin, each within a file name's 255 bytes.
NAME_FORM = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_.-]*")
LONGEST_SUFFIX = "-terrain.bin"
LONGEST_NAME = 255 - len(LONGEST_SUFFIX)
FORMAT_FORM = re.compile(r"[a-z0-9_]+")

TIME_OF_DAY = re.compile(r"(\d{1,2}):(\d{2})(?::(\d{2}(?:\.\d{1,3})?))?")


@dataclass(frozen=True, kw_only=True)
class When:
    """A --from or --to time: an instant (ms since 1970 UTC), or a time of
    day in UTC (ms from midnight) on the flight's first day."""
    text: str
    instant_ms: Optional[int] = None
    time_of_day_ms: Optional[int] = None


@dataclass(frozen=True, kw_only=True)
class Options:
    flight: str
    out: str
    format: Optional[str]
    name: Optional[str]
    sites: tuple[Site, ...]
    sites_from: str              # airports, ends or task: where the sites come from without --site
    airfields: Optional[str]     # the apt.dat file; None for the one installed, if any
    ground: Optional[float]
    altitude: Optional[str]
    rate: Optional[float]
    max_gap: float
    keys: Optional[tuple[Key, ...]]
    terrain: tuple[str, ...]
    strict: bool
    start: Optional[When]
    end: Optional[When]
    json: Optional[str]          # a file, or "-" for standard output in place of the text
    aircraft: Optional[str] = None  # what flew (aircraft_kind.KINDS), over what the log says


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise ImportFault(f"{message}; import-track --help lists the options")


def parser() -> Parser:
    p = Parser(prog="import-track", usage="import-track FLIGHT [options] --out DIR",
               description="Turn a recorded flight into a host emulator scenario: DIR/NAME.scn and "
                           "DIR/NAME-track.csv (t,h0,h1,alt; h0 east and h1 north in metres from the "
                           "first site, alt in metres above mean sea level), and with --terrain "
                           "DIR/NAME-terrain.bin. Give -- before a FLIGHT whose name starts with '-'.")
    p.add_argument("flight", metavar="FLIGHT", help="the recorded flight")
    p.add_argument("--out", metavar="DIR", required=True, help="the folder for the outputs")
    p.add_argument("--format", metavar="FORMAT",
                   help="the input format: gpsbabel's name (igc, gpx, kml, nmea, ...), or fr24-csv, airdata-csv "
                        "or dji-srt; by default taken from the file's extension and, for .csv, its header")
    p.add_argument("--name", metavar="NAME", help="the outputs' name (default: the flight file's name)")
    p.add_argument("--site", metavar="LAT,LON,ALT,NAME", action="append", default=[],
                   help="a site, in degrees and metres (or --site-units); may be repeated; the first is "
                        "the origin (default: \"take-off\" at the first fix, \"landing\" at the last)")
    p.add_argument("--site-units", choices=("m", "ft"), default="m", help="the unit of --site altitudes")
    p.add_argument("--sites", choices=("airports", "ends", "task"),
                   help="airports: every airfield within 10 km of the flight (the default where the airfield "
                        "database is installed); ends: \"take-off\" at the first fix and \"landing\" at the "
                        "last (the default otherwise); task: take-off, the IGC file's declared turnpoints "
                        "(C records) and landing")
    p.add_argument("--airfields", metavar="APT_DAT",
                   help="the airfield database: an apt.dat file, plain or gzipped (default: FlightGear's, "
                        "from Debian's flightgear-data-base)")
    p.add_argument("--ground", metavar="ELEVATION", type=float,
                   help="the flat ground's elevation (default: the lowest site's altitude); with --terrain, "
                        "the height of posts that the rasters do not cover")
    p.add_argument("--terrain", metavar="DEM", nargs="+", action="extend", default=[],
                   help="elevation rasters that GDAL reads (SRTM .hgt, GeoTIFF, DTED, ...), joined, "
                        "sampled into DIR/NAME-terrain.bin")
    p.add_argument("--altitude", choices=("gnss", "pressure"),
                   help="which of an IGC file's altitudes to use (default: GNSS, or pressure where "
                        "the GNSS altitude is absent or all zero)")
    p.add_argument("--rate", metavar="FPS", type=float,
                   help="the frames a second at which the emulator replays it (default: the emulator's 30)")
    p.add_argument("--max-gap", metavar="SECONDS", type=float, default=60.0,
                   help="report gaps between fixes longer than this (default 60)")
    p.add_argument("--keys", metavar="\"T NAME, T NAME, ...\"",
                   help="key events at seconds from the first fix; names: " +
                        ", ".join(f"{k.name} ({k.does})" for k in KEYPAD) +
                        " (default: elevated mode soon after the start, three zoom-ins, keypad 7 once)")
    p.add_argument("--strict", action="store_true",
                   help="refuse a fix that goes back in time or jumps, and a task line gpsbabel cannot read, "
                        "instead of dropping them")
    p.add_argument("--from", dest="start", metavar="TIME",
                   help="the first time to keep: HH:MM[:SS] UTC on the flight's first day, or "
                        "YYYY-MM-DDTHH:MM[:SS]")
    p.add_argument("--to", dest="end", metavar="TIME", help="the last time to keep, as --from")
    p.add_argument("--aircraft", choices=KINDS, metavar="KIND",
                   help="what flew, for the replay page's model: " + ", ".join(KINDS) +
                        " (default: what the log's header or its logger says, else a light aircraft)")
    p.add_argument("--json", metavar="FILE|-",
                   help="write the import's summary as JSON to FILE, or with - on standard output in place of "
                        "the text: the fixes dropped by cause, the gaps, the altitude and the sites")
    return p


def parse(arguments: list[str]) -> Options:
    given = parser().parse_args(joined(arguments))
    feet = given.site_units == "ft"
    if given.ground is not None:
        limits.check_coordinate(given.ground, "--ground: the elevation")
    if given.rate is not None and not (0.0 < given.rate <= limits.HIGHEST_FRAME_RATE):
        raise ImportFault("--rate: the frame rate must lie above 0 and at most 1000 frames a second")
    if not (given.max_gap > 0.0 and math.isfinite(given.max_gap)):
        raise ImportFault("--max-gap: the gap must be a number of seconds above 0")
    if given.name is not None:
        check_name(given.name, "--name")
    if given.format is not None and not FORMAT_FORM.fullmatch(given.format.replace("-", "_")):
        raise ImportFault(f"--format {given.format!r}: give a format's bare name, such as igc or gpx")
    if given.sites is not None and given.site:
        raise ImportFault(f"--sites {given.sites} makes the sites itself; give it or --site, not both")
    sites_from = given.sites or ("airports" if given.airfields or airfields.installed() else "ends")
    return Options(flight=given.flight, out=given.out, format=given.format, name=given.name,
                   sites=tuple(site(text, feet) for text in given.site),
                   sites_from=sites_from, airfields=given.airfields,
                   ground=given.ground, altitude=given.altitude, rate=given.rate, max_gap=given.max_gap,
                   keys=None if given.keys is None else keys(given.keys), terrain=tuple(given.terrain),
                   strict=given.strict, start=when(given.start, "--from"), end=when(given.end, "--to"),
                   json=given.json, aircraft=given.aircraft)


def check_name(name: str, where: str, form: bool = True) -> None:
    if form and not NAME_FORM.fullmatch(name):
        raise ImportFault(f"{where} {name!r}: use letters, digits, '.', '_' and '-' only, not starting with '-' "
                          "or '.'")
    if len(name) > LONGEST_NAME:
        raise ImportFault(f"{where}: the name has {len(name)} characters; at most {LONGEST_NAME}, so that "
                          f"NAME{LONGEST_SUFFIX} fits in a file name's 255")


def joined(arguments: list[str]) -> list[str]:
    """"--site -33.9,151.2,..." as "--site=-33.9,151.2,...": argparse would
    take a southern or western site, or a key list, for an option of its own."""
    out: list[str] = []
    i = 0
    while i < len(arguments):
        if arguments[i] == "--":
            return out + arguments[i:]
        if arguments[i] in ("--site", "--keys") and i + 1 < len(arguments):
            out.append(arguments[i] + "=" + arguments[i + 1])
            i += 2
        else:
            out.append(arguments[i])
            i += 1
    return out


def number(text: str, what: str, where: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise ImportFault(f"{where}: {what} {text.strip()!r} is not a number") from None
    if not math.isfinite(value):
        raise ImportFault(f"{where}: {what} must be finite, not {text.strip()!r}")
    return value


def site(text: str, feet: bool) -> Site:
    where = f"--site {text!r}"
    fields = text.split(",", 3)
    if len(fields) != 4:
        raise ImportFault(f"{where}: a site is LAT,LON,ALT,NAME")
    lat = number(fields[0], "the latitude", where)
    lon = number(fields[1], "the longitude", where)
    alt = number(fields[2], "the altitude", where) * (FOOT_M if feet else 1.0)
    if not -90.0 <= lat <= 90.0:
        raise ImportFault(f"{where}: the latitude must lie within -90 to 90 degrees")
    if not -180.0 <= lon <= 180.0:
        raise ImportFault(f"{where}: the longitude must lie within -180 to 180 degrees")
    limits.check_coordinate(alt, f"{where}: the altitude")
    return Site(lat=lat, lon=lon, alt=alt, name=site_name(fields[3], where))


def site_name(text: str, where: str) -> str:
    # The scenario joins a name's words with single blanks and ends it at "#".
    if any(ord(c) < 32 or ord(c) == 127 for c in text) or "#" in text:
        raise ImportFault(f"{where}: the site's name may hold no '#' and no control characters")
    name = " ".join(text.split())
    if not name:
        raise ImportFault(f"{where}: the site needs a name")
    try:
        size = len(name.encode("utf-8"))
    except UnicodeEncodeError:
        # The command line's bytes that are not UTF-8 arrive as lone surrogates.
        raise ImportFault(f"{where}: the site's name is not UTF-8 text") from None
    if size > LONGEST_SITE_NAME:
        raise ImportFault(f"{where}: the site's name is longer than {LONGEST_SITE_NAME} bytes")
    return name


def keys(text: str) -> tuple[Key, ...]:
    where = f"--keys {text!r}"
    events = []
    for item in text.split(","):
        fields = item.split()
        if len(fields) != 2:
            raise ImportFault(f"{where}: each key is T NAME, separated by commas; not {item.strip()!r}")
        t = number(fields[0], "the key's time", where)
        if fields[1] not in KEY_NAMES:
            raise ImportFault(f"{where}: unknown key {fields[1]!r}; the names are " + " ".join(KEY_NAMES))
        events.append(Key(t=t, name=fields[1]))
    return tuple(events)


def when(text: Optional[str], option: str) -> Optional[When]:
    if text is None:
        return None
    clock = TIME_OF_DAY.fullmatch(text.strip())
    if clock:
        hours, minutes, seconds = int(clock[1]), int(clock[2]), float(clock[3] or 0)
        if hours < 24 and minutes < 60 and seconds < 60:
            return When(text=text, time_of_day_ms=round(((hours * 60 + minutes) * 60 + seconds) * 1000))
    else:
        try:
            instant = datetime.datetime.fromisoformat(text.strip().replace("Z", "+00:00"))
        except ValueError:
            instant = None
        if instant is not None:
            if instant.tzinfo is None:
                instant = instant.replace(tzinfo=datetime.timezone.utc)
            return When(text=text, instant_ms=round(instant.timestamp() * 1000))
    raise ImportFault(f"{option} {text!r}: give HH:MM[:SS] (UTC) or YYYY-MM-DDTHH:MM[:SS]")
