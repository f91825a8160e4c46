"""The importer's values: what it reads from a flight file and what it makes
of it. All are frozen: each step of the import returns new values rather
than changing what it was given, and each is made with its fields named,
so that two fields of one type cannot change places unseen. The fixes are held column by column
(`Track`), so that the geodesy and the checks run once over arrays."""
from __future__ import annotations

import dataclasses
import datetime
from dataclasses import dataclass
from typing import Optional

import numpy as np
import numpy.typing as npt

Floats = npt.NDArray[np.float64]
Whole = npt.NDArray[np.int64]
Mask = npt.NDArray[np.bool_]

# The time of a fix that has none (numpy's "not a time").
NO_TIME = int(np.iinfo(np.int64).min)


@dataclass(frozen=True, kw_only=True)
class Fix:
    """One recorded position: its place in the file (from 1), its time in
    milliseconds since 1970 UTC, latitude and longitude in degrees, and its
    altitude in metres (None where the file gives none)."""
    number: int
    time_ms: int
    lat: float
    lon: float
    alt: Optional[float]


@dataclass(frozen=True, kw_only=True)
class Track:
    """The fixes of a flight in file order, one array a column; `alt` is NaN
    where a fix gives no altitude, `time_ms` NO_TIME where it gives no time."""
    number: Whole
    time_ms: Whole
    lat: Floats
    lon: Floats
    alt: Floats

    def __len__(self) -> int:
        return len(self.number)

    def fix(self, i: int) -> Fix:
        alt = float(self.alt[i])
        return Fix(number=int(self.number[i]), time_ms=int(self.time_ms[i]), lat=float(self.lat[i]),
                   lon=float(self.lon[i]), alt=None if np.isnan(alt) else alt)

    def taken(self, which: npt.NDArray[np.bool_] | npt.NDArray[np.intp]) -> Track:
        """The fixes that a mask or a list of indices picks, in their order."""
        return Track(number=self.number[which], time_ms=self.time_ms[which], lat=self.lat[which],
                     lon=self.lon[which], alt=self.alt[which])

    def with_alt(self, alt: Floats) -> Track:
        return dataclasses.replace(self, alt=alt)


def empty_track() -> Track:
    return Track(number=np.zeros(0, np.int64), time_ms=np.zeros(0, np.int64), lat=np.zeros(0), lon=np.zeros(0),
                 alt=np.zeros(0))


@dataclass(frozen=True, kw_only=True)
class Site:
    """A site: latitude and longitude in degrees, altitude in metres, and
    its name as the scenario shows it."""
    lat: float
    lon: float
    alt: float
    name: str
    airfield: bool = False     # from the airfield database, not where the flight stood


@dataclass(frozen=True, kw_only=True)
class Key:
    """A key event: seconds from the first fix, and the key's name."""
    t: float
    name: str


# Why fixes are left out, by the name --json gives each cause.
DROP_CAUSES = (
    "repeatedSecond",   # the same time as the fix before: the first is kept
    "stepBack",         # earlier than a fix before it
    "noFix",            # the logger had no position: IGC V records, NMEA without a fix, CSV rows at 0,0
    "badSentence",      # a record or sentence that cannot be read
    "jump",             # faster than an aircraft flies, or a short stray block beyond a long break
    "outsideWindow",    # before --from or after --to
    "badTaskLine",      # an IGC task (C) line: a line, not a fix
)


@dataclass(frozen=True, kw_only=True)
class Dropped:
    """Fixes (or lines) left out of the flight: why (one of DROP_CAUSES), how
    many, and a line for the user that says why."""
    cause: str
    count: int
    why: str


@dataclass(frozen=True, kw_only=True)
class Gap:
    """A step between two kept fixes longer than --max-gap: the fixes'
    numbers in the file, the time of the first (seconds from the first fix)
    and the step's length in seconds."""
    after_fix: int
    before_fix: int
    t: float
    seconds: float


# The international foot: airfields' elevations and some logs' heights are in feet.
FOOT_M = 0.3048
# Fixes' times are milliseconds from this instant, UTC.
EPOCH = datetime.datetime(1970, 1, 1)


# What a log's heights are said, or taken, to be above: mean sea level (the
# geoid), the WGS84 ellipsoid, the standard atmosphere's pressure levels, the
# take-off point (a drone's), or the terrain under the fix (KML's modes).
HEIGHT_REFERENCES = ("geoid", "ellipsoid", "pressure", "takeOff", "terrain", "feet")


@dataclass(frozen=True, kw_only=True)
class Reading:
    """What a flight file gives: its fixes, what its altitude is, what was
    left out while reading it, and what else the file says."""
    track: Track
    altitude_note: str
    dropped: tuple[Dropped, ...] = ()
    notes: tuple[str, ...] = ()
    task: tuple[Site, ...] = ()     # an IGC file's declared turnpoints
    times_spread: bool = False      # the times are spread over a span, not recorded
    heights_above: str = "geoid"    # one of HEIGHT_REFERENCES, as the file says or is taken to say
    altitude_mode: str = "absolute"  # KML: absolute, relativeToGround or clampToGround
    stated: str = ""                # the reference the file states: geoid, ellipsoid or pressure
    stated_by: str = ""             # the file's words that state it
    gnss: bool = False              # the heights are a GNSS receiver's, never a pressure altitude


@dataclass(frozen=True, kw_only=True)
class Grid:
    """A terrain grid in the scenario's frame: the first post's h0 and h1,
    the spacing, posts along h0 and h1, and the heights row by row from the
    least h1, each row from the least h0."""
    origin_h0: float
    origin_h1: float
    spacing: float
    columns: int
    rows: int
    heights: npt.NDArray[np.float32]
    sources: tuple[str, ...]
    notes: tuple[str, ...] = ()


@dataclass(frozen=True, kw_only=True)
class Flight:
    """Everything the scenario, its track and its terrain are made of."""
    path: str
    format: str
    name: str
    track: Track
    t_ms: Whole                  # from 0 at the first fix
    h0: Floats
    h1: Floats
    sites: tuple[Site, ...]
    sites_source: str            # "given" (--site), "task" (--sites task) or "ends" (first and last fix)
    site_places: tuple[tuple[float, float], ...]
    origin: Site
    ground: float
    keys: tuple[Key, ...]
    rate: Optional[float]
    altitude_note: str
    filled: int
    times_spread: bool
    dropped: tuple[Dropped, ...]  # every fix left out, by cause
    gaps: tuple[Gap, ...]
    heights_above: str           # what the log's heights were read as above (HEIGHT_REFERENCES)
    comments: tuple[str, ...]    # what was dropped, corrected or found, for the scenario's head
    warnings: tuple[str, ...]    # printed on standard error too
    grid: Optional[Grid] = None
    ground_line: str = ""        # where the flight took off and landed, or that it starts or ends in the air
    aircraft: tuple[str, str] = ("", "")  # the kind that flew and where that came from (aircraft_kind.py); "" unsaid
    logger: str = ""  # what logged it, as its file says (logger_name.py)
    heights_line: str = ""       # what the heights were read as, measured against the ground
    sites_text: str = ""         # where the sites come from, in words
    # At each end measured on the ground: the end, the log's height less the
    # ground's, and what gave the ground's height.
    measured: tuple[tuple[str, float, str], ...] = ()
    reference: Optional[str] = None   # the reference found there (HEIGHT_REFERENCES, or feet); None for none
    # Where the aircraft stood: the take-off's and the landing's index among
    # the kept fixes, None where the log starts or ends in the air.
    stands: tuple[Optional[int], Optional[int]] = (None, None)

    @property
    def duration_s(self) -> float:
        return float(self.t_ms[-1]) / 1000.0
