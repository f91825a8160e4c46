"""Take-off and landing, found from ground speed and altitude together: the
aircraft is on the ground while, over every stretch of GROUND_WINDOW_S,
it moves slower than any aircraft flies and keeps its height. A log that
starts while flying (a logger switched on late, a track that begins in the
climb) has no take-off; one that ends flying has no landing. The first or
last fix is never taken for either on its own."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Optional

import numpy as np

from track_import import local_frame
from track_import.model import Floats, Mask, Track, Whole

# Taxiing, a launch run, the roll before lift-off and after touch-down:
# slower than this. A paraglider flies at 8 to 15 m/s, an airliner taxis
# at up to 15; the height, which a glider in the air cannot hold still,
# tells the two apart.
TAXI_M_S = 12.0
STEADY_M_S = 0.5
GROUND_WINDOW_S = 10.0
# The height on the ground: the median over the last (first) this many
# seconds before take-off (after landing), which a pressure altitude's drift
# over a long wait does not reach.
GROUND_HEIGHT_S = 60.0


@dataclass(frozen=True, kw_only=True)
class Stand:
    """Where the aircraft stood: the fix (its index) at the end of the stand
    before take-off or the start of the one after landing, and its altitude
    as the file gives it (the median over the stand's nearest minute)."""
    index: int
    alt: float


@dataclass(frozen=True, kw_only=True)
class Ends:
    take_off: Optional[Stand]
    landing: Optional[Stand]
    first_speed: float      # the first and last windows' ground speed, m/s, for the notes
    last_speed: float
    throughout: bool = False  # on the ground from the first fix to the last


def windows(t_ms: Whole, count: int) -> Whole:
    """For each fix, the first fix at least GROUND_WINDOW_S after it (the
    last fix where none is)."""
    ahead = np.searchsorted(t_ms, t_ms + int(GROUND_WINDOW_S * 1000), side="left")
    return np.minimum(ahead, count - 1)


def steadied(alt: Floats) -> Floats:
    """The heights, each the median of the five fixes around it: a single
    fix's jump, as a receiver settling writes, is no climb."""
    if len(alt) < 5:
        return alt
    padded = np.concatenate((alt[:1].repeat(2), alt, alt[-1:].repeat(2)))
    middle: Floats = np.median(np.lib.stride_tricks.sliding_window_view(padded, 5), axis=1)
    return middle


def grounded(track: Track, zero_on_ground: bool) -> tuple[Mask, Floats, Whole, Whole]:
    """For each window that starts at a fix: on the ground or not, its
    speed; the fixes whose windows count (a whole GROUND_WINDOW_S long,
    or, in a log shorter than that, any); and each window's end, as windows
    gives it. zero_on_ground: an altitude of exactly 0 at both ends of a
    window is the aircraft's own word that it is on the ground (ADS-B
    exports write so), at whatever speed it rolls."""
    t_ms = track.time_ms - track.time_ms[0]
    ahead = windows(t_ms, len(track))
    points = local_frame.earth_centred(track.lat, track.lon, np.zeros(len(track)))
    seconds = np.maximum((t_ms[ahead] - t_ms) / 1000.0, 1e-3)
    speed = np.sqrt(((points[ahead] - points) ** 2).sum(axis=1)) / seconds
    alt = steadied(track.alt)
    climb = np.abs(alt[ahead] - alt) / seconds
    on: Mask = (speed < TAXI_M_S) & (climb < STEADY_M_S)
    if zero_on_ground:
        on |= (track.alt == 0.0) & (track.alt[ahead] == 0.0)
    starts = np.flatnonzero(seconds >= GROUND_WINDOW_S)
    if not len(starts):
        starts = np.flatnonzero(ahead > np.arange(len(track)))
    return on, speed, starts, ahead


def height_over(track: Track, first: int, last: int, from_end: bool) -> float:
    t = track.time_ms[first:last + 1]
    alt = track.alt[first:last + 1]
    near = (t >= t[-1] - GROUND_HEIGHT_S * 1000) if from_end else (t <= t[0] + GROUND_HEIGHT_S * 1000)
    return float(np.median(alt[near]))


def ends(track: Track, zero_on_ground: bool = False) -> Ends:
    on, speed, starts, ahead = grounded(track, zero_on_ground)
    take_off = landing = None
    if len(starts) and on[starts[0]]:
        off = np.flatnonzero(~on[starts])
        last_window = starts[off[0] - 1] if len(off) else starts[-1]
        stop = int(ahead[last_window])
        take_off = Stand(index=stop, alt=height_over(track, 0, stop, from_end=True))
    if len(starts) and on[starts[-1]]:
        off = np.flatnonzero(~on[starts])
        first_window = int(starts[off[-1] + 1]) if len(off) else int(starts[0])
        landing = Stand(index=first_window, alt=height_over(track, first_window, len(track) - 1, from_end=False))
    if zero_on_ground and len(track) >= 2:
        # An export that begins or ends within a window of the roll: two
        # fixes written 0 say the aircraft was on the ground.
        zero = track.alt == 0.0
        if take_off is None and zero[0] and zero[1]:
            stop = int(np.argmin(zero)) - 1 if not zero.all() else len(track) - 1
            take_off = Stand(index=stop, alt=0.0)
        if landing is None and zero[-1] and zero[-2]:
            start = len(track) - int(np.argmin(zero[::-1])) if not zero.all() else 0
            landing = Stand(index=start, alt=0.0)
    first = float(speed[starts[0]]) if len(starts) else 0.0
    last = float(speed[starts[-1]]) if len(starts) else 0.0
    if take_off is not None and landing is not None and landing.index <= take_off.index:
        # Never off the ground: one stand, which is no landing.
        return Ends(take_off=take_off, landing=None, first_speed=first, last_speed=last, throughout=True)
    return Ends(take_off=take_off, landing=landing, first_speed=first, last_speed=last)
