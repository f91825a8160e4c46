"""DJI drones' SRT subtitles, which record the drone's position beside each
video frame (or each second, on older models). A cue is its number, its
start and end on the video's clock, and lines of text; what the text holds
varies by model and firmware:

- "[latitude: 47.1] [longitude: 8.1] [rel_alt: 12.3 abs_alt: 512.3]" (the
  Mavic 2 and later; some firmware writes "longtitude");
- "GPS(8.1,47.1,19) BAROMETER:12.3" (the Phantom 3 and 4);
- "GPS (8.1, 47.1, 19), D 2.33m, H 12.30m" (the Mavic Pro, the Spark);
- "[latitude : 47.1] [longtitude : 8.1] [altitude: 512.3]" (the first Mini's
  early firmware), the only one whose height is above sea level.

The height is above the take-off point (rel_alt, BAROMETER, H), not above sea
level, but for that last layout; the cues' date and time are the controller's
clock, which the file does not say the zone of. Some apps write the file in
UTF-16, with its byte-order mark. The fixes' times are the first dated cue's, moved
on by each cue's start on the video's clock, which counts milliseconds."""
from __future__ import annotations

import datetime
import re
from typing import Optional

import numpy as np

from track_import import altitude_reference
from track_import.fault import ImportFault
from track_import.model import EPOCH, Dropped, Reading, Track

CUE_TIME = re.compile(r"(\d+):(\d\d):(\d\d)[,.](\d{1,3})\s*-->")
TAG = re.compile(r"<[^>]*>")
NUMBER = r"(-?\d+(?:\.\d+)?)"
LATITUDE = re.compile(r"\[latitude\s*:\s*" + NUMBER)
LONGITUDE = re.compile(r"\[longt?itude\s*:\s*" + NUMBER)
GPS = re.compile(r"GPS\s*\(\s*" + NUMBER + r"\s*,\s*" + NUMBER + r"\s*(?:,\s*-?[\d.]+\s*M?\s*)?\)")
HEIGHTS = (re.compile(r"rel_alt\s*:\s*" + NUMBER), re.compile(r"BAROMETER\s*:\s*" + NUMBER),
           re.compile(r"\bH\s+" + NUMBER + r"\s*m\b"))
ABOVE_SEA_LEVEL = re.compile(r"\[altitude\s*:\s*" + NUMBER)
DATE_TIME = re.compile(r"(\d{4})[-.](\d\d)[-.](\d\d)\s+(\d\d):(\d\d):(\d\d)(?:[.,:](\d{1,3}))?")


def cue_start_ms(found: re.Match[str]) -> int:
    hours, minutes, seconds = int(found[1]), int(found[2]), int(found[3])
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + int(found[4].ljust(3, "0"))


def position(text: str, relative: bool) -> Optional[tuple[float, float, float]]:
    """latitude, longitude and the height above take-off (or, not relative,
    the altitude above sea level), or None."""
    lat, lon = LATITUDE.search(text), LONGITUDE.search(text)
    if lat is not None and lon is not None:
        place = (float(lat[1]), float(lon[1]))
    else:
        gps = GPS.search(text)
        if gps is None:
            return None
        place = (float(gps[2]), float(gps[1]))   # longitude first
    for form in HEIGHTS if relative else (ABOVE_SEA_LEVEL,):
        height = form.search(text)
        if height is not None:
            return place[0], place[1], float(height[1])
    return None


def decoded(text: bytes) -> str:
    if text.startswith((b"\xff\xfe", b"\xfe\xff")):
        return text.decode("utf-16", errors="replace")
    return text.decode("utf-8", errors="replace").lstrip("\ufeff")


def dated_ms(text: str) -> Optional[int]:
    found = DATE_TIME.search(text)
    if found is None:
        return None
    try:
        at = datetime.datetime(int(found[1]), int(found[2]), int(found[3]), int(found[4]), int(found[5]),
                               int(found[6]))
    except ValueError:
        return None
    return (at - EPOCH) // datetime.timedelta(milliseconds=1) + int((found[7] or "0").ljust(3, "0"))


def read(path: str, given: bytes) -> Reading:
    text = decoded(given)
    # The file's layout: heights above take-off, unless none is given but an altitude above sea level.
    relative = ABOVE_SEA_LEVEL.search(text) is None or any(form.search(text) for form in HEIGHTS)
    starts: list[int] = []
    rows: list[tuple[float, float, float]] = []
    anchor: Optional[int] = None
    unreadable = unplaced = 0
    for block in re.split(r"\n\s*\n", text.replace("\r\n", "\n").replace("\r", "\n")):
        cue = CUE_TIME.search(block)
        if cue is None:
            unreadable += bool(block.strip())
            continue
        body = TAG.sub(" ", block[cue.end():])
        place = position(body, relative)
        if place is None:
            unreadable += 1
            continue
        if place[0] == 0.0 and place[1] == 0.0:
            unplaced += 1
            continue
        dated = dated_ms(body)
        if anchor is None and dated is not None:
            anchor = dated - cue_start_ms(cue)
        starts.append(cue_start_ms(cue))
        rows.append(place)
    if not rows:
        raise ImportFault(f"{path}: no DJI subtitle cue gives a position (latitude and longitude, or GPS(...), "
                          "with rel_alt, BAROMETER, H or altitude)")
    if anchor is None:
        raise ImportFault(f"{path}: no DJI subtitle cue gives the date and time (YYYY-MM-DD HH:MM:SS)")
    lat, lon, alt = (np.array(column, np.float64) for column in zip(*rows))
    track = Track(number=np.arange(1, len(rows) + 1, dtype=np.int64), time_ms=anchor + np.array(starts, np.int64),
                  lat=lat, lon=lon, alt=alt)
    dropped = []
    if unreadable:
        dropped.append(Dropped(cause="badSentence", count=unreadable,
                               why="subtitle cues that give no position and height that can be read"))
    if unplaced:
        dropped.append(Dropped(cause="noFix", count=unplaced, why="subtitle cues at 0,0 (no position yet)"))
    notes = ("the cues' date and time are the controller's clock, read as UTC",)
    if not relative:
        return Reading(track=track, dropped=tuple(dropped), altitude_note="DJI's [altitude], above mean sea level",
                       notes=notes)
    # The altitude reference's step checks the take-off point against the ground there and adds its height.
    return Reading(track=track, dropped=tuple(dropped), heights_above="takeOff", stated=altitude_reference.TAKE_OFF,
                   stated_by="DJI's height above the take-off point",
                   altitude_note="DJI's height above the take-off point, not above mean sea level", notes=notes)
