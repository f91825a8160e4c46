"""Two common exports in CSV, read with Python's csv and told apart by their
header: Flightradar24's (epoch seconds, "lat,lon" in one field, barometric
altitude in feet) and Airdata's of a drone's flight log (milliseconds from
the start beside the start's UTC, altitude above sea level in feet or
metres). Rows at 0,0, written before the receiver had a position, are
left out."""
from __future__ import annotations

import csv
import datetime
import io
from typing import Callable, Optional

import numpy as np

from track_import.fault import ImportFault
from track_import.model import EPOCH, FOOT_M, Dropped, Reading, Track

FR24_HEADER = ["Timestamp", "UTC", "Callsign", "Position", "Altitude", "Speed", "Direction"]
AIRDATA_FIRST = ["time(millisecond)", "datetime(utc)", "latitude", "longitude"]

Row = tuple[int, float, float, float]      # time in ms since 1970, lat, lon, alt in metres


def kind_of(header: list[str]) -> Optional[str]:
    if [h.strip() for h in header[:7]] == FR24_HEADER:
        return "fr24-csv"
    if [h.strip() for h in header[:4]] == AIRDATA_FIRST:
        return "airdata-csv"
    return None


def header_of(text: str) -> list[str]:
    return next(csv.reader(io.StringIO(text.lstrip("\ufeff"))), [])


def fr24_row(row: dict[str, str]) -> Row:
    lat, lon = row["Position"].split(",")
    return int(row["Timestamp"]) * 1000, float(lat), float(lon), float(row["Altitude"]) * FOOT_M


def airdata_altitude(header: list[str]) -> tuple[str, float]:
    for name, scale in (("altitude_above_seaLevel(feet)", FOOT_M), ("altitude_above_seaLevel(meters)", 1.0)):
        if name in header:
            return name, scale
    raise ImportFault("an Airdata export without altitude_above_seaLevel(feet) or (meters)")


def read(path: str, text: str, kind: str) -> Reading:
    rows = csv.DictReader(io.StringIO(text.lstrip("\ufeff")), skipinitialspace=True)
    header = [h.strip() for h in rows.fieldnames or []]
    rows.fieldnames = header
    if kind == "fr24-csv":
        convert: Callable[[dict[str, str]], Row] = fr24_row
        note = "barometric, in feet as Flightradar24 gives it, converted to metres: near the ground it may lie " \
               "tens of metres from the true height"
    else:
        try:
            column, scale = airdata_altitude(header)
        except ImportFault as fault:
            raise ImportFault(f"{path}: {fault}") from None
        convert = airdata_row(column, scale)
        note = f"Airdata's {column}, in metres"
    fixes, unplaced = [], 0
    for line, row in enumerate(rows, 2):
        try:
            fix = convert(row)
        except (ValueError, KeyError, TypeError, AttributeError):
            raise ImportFault(f"{path}: line {line}: cannot read the row as {kind}") from None
        if fix[1] == 0.0 and fix[2] == 0.0:
            unplaced += 1
            continue
        fixes.append(fix)
    if not fixes:
        raise ImportFault(f"{path}: no fixes: the file holds no row with a position")
    t, lat, lon, alt = (np.array(c) for c in zip(*fixes))
    track = Track(number=np.arange(1, len(fixes) + 1, dtype=np.int64), time_ms=t.astype(np.int64),
                  lat=lat.astype(np.float64), lon=lon.astype(np.float64), alt=alt.astype(np.float64))
    dropped = (Dropped(cause="noFix", count=unplaced, why="rows at 0,0 (no position yet)"),) if unplaced else ()
    return Reading(track=track, altitude_note=note, dropped=dropped,
                   heights_above="pressure" if kind == "fr24-csv" else "geoid",
                   stated="pressure" if kind == "fr24-csv" else "",
                   stated_by="Flightradar24's barometric altitude" if kind == "fr24-csv" else "")


def airdata_row(column: str, scale: float) -> Callable[[dict[str, str]], Row]:
    """Airdata gives each row's UTC to the second and its time from the start
    to the millisecond: the times are the first row's UTC and the steps."""
    first: list[int] = []

    def row_of(row: dict[str, str]) -> Row:
        elapsed = int(float(row["time(millisecond)"]))
        if not first:
            utc = datetime.datetime.fromisoformat(row["datetime(utc)"].strip())
            first.append((utc - EPOCH) // datetime.timedelta(milliseconds=1) - elapsed)
        return first[0] + elapsed, float(row["latitude"]), float(row["longitude"]), float(row[column]) * scale
    return row_of
