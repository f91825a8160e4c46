"""Reads a recorded flight's fixes, whatever its format: IGC, GPX, KML and
any other format that gpsbabel reads go through gpsbabel (an IGC file's
headers and records, and a KML file's altitude mode, are read here first);
NMEA logs through pynmea2; Flightradar24's and Airdata's CSV exports
through Python's csv; DJI drones' SRT subtitles by their own reader."""
from __future__ import annotations

import dataclasses
import datetime
import os
import re
from collections.abc import Iterator

import numpy as np

from track_import import csv_exports, dji_srt, gpsbabel, igc_file, kml_file, limits, nmea_file
from track_import.extensions import FORMAT_OF_EXTENSION
from track_import.fault import ImportFault
from track_import.model import NO_TIME, Reading, Track
from track_import.options import Options

OWN_FORMATS = ("nmea", "fr24-csv", "airdata-csv", "dji-srt")
XML_FORMATS = ("gpx", "kml", "gtrnctr")

# gpsbabel reads an IGC file into two tracks, one for each altitude, and
# leaves out a track whose altitude is zero throughout.
IGC_TRACKS = {"gnss": "GNSSALTTRK", "pressure": "PRESALTTRK"}
IGC_ALTITUDE_NAMES = {"gnss": "GNSS", "pressure": "pressure"}

# A leap second as XML formats write it; gpsbabel reads it as the start of
# the same day, a day back in time.
LEAP_SECOND = re.compile(rb"(\d{4})-(\d\d)-(\d\d)T23:59:60")
# A time written with its offset from UTC, as a GPS unit set to local time
# writes it: gpsbabel reads "+14:00", but takes "+1400" for 1400 hours.
OFFSET_TIME = re.compile(rb"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(\.\d+)?([+-])(\d\d):?(\d\d)?(?=\s*<)")


def file_text(path: str) -> bytes:
    if not os.path.isfile(path):
        raise ImportFault(f"{path}: no such file" if not os.path.exists(path) else f"{path}: not a file")
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise ImportFault(f"{path}: cannot read it: {e.strerror}") from None


def input_format(path: str, given: str | None, text: bytes) -> str:
    if given is not None:
        if given not in OWN_FORMATS and given not in gpsbabel.readable_formats():
            raise ImportFault(f"--format {given}: gpsbabel reads no format of that name "
                              "(gpsbabel -h lists them), and it is not nmea, fr24-csv, airdata-csv or dji-srt")
        return given
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMAT_OF_EXTENSION:
        raise ImportFault(f"{path}: cannot tell the format from the extension {extension or '(none)'!r}; "
                          "give --format, one of gpsbabel's formats such as igc, gpx, kml or nmea")
    if FORMAT_OF_EXTENSION[extension] != "csv":
        return FORMAT_OF_EXTENSION[extension]
    header = csv_exports.header_of(text.decode("utf-8", errors="replace"))
    kind = csv_exports.kind_of(header)
    if kind is None:
        raise ImportFault(f"{path}: not a Flightradar24 or Airdata CSV export (its header starts "
                          f"{','.join(header[:4])!r}); for another CSV give --format, such as unicsv")
    return kind


# Where GPX and KML give altitudes as text: a GPX <ele>, the third value of
# a KML gx:coord, and the third of each tuple of a KML <coordinates>.
ALTITUDE_TEXTS = {
    "gpx": re.compile(rb"<(?:\w+:)?ele>([^<]*)</"),
    "kml": re.compile(rb"<gx:coord>\s*\S+\s+\S+\s+([^<]*?)\s*</|<(?:\w+:)?coordinates>([^<]*)</"),
}
# What gpsbabel reads as the number written: a decimal, or a NaN or an
# infinity that the altitude checks refuse by name. It reads anything else
# ("Infinity", "abc") as 0 without a word.
READABLE_NUMBER = re.compile(rb"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|[+-]?(?:nan|inf)", re.IGNORECASE)


def altitude_texts(fmt: str, text: bytes) -> Iterator[tuple[int, bytes]]:
    """Each altitude as written, with where it starts in the text."""
    form = ALTITUDE_TEXTS.get(fmt)
    for found in form.finditer(text) if form is not None else ():
        if found[1] is not None:
            yield found.start(1), found[1].strip()
            continue
        for point in re.finditer(rb"[^\s]+", found[2]):
            values = point[0].split(b",")
            if len(values) >= 3:
                yield found.start(2) + point.start(), values[2]


def check_altitude_texts(path: str, fmt: str, text: bytes) -> None:
    """Refuses an altitude that gpsbabel would read as some other number."""
    for at, written in altitude_texts(fmt, text):
        if written and not READABLE_NUMBER.fullmatch(written):
            shown = written.decode("utf-8", errors="replace")
            what = "a finite number" if shown.lstrip("+-").lower() == "infinity" else "a number"
            line = text.count(b"\n", 0, at) + 1
            raise ImportFault(f"{path}: line {line}: the altitude {shown!r} is not {what}")


def leap_seconds_read(text: bytes) -> tuple[bytes, int]:
    """The text with each 23:59:60 written as 00:00:00 of the next day, the
    time that a clock without leap seconds shows for it."""
    def next_day(found: re.Match[bytes]) -> bytes:
        day = datetime.date(int(found[1]), int(found[2]), int(found[3])) + datetime.timedelta(days=1)
        return day.isoformat().encode() + b"T00:00:00"
    return LEAP_SECOND.subn(next_day, text)


def utc_times_read(text: bytes) -> tuple[bytes, int]:
    """The text with each time that carries an offset from UTC written as
    the same instant in UTC, with a Z."""
    def in_utc(found: re.Match[bytes]) -> bytes:
        local = datetime.datetime.fromisoformat(found[1].decode())
        offset = datetime.timedelta(hours=int(found[4]), minutes=int(found[5] or 0))
        utc = local - offset if found[3] == b"+" else local + offset
        return utc.isoformat().encode() + (found[2] or b"") + b"Z"
    return OFFSET_TIME.subn(in_utc, text)


def checked_positions(path: str, track: Track) -> None:
    bad_lat = np.flatnonzero(~(np.abs(track.lat) <= 90.0))
    bad_lon = np.flatnonzero(~(np.abs(track.lon) <= 180.0))
    if len(bad_lat) and (not len(bad_lon) or bad_lat[0] <= bad_lon[0]):
        i = bad_lat[0]
        raise ImportFault(f"{path}: fix {track.number[i]}: latitude {track.lat[i]:g} is out of range (-90 to 90)")
    if len(bad_lon):
        i = bad_lon[0]
        raise ImportFault(f"{path}: fix {track.number[i]}: longitude {track.lon[i]:g} is out of range "
                          "(-180 to 180)")


def igc_altitude(path: str, facts: igc_file.IgcFile, asked: str | None) -> tuple[str, str]:
    """Which of the IGC file's altitudes to take, and a line saying which."""
    given = [kind for kind in ("gnss", "pressure") if getattr(facts, kind)]
    if asked is not None:
        if asked not in given:
            raise ImportFault(f"{path}: --altitude {asked}: the file gives no {IGC_ALTITUDE_NAMES[asked]} "
                              "altitude (absent, or zero throughout)")
        other = [k for k in given if k != asked]
        note = f"{IGC_ALTITUDE_NAMES[asked]}, as --altitude asked"
        if other:
            note += f" (the file also gives {IGC_ALTITUDE_NAMES[other[0]]} altitude)"
        return asked, note
    if "gnss" in given:
        if "pressure" in given:
            return "gnss", "GNSS (the file also gives pressure altitude; --altitude pressure takes it)"
        return "gnss", "GNSS (the file's pressure altitude is absent or zero throughout)"
    if "pressure" in given:
        return "pressure", "pressure (the file's GNSS altitude is absent or zero throughout)"
    raise ImportFault(f"{path}: the file gives neither GNSS nor pressure altitude (both absent or zero)")


def read_igc(path: str, text: bytes, options: Options) -> Reading:
    facts = igc_file.read(path, text, options.strict)
    kind, note = igc_altitude(path, facts, options.altitude)
    gpx = gpsbabel.gpx_of(path, "igc", facts.given, IGC_TRACKS[kind])
    track = gpsbabel.points(path, gpx, b"trkpt", gpsbabel.TRACK_POINT)
    if len(track) == len(facts.numbers):
        # A fix's number is its place among the file's B records, V records and all.
        track = dataclasses.replace(track, number=np.array(facts.numbers, np.int64),
                                    time_ms=track.time_ms + np.array(facts.fraction_ms, np.int64))
    if kind == "gnss":
        note += {"GEO": f"; above the geoid, as {facts.reference_header} says",
                 "ELL": f"; above the WGS84 ellipsoid, as {facts.reference_header} says",
                 "": "; the file has no HFALGALTGPS header to say above what"}[facts.reference]
    if kind == "gnss":
        stated, by = {"GEO": ("geoid", facts.reference_header), "ELL": ("ellipsoid", facts.reference_header),
                      "": ("", "")}[facts.reference]
    else:
        stated, by = "pressure", "the IGC file's pressure altitude"
    return Reading(track=track, altitude_note=note, dropped=facts.dropped, notes=facts.notes, task=facts.task,
                   heights_above="pressure" if kind == "pressure" else "ellipsoid" if facts.reference == "ELL"
                   else "geoid", stated=stated, stated_by=by, gnss=kind == "gnss")


def timed_points(path: str, gpx: bytes, notes: list[str], trails: bool) -> Track:
    """The track's points; or, where none has a time, the timed waypoints:
    Flightradar24's KML gives its route so, beside an untimed trail that
    gpsbabel reads as a track. trails: the file may draw untimed lines beside
    its timed track (KML, as gpsbabel's own KML of a flight does), which are
    left out."""
    track = gpsbabel.points(path, gpx, b"trkpt", gpsbabel.TRACK_POINT)
    timed_track = track.time_ms != NO_TIME
    if len(track) and timed_track.any():
        if not trails or timed_track.all():
            return track
        notes.append(f"the untimed track points (a line drawn beside the timed track) are left out: "
                     f"{int((~timed_track).sum())}")
        return track.taken(timed_track)
    waypoints = gpsbabel.points(path, gpx, b"wpt", gpsbabel.WAYPOINT)
    timed = waypoints.time_ms != NO_TIME
    if not timed.any():
        return track
    said = f"the untimed track of {len(track)} points (a trail) is left out, and " if len(track) else \
        "the file has no track: "
    notes.append(f"{said}its {int(timed.sum())} timed waypoints are read as one")
    return waypoints.taken(timed)


def read_by_gpsbabel(path: str, fmt: str, text: bytes) -> Reading:
    notes, changed = [], 0
    check_altitude_texts(path, fmt, text)
    if fmt in XML_FORMATS:
        text, changed = leap_seconds_read(text)
        if changed:
            notes.append(f"fixes at a leap second (23:59:60) read as 00:00:00 of the next day: {changed}")
        text, offsets = utc_times_read(text)
        changed += offsets
    facts = kml_file.facts(path) if fmt == "kml" else None
    if facts is not None and facts.fs_track is not None:
        track = facts.fs_track
        notes.append("times from GpsDump's FsInfo: its time_of_first_point and SecondsFromTimeOfFirstPoint")
    else:
        track = timed_points(path, gpsbabel.gpx_of(path, fmt, text if changed else None, None), notes, fmt == "kml")
    if facts is None:
        return Reading(track=track, altitude_note="the file's own", notes=tuple(notes))
    note = {"absolute": "the file's own (altitudeMode absolute)",
            "relativeToGround": "the file's own above the terrain (altitudeMode relativeToGround)",
            "clampToGround": "the terrain's (altitudeMode clampToGround)"}[facts.altitude_mode]
    if not facts.mode_given:
        note = "the file's own (it gives no altitudeMode: taken as absolute)"
    return Reading(track=track, altitude_note=note, notes=tuple(notes), times_spread=facts.times_spread,
                   altitude_mode=facts.altitude_mode,
                   heights_above="geoid" if facts.altitude_mode == "absolute" else "terrain",
                   stated="geoid" if facts.mode_given and facts.altitude_mode == "absolute" else "",
                   stated_by="altitudeMode absolute" if facts.mode_given else "")


# The headers a logger writes stand at the file's top.
HEAD_BYTES = 1 << 16


def read(options: Options) -> tuple[str, Reading, bytes]:
    """The flight's format, what it gives, fixes in file order, and the
    file's first HEAD_BYTES, where its logger's headers stand."""
    path = options.flight
    text = file_text(path)
    fmt = input_format(path, options.format, text)
    if options.altitude is not None and fmt != "igc":
        raise ImportFault(f"{path}: --altitude applies to IGC files only; this file has one altitude")
    if fmt == "igc":
        reading = read_igc(path, text, options)
    elif fmt == "nmea":
        reading = nmea_file.read(path, text.decode("latin-1"), options.strict)
    elif fmt == "dji-srt":
        reading = dji_srt.read(path, text)
    elif fmt in ("fr24-csv", "airdata-csv"):
        reading = csv_exports.read(path, text.decode("utf-8", errors="replace"), fmt)
    else:
        reading = read_by_gpsbabel(path, fmt, text)
    if not len(reading.track):
        raise ImportFault(f"{path}: no fixes: the file holds no track points")
    checked_positions(path, reading.track)
    for i in np.flatnonzero(np.abs(reading.track.alt) > limits.LARGEST_COORDINATE)[:1]:
        limits.check_coordinate(float(reading.track.alt[i]), f"{path}: fix {reading.track.number[i]}: altitude")
    return fmt, reading, text[:HEAD_BYTES]
