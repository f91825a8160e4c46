"""NMEA logs, read with pynmea2 (Debian's python3-nmea2): a fix is a GGA
sentence (position and altitude above mean sea level) paired by its time
with the RMC sentence that gives the date. gpsbabel pairs each sentence
with the one before, so a log that writes RMC before GGA got every fix a
neighbour's position there. A fix N in messages is the log's Nth time."""
from __future__ import annotations

import datetime
from dataclasses import dataclass
from typing import Optional

import numpy as np
import pynmea2  # type: ignore[import]

from track_import.fault import ImportFault
from track_import.model import EPOCH, Dropped, Reading, Track


@dataclass(kw_only=True)
class Moment:
    """What the log says about one time of day, as it is read."""
    lat: Optional[float] = None
    lon: Optional[float] = None
    alt: Optional[float] = None
    date: Optional[datetime.date] = None


def sentences(path: str, text: str, strict: bool) -> tuple[dict[datetime.time, Moment], int, int]:
    """The log's times in order, with what GGA and RMC give at each; and how
    many sentences cannot be read and how many say there was no fix."""
    moments: dict[datetime.time, Moment] = {}
    unreadable = no_fix = 0
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        kind = line[3:6] if line.startswith("$") else ""
        if kind not in ("GGA", "RMC"):
            continue
        try:
            sentence = pynmea2.parse(line)
            valid = sentence.gps_qual not in (None, "", 0, "0") if kind == "GGA" else sentence.status == "A"
            at = sentence.timestamp
        except (pynmea2.ParseError, ValueError, AttributeError, TypeError) as e:
            if strict:
                raise ImportFault(f"{path}: line {number}: cannot read it as NMEA: {e}") from None
            unreadable += 1
            continue
        if not valid or not isinstance(at, datetime.time):
            no_fix += 1
            continue
        moment = moments.setdefault(at, Moment())
        if kind == "GGA":
            moment.lat, moment.lon = float(sentence.latitude), float(sentence.longitude)
            moment.alt = None if sentence.altitude is None else float(sentence.altitude)
        else:
            moment.date = sentence.datestamp
            if moment.lat is None:
                moment.lat, moment.lon = float(sentence.latitude), float(sentence.longitude)
    return moments, unreadable, no_fix


def read(path: str, text: str, strict: bool) -> Reading:
    moments, unreadable, no_fix = sentences(path, text, strict)
    dated = [m.date for m in moments.values() if m.date is not None]
    if not dated:
        raise ImportFault(f"{path}: no RMC sentence with a fix gives the date; an NMEA log needs them")
    times, lats, lons, alts = [], [], [], []
    date, last = dated[0], None
    for at, moment in moments.items():
        if moment.date is not None:
            date = moment.date
        elif last is not None and at < last:
            date += datetime.timedelta(days=1)     # past midnight before the next RMC
        last = at
        instant = datetime.datetime.combine(date, at.replace(tzinfo=None))
        times.append((instant - EPOCH) // datetime.timedelta(milliseconds=1))
        lats.append(moment.lat)
        lons.append(moment.lon)
        alts.append(np.nan if moment.alt is None else moment.alt)
    track = Track(number=np.arange(1, len(times) + 1, dtype=np.int64), time_ms=np.array(times, np.int64),
                  lat=np.array(lats, np.float64), lon=np.array(lons, np.float64), alt=np.array(alts, np.float64))
    dropped = []
    if unreadable:
        dropped.append(Dropped(cause="badSentence", count=unreadable,
                               why="GGA or RMC sentences that cannot be read (a bad checksum or field)"))
    if no_fix:
        dropped.append(Dropped(cause="noFix", count=no_fix, why="GGA or RMC sentences without a position fix"))
    return Reading(track=track, altitude_note="GGA's, above mean sea level", dropped=tuple(dropped),
                   stated="geoid", stated_by="GGA", gnss=True)
