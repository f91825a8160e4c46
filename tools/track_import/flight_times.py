"""The flight's clock: seconds from the first fix, in whole milliseconds, so
that the track's times, written with three decimals, rise strictly."""
import datetime

from track_import.fault import ImportFault

# An IGC fix holds only the time of day; gpsbabel starts a new day whenever
# that time falls back, as it does at midnight. A crossing of midnight is a
# short step from late one day to early the next; a step of more than half a
# day into the next is a fix whose time went back.
IGC_LONGEST_STEP_MS = 12 * 3600 * 1000

UTC = datetime.timezone.utc


def utc(time):
    return time.replace(tzinfo=UTC) if time.tzinfo is None else time.astimezone(UTC)


def milliseconds(step):
    return (step.days * 86400 * 1000000 + step.seconds * 1000000 + step.microseconds + 500) // 1000


def clock_text(time):
    text = time.strftime("%H:%M:%S")
    if time.microsecond:
        text += f".{time.microsecond // 1000:03d}"
    return text + " UTC"


def timed_fixes(path, fixes, igc):
    """[(t_ms, fix)]: time 0 at the first fix; of fixes at the same time,
    only the first is kept. A fix that goes back in time is bad input."""
    start = utc(fixes[0].time)
    kept = [(0, fixes[0])]
    for fix in fixes[1:]:
        t = milliseconds(utc(fix.time) - start)
        last_t, last = kept[-1]
        next_day = utc(fix.time).date() != utc(last.time).date()
        backwards = t < last_t or (igc and next_day and t - last_t > IGC_LONGEST_STEP_MS)
        if backwards:
            raise ImportFault(f"{path}: fix {fix.number} at {clock_text(utc(fix.time))} goes back in time: "
                              f"fix {last.number} before it is at {clock_text(utc(last.time))}")
        if t > last_t:
            kept.append((t, fix))
    return kept


def gaps(timed, max_gap_s):
    """A line for each step between kept fixes longer than max_gap_s."""
    found = []
    for (t0, a), (t1, b) in zip(timed, timed[1:]):
        if t1 - t0 > max_gap_s * 1000:
            found.append(f"a gap of {(t1 - t0) / 1000:g} s between fix {a.number} (t = {t0 / 1000:g} s) and "
                         f"fix {b.number}; the emulator flies straight across it")
    return found


def fill_altitudes(path, timed):
    """Fixes without an altitude take it from their neighbours: linear in
    time between the nearest fixes that have one, the nearest one's at the
    ends. Returns how many were filled."""
    known = [i for i, (_, fix) in enumerate(timed) if fix.alt is not None]
    if not known:
        raise ImportFault(f"{path}: no fix gives an altitude")
    filled = 0
    for before, after in zip([None] + known, known + [None]):
        lo = 0 if before is None else before + 1
        hi = len(timed) if after is None else after
        for i in range(lo, hi):
            t, fix = timed[i]
            if before is None or after is None:
                fix.alt = timed[after if before is None else before][1].alt
            else:
                (ta, a), (tb, b) = timed[before], timed[after]
                fix.alt = a.alt + (b.alt - a.alt) * (t - ta) / (tb - ta)
            filled += 1
    return filled
