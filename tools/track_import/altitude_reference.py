"""Which height a log writes, found where the aircraft stood: on the ground,
the log's altitude less the ground's height there (the field elevation of
the airfield under it, or the terrain) is an offset that tells the
references apart:

- above the geoid (mean sea level): near 0;
- above the WGS84 ellipsoid: near the EGM96 geoid's height there;
- above the take-off point (drones): near minus the take-off's height;
- feet written as metres: the altitude times 0.3048 near the ground's height;
- a pressure altitude: any other steady offset, within what the weather
  makes of the standard atmosphere; with both ends on the ground it is
  carried from take-off to landing in proportion to the time.

A file that states its reference (an IGC HFALGALTGPS header, a KML
altitude mode) is held to the ground the same way, and where the two
disagree the ground decides and a warning says so. Where no reference fits,
the heights stay as written, with a warning."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Optional

import numpy as np

from track_import import geoid
from track_import.model import FOOT_M, Floats, Track

# An offset within this of a reference's fits it: GNSS heights wander by a
# few metres, and a field's elevation is its highest point.
FITS_M = 15.0
# The standard atmosphere's heights part from true ones by up to a few
# hundred metres, in the deepest lows and highest highs.
PRESSURE_MOST_M = 450.0

GEOID, ELLIPSOID, PRESSURE, TAKE_OFF, FEET = "geoid", "ellipsoid", "pressure", "take-off", "feet"
READ_AS = {
    GEOID: "above mean sea level (the geoid)",
    ELLIPSOID: "above the WGS84 ellipsoid",
    PRESSURE: "a pressure altitude",
    TAKE_OFF: "above the take-off point",
    FEET: "feet, written as metres",
}


@dataclass(frozen=True, kw_only=True)
class Ground:
    """One end of the flight on the ground: which ("take-off" or "landing"),
    the file's altitude there, the ground's height and what gave it, the
    geoid's height there, and the time (ms from the first fix)."""
    end: str
    alt: float
    height: float
    against: str           # "Aachen Merzbruck (EDKA)'s 190 m", "the terrain's 412 m"
    geoid: float
    t_ms: int


@dataclass(frozen=True, kw_only=True)
class Decision:
    reference: Optional[str]    # None where nothing fits, or nothing was measured
    line: str                   # the one line that says what was found and done
    warnings: tuple[str, ...]
    offsets: tuple[tuple[str, float], ...]   # (end, the log's altitude less the ground's) at each end measured


def residual(reference: str, g: Ground, take_off: Optional[Ground]) -> Optional[float]:
    """How far the reference leaves this end from the ground; None where it
    cannot be judged here."""
    offset = g.alt - g.height
    if reference == GEOID:
        return offset
    if reference == ELLIPSOID:
        return offset - g.geoid
    if reference == TAKE_OFF:
        return None if take_off is None else g.alt + take_off.height - g.height
    if reference == FEET:
        return g.alt * FOOT_M - g.height
    return None


def fitting(grounds: list[Ground], stated: Optional[str], pressure: bool) -> Optional[str]:
    """The reference that fits every end measured: of several, the one the
    file states, else the closest; a pressure altitude only where none of the
    others fits."""
    take_off = next((g for g in grounds if g.end == "take-off"), None)
    # A pressure altitude that the standard atmosphere happened to make near
    # true still has its offset taken off.
    if stated == PRESSURE and all(abs(g.alt - g.height) <= PRESSURE_MOST_M for g in grounds):
        return PRESSURE
    fits: list[tuple[float, int, str]] = []
    for rank, reference in enumerate((GEOID, ELLIPSOID, TAKE_OFF, FEET)):
        misses = [residual(reference, g, take_off) for g in grounds]
        if any(m is None for m in misses):
            continue
        worst = max(abs(m) for m in misses if m is not None)
        if worst <= FITS_M and (reference != FEET or all(abs(g.alt - g.height) > FITS_M for g in grounds)):
            fits.append((worst, rank, reference))
    if any(reference == stated for _, _, reference in fits):
        return stated
    if fits:
        return min(fits)[2]
    if pressure and all(abs(g.alt - g.height) <= PRESSURE_MOST_M for g in grounds):
        return PRESSURE
    return None


def offset_text(grounds: list[Ground]) -> str:
    parts = []
    for i, g in enumerate(grounds):
        offset = g.alt - g.height
        side = "above" if round(offset, 1) >= 0 else "below"
        against = g.against if i == 0 or g.against != grounds[0].against else "it"
        parts.append(f"{abs(offset):.1f} m {side} {against} at {g.end}")
    return ", ".join(parts)


def corrected(reference: str, track: Track, t_ms: Floats, grounds: list[Ground]) -> Track:
    alt = track.alt
    if reference == ELLIPSOID:
        return track.with_alt(alt - geoid.geoid_heights(track.lat, track.lon))
    if reference == FEET:
        return track.with_alt(alt * FOOT_M)
    if reference == TAKE_OFF:
        base = next(g for g in grounds if g.end == "take-off")
        return track.with_alt(alt + base.height)
    if reference == PRESSURE:
        times = np.array([g.t_ms for g in grounds], np.float64)
        offsets = np.array([g.alt - g.height for g in grounds])
        carried = np.interp(t_ms, times, offsets) if len(grounds) > 1 else np.full(len(alt), offsets[0])
        return track.with_alt(alt - carried)
    return track


HOW = {
    GEOID: "taken as written",
    ELLIPSOID: "converted with EGM96",
    FEET: "converted to metres",
    TAKE_OFF: "the take-off's height added",
}


def decide(track: Track, t_ms: Floats, grounds: list[Ground], stated: Optional[str], stated_by: str,
           pressure: bool, unmeasured: str, zeroed: tuple[Ground, ...] = ()) -> tuple[Track, Decision]:
    """The track in heights above mean sea level where a reference fits.
    stated: the reference the file states (GEOID, ELLIPSOID, PRESSURE) or
    None; stated_by: the words that state it; pressure: whether the heights
    may be a pressure altitude; unmeasured: why no end was measured, for the
    line where none was; zeroed: the ends where a pressure altitude was
    written 0 (and the fixes there put on the ground already)."""
    offsets = tuple((g.end, g.alt - g.height) for g in grounds)
    if zeroed and not grounds:
        on = ", ".join(f"{g.against if i == 0 or g.against != zeroed[0].against else 'it'} at {g.end}"
                       for i, g in enumerate(zeroed))
        return track, Decision(reference=PRESSURE, line=f"read as a pressure altitude, written 0 on the ground (the "
                                         f"export's mark for standing there, not a height): the fixes on the ground "
                                         f"set to {on}; the heights in the air as written, their offset unknown",
                               warnings=(), offsets=offsets)
    if not grounds:
        line = f"not checked against the ground: {unmeasured}"
        if stated == ELLIPSOID:
            made = corrected(ELLIPSOID, track, t_ms, grounds)
            said = (f"{line}; read as above the WGS84 ellipsoid, as {stated_by} says, and converted with "
                    f"EGM96{geoid_range(track, made)}")
            return made, Decision(reference=ELLIPSOID, line=said, warnings=(), offsets=offsets)
        taken = (f"; taken as {READ_AS[stated]} ({stated_by})" if stated in READ_AS else
                 f"; taken as {READ_AS[GEOID]}: the file says nothing of it")
        return track, Decision(reference=stated, line=line + taken, warnings=(), offsets=offsets)
    reference = fitting(grounds, stated, pressure)
    measured = offset_text(grounds)
    if reference is None:
        warning = (f"the heights fit no reference: {measured}; none of the geoid, the ellipsoid "
                   f"(EGM96: {grounds[0].geoid:.1f} m here), the take-off point or feet fits within "
                   f"{FITS_M:g} m" + ("" if pressure else ", and GNSS heights are no pressure altitude") +
                   "; left as written")
        return track, Decision(reference=None, line=f"left as written, fitting no reference: {measured}",
                               warnings=(warning,), offsets=offsets)
    how = HOW.get(reference) or ("corrected by that offset" + (", carried from take-off to landing over time"
                                                                if len(grounds) > 1 else ""))
    made = corrected(reference, track, t_ms, grounds)
    if reference == ELLIPSOID:
        how += geoid_range(track, made)
    line = f"read as {READ_AS[reference]}: {measured}; {how}"
    if zeroed:
        line += f"; the fixes written 0 at {' and '.join(g.end for g in zeroed)} stand on the field"
    warnings: tuple[str, ...] = ()
    if stated is not None and stated != reference:
        warnings = (f"{stated_by} says the heights are {READ_AS[stated]}, but on the ground they are "
                    f"{READ_AS[reference]} ({measured}); read as the ground says",)
    return made, Decision(reference=reference, line=line, warnings=warnings, offsets=offsets)


def geoid_range(track: Track, made: Track) -> str:
    lifted = track.alt - made.alt
    return f" (the geoid {lifted.min():.1f} to {lifted.max():.1f} m above the ellipsoid here)"
