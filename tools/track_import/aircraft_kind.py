"""What flew, for the replay page's model: the kind given by --aircraft, or
the one the log's header or its logger says. A logger's header names the
glider type and the competition class (IGC's HFGTY and HFCCL records); a
drone's logger writes a format of its own (DJI's SRT subtitles, an AirData
export). A flight that says nothing gets no aircraft line, and the page
draws its default, a light aircraft."""
from __future__ import annotations

import re

__all__ = ["KINDS", "aircraft_of"]

# The kinds the host emulator's `aircraft` line takes.
KINDS = ("light", "sailplane", "paraglider", "hangglider", "airliner", "helicopter", "drone")

# A drone's loggers, by the format read.
DRONE_FORMATS = {"dji-srt": "a DJI drone's SRT log", "airdata-csv": "an AirData drone log"}

GLIDER_TYPE = re.compile(r"^HFGTY(?:GLIDERTYPE)?:?(.*)$", re.MULTILINE)
COMPETITION_CLASS = re.compile(r"^HFCCL(?:COMPETITIONCLASS)?:?(.*)$", re.MULTILINE)
# Words of a paraglider's or a hang glider's type or class; any other glider
# in an IGC header is a sailplane, whose loggers the format was made for.
PARAGLIDER = re.compile(r"paraglid|\bpg\b|\ben[- ]?[abcd]\b|\bccc\b|fai[- ]?3\b|\b(ozone|gin|advance|nova|niviuk|"
                        r"skywalk|phi|supair|swing|dudek|u-turn|bgd|mac ?para)\b", re.IGNORECASE)
HANG_GLIDER = re.compile(r"hang ?glid|\bhg\b|rigid|fai[- ]?[15]\b|\b(moyes|wills ?wing|aeros|airborne|"
                         r"north ?wing)\b", re.IGNORECASE)


def igc_kind(header: str) -> tuple[str, str]:
    """The kind an IGC file's header names, and how it says so; ("", "")
    for a header that names no glider."""
    said = [(what, m.group(1).strip()) for what, pattern in (("glider type", GLIDER_TYPE),
                                                             ("competition class", COMPETITION_CLASS))
            for m in [pattern.search(header)] if m and m.group(1).strip()]
    if not said:
        return "", ""
    words = " ".join(value for _, value in said)
    kind = "paraglider" if PARAGLIDER.search(words) else "hangglider" if HANG_GLIDER.search(words) else "sailplane"
    return kind, "from the IGC header: " + ", ".join(f"{what} {value}" for what, value in said)


def aircraft_of(given: str | None, fmt: str, head: bytes) -> tuple[str, str]:
    """The kind and the words that say where it came from: --aircraft
    first, then the drone's logger, then an IGC file's header (`head`, the
    file's first bytes); ("", "") where nothing says."""
    if given is not None:
        return given, "from --aircraft"
    if fmt in DRONE_FORMATS:
        return "drone", f"from the log's format: {DRONE_FORMATS[fmt]}"
    if fmt == "igc":
        return igc_kind(head.decode("latin-1"))
    return "", ""
