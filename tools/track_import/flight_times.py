"""The flight's clock and its order in time: which fixes make the flight,
and their times from 0 at the first, in whole milliseconds, so that the
track's times, written with three decimals, rise strictly.

Fixes at the same time: the first is kept, and the others counted. A fix
that goes back in time and a jump no aircraft flies are faults of the
logger: by default they are dropped (the longest run of fixes in time order
is kept, then the longest stretch without a jump) and reported; with
--strict they are refused. A gap in coverage that the aircraft flew through
(an airliner over an ocean, beyond its receivers) is no fault: both sides
are kept, so that the arrival is never lost."""
from __future__ import annotations

import bisect
import dataclasses
import datetime
from typing import Optional

import numpy as np
import numpy.typing as npt

from track_import import local_frame
from track_import.fault import ImportFault
from track_import.model import NO_TIME, Dropped, Floats, Gap, Mask, Track
from track_import.options import When

DAY_MS = 86400 * 1000
# An IGC fix holds only the time of day; gpsbabel starts a new day whenever
# that time falls back, as it does at midnight. A crossing of midnight is a
# fall from late one day to early the next; a fall of less than half a day
# is a fix whose time went back.
IGC_LONGEST_STEP_MS = DAY_MS // 2
# Faster than this between two fixes is a jump: a stale position, not flight;
# and fixes more than LONGEST_BREAK_MS apart are one flight only when the
# aircraft flew on across the break, at FLOWN_ACROSS_M_S or more, and each
# side holds at least STRAY_BLOCK_FIXES: a logger's few stale fixes from an
# earlier session are no side of a gap, nor is yesterday's flight.
FASTEST_M_S = 1000.0
LONGEST_BREAK_MS = 3600 * 1000
FLOWN_ACROSS_M_S = 20.0
STRAY_BLOCK_FIXES = 10
# How far back a fix may look for the one it follows, past stray fixes.
JUMP_LOOKBACK = 32


def clock_text(time_ms: int) -> str:
    time = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=time_ms)
    text = time.strftime("%H:%M:%S")
    if time.microsecond:
        text += f".{time.microsecond // 1000:03d}"
    return text + " UTC"


def iso_text(time_ms: int) -> str:
    """The UTC time as the scenario's clock directive writes it: to the
    millisecond, the fraction only where there is one."""
    time = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=time_ms)
    fraction = f".{time.microsecond // 1000:03d}".rstrip("0") if time.microsecond // 1000 else ""
    # The year in four digits, as the emulator reads it, for a logger's clock that stood at year 1 too.
    return f"{time.year:04d}" + time.strftime("-%m-%dT%H:%M:%S") + fraction + "Z"


def date_text(time_ms: int) -> str:
    return (datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=time_ms)).strftime("%Y-%m-%d %H:%M:%S")


def igc_days(track: Track) -> Track:
    """Takes back the day that gpsbabel added where an IGC fix's time of day
    fell back by less than half a day: that fix went back in time."""
    t = track.time_ms
    fell = (t[1:] - t[:-1]) > IGC_LONGEST_STEP_MS
    fell &= (t[1:] // DAY_MS) > (t[:-1] // DAY_MS)
    if not fell.any():
        return track
    back = np.concatenate((np.zeros(1, np.int64), np.cumsum(fell, dtype=np.int64))) * DAY_MS
    return dataclasses.replace(track, time_ms=t - back)


def check_timed(path: str, track: Track) -> None:
    untimed = np.flatnonzero(track.time_ms == NO_TIME)
    if len(untimed):
        raise ImportFault(f"{path}: fix {track.number[untimed[0]]} has no time")


def resolved(when: When, first_ms: int, after_ms: Optional[int]) -> int:
    if when.instant_ms is not None:
        return when.instant_ms
    assert when.time_of_day_ms is not None
    at = first_ms // DAY_MS * DAY_MS + when.time_of_day_ms
    return at + DAY_MS if after_ms is not None and at < after_ms else at


def window(path: str, track: Track, start: Optional[When], end: Optional[When]) -> tuple[Track, Optional[Dropped]]:
    """The fixes from --from to --to; a time of day is on the first fix's day."""
    if start is None and end is None:
        return track, None
    first = int(track.time_ms[0])
    lo = resolved(start, first, None) if start is not None else None
    hi = resolved(end, first, lo) if end is not None else None
    keep = np.ones(len(track), bool)
    if lo is not None:
        keep &= track.time_ms >= lo
    if hi is not None:
        keep &= track.time_ms <= hi
    if keep.sum() < 2:
        given = " ".join(f"{o} {w.text}" for o, w in (("--from", start), ("--to", end)) if w is not None)
        raise ImportFault(f"{path}: {given}: fewer than two fixes lie within it; the fixes run from "
                          f"{date_text(int(track.time_ms.min()))} to {date_text(int(track.time_ms.max()))} UTC")
    return track.taken(keep), Dropped(cause="outsideWindow", count=int((~keep).sum()),
                                      why="fixes outside --from and --to")


def in_time_order(path: str, track: Track, strict: bool) -> tuple[Track, list[Dropped]]:
    """The fixes that make the flight, each later than the one before."""
    t = track.time_ms
    latest_before = np.maximum.accumulate(t)[:-1]
    back = np.flatnonzero(np.concatenate((np.zeros(1, bool), t[1:] < latest_before)))
    if len(back) and strict:
        i = int(back[0])
        j = int(np.argmax(t[:i]))
        raise ImportFault(f"{path}: fix {track.number[i]} at {clock_text(int(t[i]))} goes back in time: "
                          f"fix {track.number[j]} before it is at {clock_text(int(t[j]))}")
    # The same time as the fix just before: the first of them is kept.
    distinct: Mask = np.concatenate((np.ones(1, bool), t[1:] != t[:-1]))
    kept = np.flatnonzero(distinct)
    if len(back):
        kept = kept[longest_rising(t[distinct])]
    repeated = int((~distinct).sum())
    stepped_back = len(track) - len(kept) - repeated
    dropped = []
    if repeated:
        dropped.append(Dropped(cause="repeatedSecond", count=repeated,
                               why="fixes at the time of the fix before (a repeated second; the first is kept)"))
    if stepped_back:
        dropped.append(Dropped(cause="stepBack", count=stepped_back,
                               why="fixes out of time order (a step back in time)"))
    return track.taken(kept), dropped


def longest_rising(t: npt.NDArray[np.int64]) -> npt.NDArray[np.intp]:
    """The indices of the longest run of strictly rising times, not
    necessarily next to each other; of runs as long, the one of the
    earliest fixes. Found from the end, as the longest falling run."""
    values = (-t[::-1]).tolist()
    tails: list[int] = []
    ends: list[int] = []
    before = [-1] * len(values)
    for i, v in enumerate(values):
        k = bisect.bisect_left(tails, v)
        if k:
            before[i] = ends[k - 1]
        if k == len(tails):
            tails.append(v)
            ends.append(i)
        else:
            tails[k], ends[k] = v, i
    chosen, i = [], ends[-1]
    while i >= 0:
        chosen.append(len(values) - 1 - i)
        i = before[i]
    return np.array(chosen, dtype=np.intp)


def plausible_steps(track: Track, lookback: int) -> Mask:
    """[k, j]: whether fix j follows fix j - k - 1 in one flight: no faster
    than an aircraft flies, and within LONGEST_BREAK_MS or flown across."""
    place = local_frame.earth_centred(track.lat, track.lon, np.nan_to_num(track.alt))
    steps = np.zeros((lookback, len(track)), bool)
    for k in range(lookback):
        gap = k + 1
        metres = np.sqrt(((place[gap:] - place[:-gap]) ** 2).sum(axis=1))
        seconds = (track.time_ms[gap:] - track.time_ms[:-gap]) / 1000.0
        steps[k, gap:] = (metres <= FASTEST_M_S * seconds) & (
            (seconds <= LONGEST_BREAK_MS / 1000) | (metres >= FLOWN_ACROSS_M_S * seconds))
    return steps


def without_stray_blocks(t_ms: npt.NDArray[np.int64], chain: npt.NDArray[np.intp]) -> npt.NDArray[np.intp]:
    """The chain without its stretches of fewer than STRAY_BLOCK_FIXES
    beyond a break of more than LONGEST_BREAK_MS; the longest stays always."""
    breaks = np.flatnonzero(np.diff(t_ms[chain]) > LONGEST_BREAK_MS) + 1
    starts: npt.NDArray[np.intp] = np.concatenate((np.zeros(1, np.intp), breaks, np.full(1, len(chain), np.intp)))
    if len(starts) == 2:
        return chain
    sizes = np.diff(starts)
    keep = (sizes >= STRAY_BLOCK_FIXES) | (np.arange(len(sizes)) == np.argmax(sizes))
    return np.concatenate([chain[a:b] for a, b, k in zip(starts[:-1], starts[1:], keep) if k])


def longest_chain(track: Track) -> npt.NDArray[np.intp]:
    """The indices of the longest chain of plausible steps, each within
    JUMP_LOOKBACK fixes of the one before, without its stray blocks."""
    steps = plausible_steps(track, JUMP_LOOKBACK)
    length = [1] * len(track)
    before = [-1] * len(track)
    for j in range(1, len(track)):
        for k in np.flatnonzero(steps[:, j]).tolist():
            i = j - k - 1
            if length[i] + 1 > length[j]:
                length[j], before[j] = length[i] + 1, i
    chain, j = [], int(np.argmax(length))
    while j >= 0:
        chain.append(j)
        j = before[j]
    return without_stray_blocks(track.time_ms, np.array(chain[::-1], dtype=np.intp))


def without_jumps(path: str, track: Track, strict: bool) -> tuple[Track, list[Dropped]]:
    """The longest chain of fixes that the aircraft could have flown: a
    stray fix is left out, and of two stretches with a jump or a break of
    more than an hour that it did not fly across between them, the longer
    is kept. With strict, the first fix where the kept and the dropped part
    is refused instead."""
    if len(track) < 2 or plausible_steps(track, 1)[0, 1:].all():
        return track, []
    kept = longest_chain(track)
    if len(kept) == len(track):
        return track, []
    taken = np.zeros(len(track), bool)
    taken[kept] = True
    at = int(np.flatnonzero(taken[1:] != taken[:-1])[0]) + 1
    if strict:
        place = local_frame.earth_centred(track.lat[at - 1:at + 1], track.lon[at - 1:at + 1],
                                          np.nan_to_num(track.alt[at - 1:at + 1]))
        metres = float(np.sqrt(((place[1] - place[0]) ** 2).sum()))
        seconds = int(track.time_ms[at] - track.time_ms[at - 1]) / 1000.0
        raise ImportFault(f"{path}: fix {track.number[at]} at {clock_text(int(track.time_ms[at]))} lies {metres:.0f} m "
                          f"from fix {track.number[at - 1]}, {seconds:g} s before it: a jump faster than "
                          f"{FASTEST_M_S:g} m/s or a break of more than an hour")
    why = (f"fixes that jump (faster than {FASTEST_M_S:g} m/s) or lie beyond a break of more than an hour, as a "
           f"stale or stray position does; the first at fix {track.number[at]}")
    return track.taken(kept), [Dropped(cause="jump", count=len(track) - len(kept), why=why)]


def gaps(t_ms: npt.NDArray[np.int64], numbers: npt.NDArray[np.int64], max_gap_s: float) -> tuple[Gap, ...]:
    """Each step between kept fixes longer than max_gap_s."""
    return tuple(Gap(after_fix=int(numbers[i]), before_fix=int(numbers[i + 1]), t=int(t_ms[i]) / 1000,
                     seconds=int(t_ms[i + 1] - t_ms[i]) / 1000)
                 for i in np.flatnonzero(t_ms[1:] - t_ms[:-1] > max_gap_s * 1000))


def gap_text(gap: Gap) -> str:
    return (f"a gap of {gap.seconds:g} s between fix {gap.after_fix} (t = {gap.t:g} s) and fix {gap.before_fix}; "
            "the emulator flies straight across it")


def fill_altitudes(path: str, t_ms: npt.NDArray[np.int64], alt: Floats) -> tuple[Floats, int]:
    """The altitudes, where a fix has none taken from its neighbours: linear
    in time between the nearest fixes that have one, the nearest one's at
    the ends. Returns them and how many were filled."""
    known = ~np.isnan(alt)
    if not known.any():
        raise ImportFault(f"{path}: no fix gives an altitude")
    filled = int((~known).sum())
    if not filled:
        return alt, 0
    between = np.interp(t_ms.astype(np.float64), t_ms[known].astype(np.float64), alt[known])
    return np.where(known, alt, between), filled
