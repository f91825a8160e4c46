"""Reads a recorded flight's fixes. gpsbabel reads the file's own format and
writes GPX, which gpxpy reads; nothing here parses a logger format itself."""
import os
import subprocess

import gpxpy
import gpxpy.gpx

from track_import.fault import ImportFault

# Input formats by extension; any other gpsbabel format through --format.
FORMAT_OF_EXTENSION = {
    ".igc": "igc",
    ".gpx": "gpx",
    ".kml": "kml",
    ".nmea": "nmea",
    ".nma": "nmea",
    ".tcx": "gtrnctr",
    ".fit": "garmin_fit",
}

# gpsbabel reads an IGC file into two tracks, one for each altitude, and
# leaves out a track whose altitude is zero throughout.
IGC_TRACKS = {"gnss": "GNSSALTTRK", "pressure": "PRESALTTRK"}
IGC_ALTITUDE_NAMES = {"gnss": "GNSS", "pressure": "pressure"}

GPSBABEL_SECONDS = 300


class Fix:
    """One recorded position: its place in the file (from 1), its time (UTC,
    or None), latitude and longitude in degrees, altitude (or None)."""

    def __init__(self, number, time, lat, lon, alt):
        self.number, self.time, self.lat, self.lon, self.alt = number, time, lat, lon, alt


def input_format(path, given):
    if given is not None:
        if given not in readable_formats():
            raise ImportFault(f"--format {given}: gpsbabel reads no format of that name "
                              "(gpsbabel -h lists them)")
        return given
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMAT_OF_EXTENSION:
        raise ImportFault(f"{path}: cannot tell the format from the extension {extension or '(none)'!r}; "
                          "give --format, one of gpsbabel's formats such as igc, gpx, kml or nmea")
    return FORMAT_OF_EXTENSION[extension]


def readable_formats():
    # gpsbabel -^3 lists its file formats, one a line: "file", the modes
    # (r and w for waypoints, tracks, routes), the name, ...
    listing = run_gpsbabel(["-^3"], "gpsbabel -^3").stdout
    formats = set()
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) > 2 and fields[0] == "file" and "r" in fields[1][0::2]:
            formats.add(fields[2])
    return formats


def run_gpsbabel(arguments, what):
    try:
        return subprocess.run(["gpsbabel"] + arguments, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, errors="replace", timeout=GPSBABEL_SECONDS)
    except FileNotFoundError:
        raise ImportFault(f"{what}: gpsbabel is not installed (scripts/setup installs it)") from None
    except subprocess.TimeoutExpired:
        raise ImportFault(f"{what}: gpsbabel took more than {GPSBABEL_SECONDS} s") from None


def read_gpx(path, fmt):
    if not os.path.isfile(path):
        raise ImportFault(f"{path}: no such file" if not os.path.exists(path) else f"{path}: not a file")
    try:
        with open(path, "rb") as f:
            f.read(1)
    except OSError as e:
        raise ImportFault(f"{path}: cannot read it: {e.strerror}") from None
    # An absolute path, so that no file name reads as "-" (standard input) or
    # as an option.
    done = run_gpsbabel(["-i", fmt, "-f", os.path.abspath(path), "-o", "gpx", "-F", "-"], path)
    if done.returncode != 0:
        said = " ".join(done.stderr.split()) or f"exit status {done.returncode}"
        raise ImportFault(f"{path}: gpsbabel cannot read it as {fmt}: {said}")
    try:
        return gpxpy.parse(done.stdout)
    except gpxpy.gpx.GPXException as e:
        raise ImportFault(f"{path}: gpsbabel's GPX output cannot be read: {e}") from None


def points_of(tracks):
    return [p for track in tracks for segment in track.segments for p in segment.points]


def has_altitude(points):
    return any(p.elevation is not None and p.elevation != 0.0 for p in points)


def igc_points(path, gpx, asked):
    """The fixes of the chosen altitude, and a line saying which it is."""
    points = {kind: points_of([t for t in gpx.tracks if t.name == name]) for kind, name in IGC_TRACKS.items()}
    given = [kind for kind in ("gnss", "pressure") if has_altitude(points[kind])]
    if asked is not None:
        if asked not in given:
            raise ImportFault(f"{path}: --altitude {asked}: the file gives no {IGC_ALTITUDE_NAMES[asked]} "
                              "altitude (absent, or zero throughout)")
        other = [k for k in given if k != asked]
        note = f"{IGC_ALTITUDE_NAMES[asked]}, as --altitude asked"
        if other:
            note += f" (the file also gives {IGC_ALTITUDE_NAMES[other[0]]} altitude)"
        return points[asked], note
    if "gnss" in given:
        note = "GNSS"
        if "pressure" in given:
            note += " (the file also gives pressure altitude; --altitude pressure takes it)"
        else:
            note += " (the file's pressure altitude is absent or zero throughout)"
        return points["gnss"], note
    if "pressure" in given:
        return points["pressure"], "pressure (the file's GNSS altitude is absent or zero throughout)"
    raise ImportFault(f"{path}: the file gives neither GNSS nor pressure altitude (both absent or zero)")


def read_fixes(path, fmt, altitude):
    """The flight's fixes in file order, and a line on the altitude used."""
    gpx = read_gpx(path, fmt)
    if fmt == "igc":
        points, note = igc_points(path, gpx, altitude)
    else:
        if altitude is not None:
            raise ImportFault(f"{path}: --altitude applies to IGC files only; this file has one altitude")
        points, note = points_of(gpx.tracks), "the file's own"
    if not points:
        raise ImportFault(f"{path}: no fixes: the file holds no track points")
    fixes = []
    for number, p in enumerate(points, start=1):
        if not -90.0 <= p.latitude <= 90.0:
            raise ImportFault(f"{path}: fix {number}: latitude {p.latitude:g} is out of range (-90 to 90)")
        if not -180.0 <= p.longitude <= 180.0:
            raise ImportFault(f"{path}: fix {number}: longitude {p.longitude:g} is out of range (-180 to 180)")
        if p.time is None:
            raise ImportFault(f"{path}: fix {number} has no time")
        fixes.append(Fix(number, p.time, p.latitude, p.longitude, p.elevation))
    return fixes, note
