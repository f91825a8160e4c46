"""What the importer reads of an IGC file itself, before gpsbabel reads its
fixes: the date header, which altitudes the fixes give and above what, the
fixes without a position fix (V), and the declared task (C records). It
hands gpsbabel the file as gpsbabel can read it: without V records, with an
A record where the logger wrote none, and without task lines unless
--strict."""
from __future__ import annotations

import dataclasses
import datetime
import re
from dataclasses import dataclass

from track_import.fault import ImportFault
from track_import.model import Dropped, Site

DATE_HEADER = re.compile(r"HFDTE(?:DATE:)?(\d\d)(\d\d)(\d\d)")
ALTITUDE_HEADER = re.compile(r"HFALGALTGPS:?(.*)", re.IGNORECASE)
# The reference as loggers write it: the standard's ELL and GEO, and in words
# ("WGS84 ELLIPSOID", as an LXNAV LX9070 writes it; "GEOID", "MSL").
REFERENCE_WORDS = (("ELL", "ELL"), ("GEO", "GEO"), ("MSL", "GEO"))
# A B record as the standard lays it out, before its extensions: the time,
# DDMMmmm and N or S, DDDMMmmm and E or W, the validity, then the pressure and
# GNSS altitudes in five characters each (a minus sign first below 0).
B_RECORD = re.compile(r"B\d{6}\d{7}[NS]\d{8}[EW][AV][-\d]\d{4}[-\d]\d{4}")
# The task's first line: when it was declared, the flight's date, the task's
# number and its count of turnpoints; then one line a point.
TASK_HEAD = re.compile(r"C\d{6}\d{6}\d{6}\d{4}(\d\d).*")
TASK_POINT = re.compile(r"C(\d\d)(\d\d)(\d{3})([NS])(\d{3})(\d\d)(\d{3})([EW])(.*)")
STAND_IN_A_RECORD = b"AXXX000 (no A record in the file)\r\n"
# The I record names the B records' extensions: their count, then for each
# its first and last byte (from 1) and its three-letter code. TDS holds the
# fraction of the second, in tenths (or finer, by its width), which loggers
# at 5 or 10 fixes a second need: gpsbabel reads whole seconds only.
EXTENSION = re.compile(r"(\d\d)(\d\d)([A-Z0-9]{3})")


@dataclass(frozen=True, kw_only=True)
class IgcFile:
    given: bytes                 # the file as gpsbabel gets it
    numbers: tuple[int, ...]     # the B records handed on, by their place among the file's B records
    dropped: tuple[Dropped, ...]
    notes: tuple[str, ...]
    task: tuple[Site, ...]
    reference: str               # of the GNSS altitude: ELL, GEO, or "" where the file does not say
    reference_header: str        # the header that says it, as written ("HFALGALTGPS:ELL"), or ""
    gnss: bool                   # the fixes give a GNSS altitude, not zero throughout
    pressure: bool
    fraction_ms: tuple[int, ...]  # each B record handed on: the milliseconds its TDS adds to its second


def fraction_field(line: str) -> tuple[int, int] | None:
    """Where an I record puts the TDS extension: its slice of a B record."""
    for found in EXTENSION.finditer(line, 3):
        if found[3] == "TDS" and 0 < int(found[1]) <= int(found[2]):
            return int(found[1]) - 1, int(found[2])
    return None


def fraction_ms(line: str, field: tuple[int, int] | None) -> int:
    digits = line[field[0]:field[1]] if field is not None else ""
    # The digits are a decimal fraction: "5" is 500 ms, "25" 250 ms.
    return int(digits.ljust(3, "0")[:3]) if digits.isdigit() else 0


def check_date(path: str, number: int, line: str) -> None:
    found = DATE_HEADER.match(line)
    if found is None:
        return
    day, month, year = int(found[1]), int(found[2]), int(found[3])
    try:
        # IGC's two-digit years: 80 to 99 are 1980 to 1999, the rest 2000 on.
        datetime.date(year + (1900 if year >= 80 else 2000), month, day)
    except ValueError:
        raise ImportFault(f"{path}: line {number}: {line.strip()!r}: no such date (day {day}, month {month})") \
            from None


def altitude_reference(path: str, number: int, line: str) -> str:
    """ELL for heights above the ellipsoid, GEO above the geoid."""
    said = ALTITUDE_HEADER.match(line)
    words = said[1].strip().upper() if said else ""
    found = {reference for word, reference in REFERENCE_WORDS if word in words}
    if len(found) != 1:
        raise ImportFault(f"{path}: line {number}: {line.strip()!r}: the GNSS altitude's reference must be "
                          "ELL (the ellipsoid) or GEO (the geoid)")
    return found.pop()


def task_point(line: str) -> Site | None:
    """A task line's turnpoint, or None for a point left at 0,0."""
    p = TASK_POINT.fullmatch(line)
    if p is None:
        raise ValueError(line)
    lat = (int(p[1]) + (int(p[2]) + int(p[3]) / 1000) / 60) * (1 if p[4] == "N" else -1)
    lon = (int(p[5]) + (int(p[6]) + int(p[7]) / 1000) / 60) * (1 if p[8] == "E" else -1)
    if lat == 0.0 and lon == 0.0:
        return None
    return Site(lat=lat, lon=lon, alt=float("nan"), name=p[9].strip())


def declared_task(lines: list[str]) -> tuple[tuple[Site, ...], int]:
    """The task's points from start to finish (its first and last points are
    the take-off and landing, left out), and how many lines cannot be read."""
    points: list[Site | None] = []
    unreadable, count = 0, -1
    for line in lines:
        head = TASK_HEAD.fullmatch(line)
        if head is not None and count < 0:
            count = int(head[1])
            continue
        try:
            points.append(task_point(line))
        except ValueError:
            unreadable += 1
    if count >= 0 and len(points) == count + 4:
        points = points[1:-1]
    kept = [p for p in points if p is not None]
    named = tuple(dataclasses.replace(p, name=point_name(p.name, i)) for i, p in enumerate(kept, 1))
    return named, unreadable


def point_name(text: str, i: int) -> str:
    """A turnpoint's name as one scenario line may hold it."""
    name = " ".join("".join("?" if ord(c) < 32 or c in "#\x7f" else c for c in text).split())
    name = name.encode("utf-8")[:207].decode("utf-8", errors="ignore").strip()
    return name or f"task point {i}"


def read(path: str, text: bytes, strict: bool) -> IgcFile:
    """The file's headers and records, and the text that gpsbabel reads."""
    lines = text.decode("latin-1").splitlines()
    given: list[str] = []
    numbers: list[int] = []
    tasks: list[str] = []
    fractions: list[int] = []
    reference, header, gnss, pressure, fixes, no_fix, unreadable_fixes = "", "", False, False, 0, 0, 0
    field = None
    for number, line in enumerate(lines, 1):
        record = line[:1]
        if record == "B":
            fixes += 1
            # A record garbled by the logger is left out, and counted; --strict hands it to gpsbabel to refuse.
            if not strict and not B_RECORD.match(line):
                unreadable_fixes += 1
                continue
            if line[24:25] == "V":
                no_fix += 1
                continue
            numbers.append(fixes)
            fractions.append(fraction_ms(line, field))
            pressure = pressure or altitude(line, 25) != 0
            gnss = gnss or altitude(line, 30) != 0
        elif record == "H":
            check_date(path, number, line)
            if line[2:11].upper() == "ALGALTGPS":
                reference, header = altitude_reference(path, number, line), line.strip()
        elif record == "I":
            field = fraction_field(line)
        elif record == "C":
            tasks.append(line)
            if not strict:
                continue
        given.append(line)
    if unreadable_fixes and unreadable_fixes == fixes:
        raise ImportFault(f"{path}: no B record is in the standard's layout: {fixes} B records, none readable "
                          "as a fix")
    if no_fix and no_fix == fixes:
        raise ImportFault(f"{path}: every fix is a V record (the logger had no position fix): "
                          f"{fixes} B records, none with a fix")
    task, unreadable = declared_task(tasks)
    notes, dropped = [], []
    if not lines or not lines[0].startswith("A"):
        if not numbers:
            raise ImportFault(f"{path}: not an IGC file: it has no A record and no B records (fixes)")
        notes.append("the file has no A record (the logger's id); its B records are read all the same")
    if no_fix:
        dropped.append(Dropped(cause="noFix", count=no_fix, why="V records (the logger had no position fix)"))
    if unreadable_fixes:
        dropped.append(Dropped(cause="badSentence", count=unreadable_fixes,
                               why="B records not in the standard's layout (garbled by the logger)"))
    if unreadable and not strict:
        dropped.append(Dropped(cause="badTaskLine", count=unreadable,
                               why="task (C) lines that cannot be read; --strict hands them to gpsbabel"))
    head = b"" if lines and lines[0].startswith("A") else STAND_IN_A_RECORD
    cleaned = head + "\r\n".join(given).encode("latin-1") + b"\r\n"
    return IgcFile(given=cleaned, numbers=tuple(numbers), dropped=tuple(dropped), notes=tuple(notes), task=task,
                   reference=reference, reference_header=header, gnss=gnss, pressure=pressure, fraction_ms=tuple(fractions))


def altitude(line: str, at: int) -> int:
    try:
        return int(line[at:at + 5])
    except ValueError:
        return 0
