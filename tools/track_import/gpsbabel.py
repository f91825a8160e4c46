"""gpsbabel reads the loggers' own formats and writes GPX, which is read
here. gpsbabel's GPX is regular: each point is one element whose first
children are `ele` then `time`, numbers in plain decimals and times in UTC
with a Z, and its text escapes every '<'. So one expression reads every
point, several times faster than an XML parser, and the count of point
elements holds it to the file: a point it did not read is an error."""
from __future__ import annotations

import os
import re
import subprocess
from typing import Optional

import numpy as np

from track_import.fault import ImportFault
from track_import.model import Mask, Track, empty_track

GPSBABEL_SECONDS = 300


def point_form(tag: bytes) -> re.Pattern[bytes]:
    return re.compile(rb"<" + tag + rb' lat="([^"]*)" lon="([^"]*)"(?:/>|>\s*(?:<ele>([^<]*)</ele>\s*)?'
                      rb"(?:<time>([^<]*?)Z?</time>)?)")


TRACK_POINT = point_form(b"trkpt")
WAYPOINT = point_form(b"wpt")


def run(arguments: list[str], what: str, given: Optional[bytes] = None,
        passed: tuple[int, ...] = ()) -> subprocess.CompletedProcess[bytes]:
    try:
        return subprocess.run(["gpsbabel"] + arguments, input=given, capture_output=True, pass_fds=passed,
                              stdin=None if given is not None else subprocess.DEVNULL, timeout=GPSBABEL_SECONDS)
    except FileNotFoundError:
        raise ImportFault(f"{what}: gpsbabel is not installed (scripts/setup installs it)") from None
    except subprocess.TimeoutExpired:
        raise ImportFault(f"{what}: gpsbabel took more than {GPSBABEL_SECONDS} s") from None


def readable_formats() -> set[str]:
    # gpsbabel -^3 lists its file formats, one a line: "file", the modes
    # (r and w for waypoints, tracks, routes), the name, ...
    listing = run(["-^3"], "gpsbabel -^3").stdout.decode(errors="replace")
    formats = set()
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) > 2 and fields[0] == "file" and "r" in fields[1][0::2]:
            formats.add(fields[2])
    return formats


def gpx_of(path: str, fmt: str, given: Optional[bytes], only_track: Optional[str]) -> bytes:
    """gpsbabel's GPX of the file, or of `given` (the file's text, cleaned)
    read from standard input; only_track keeps just the track of that name."""
    # The file is handed over open, as /dev/fd/N: gpsbabel takes its
    # arguments as text in the locale's encoding and cannot open a name that
    # is not, and no name can then read as "-" (standard input) or an option.
    opened = -1
    if given is None:
        try:
            opened = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
        except OSError as e:
            raise ImportFault(f"{path}: cannot read it: {e.strerror}") from None
    arguments = ["-i", fmt, "-f", "-" if given is not None else f"/dev/fd/{opened}"]
    if only_track is not None:
        arguments += ["-x", f"track,name={only_track}"]
    try:
        done = run(arguments + ["-o", "gpx", "-F", "-"], path, given, () if opened < 0 else (opened,))
    finally:
        if opened >= 0:
            os.close(opened)
    if done.returncode != 0:
        said = " ".join(done.stderr.decode(errors="replace").split()) or f"exit status {done.returncode}"
        if opened >= 0:
            said = said.replace(f"/dev/fd/{opened}", os.path.basename(path))
        raise ImportFault(f"{path}: gpsbabel cannot read it as {fmt}: {said}")
    return done.stdout


def points(path: str, gpx: bytes, tag: bytes, form: re.Pattern[bytes]) -> Track:
    """The points of one kind (track points or waypoints) in file order. A
    point without a time has time_ms NO_TIME; one without an altitude, NaN."""
    found = form.findall(gpx)
    if len(found) != gpx.count(b"<" + tag + b" "):
        raise ImportFault(f"{path}: gpsbabel's GPX holds a point that cannot be read")
    if not found:
        return empty_track()
    lat, lon, ele, time = (np.array(column) for column in zip(*found))
    try:
        alt = np.where(ele == b"", b"nan", ele).astype(np.float64)
        stamps = np.where(time == b"", b"NaT", time).astype("datetime64[ms]").astype(np.int64)
        track = Track(number=np.arange(1, len(found) + 1, dtype=np.int64), time_ms=stamps,
                      lat=lat.astype(np.float64), lon=lon.astype(np.float64), alt=alt)
    except ValueError as e:
        raise ImportFault(f"{path}: gpsbabel's GPX holds a point that cannot be read: {e}") from None
    check_altitudes_given(path, track, ele != b"")
    return track


def check_altitudes_given(path: str, track: Track, given: Mask) -> None:
    # NaN stands for "no altitude", so a file's own NaN or infinity must stop here.
    bad = np.flatnonzero(given & ~np.isfinite(track.alt))
    if len(bad):
        raise ImportFault(f"{path}: fix {bad[0] + 1}: altitude {track.alt[bad[0]]:g} is not a finite number")
