"""What a KML file says about its altitudes and times, read before gpsbabel
reads its points: the altitude mode, and whether its points have times of
their own or only the span of a TimeSpan (which gpsbabel spreads evenly)."""
from __future__ import annotations

import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass

from track_import.fault import ImportFault

MODES = {"absolute": "absolute", "relativeToGround": "relativeToGround", "clampToGround": "clampToGround"}


@dataclass(frozen=True, kw_only=True)
class KmlFacts:
    altitude_mode: str     # absolute, relativeToGround or clampToGround
    mode_given: bool
    times_spread: bool     # a TimeSpan, and no point has a time of its own


def facts(path: str) -> KmlFacts:
    modes: set[str] = set()
    own_times = span = False
    try:
        for _, element in ElementTree.iterparse(path):
            tag = element.tag.rsplit("}", 1)[-1]
            if tag == "altitudeMode":
                modes.add((element.text or "").strip())
            elif tag in ("when", "TimeStamp"):
                own_times = True
            elif tag == "TimeSpan":
                span = True
            element.clear()
    except (ElementTree.ParseError, OSError):
        return KmlFacts(altitude_mode="absolute", mode_given=False, times_spread=False)   # gpsbabel says what is wrong
    if len(modes) > 1:
        raise ImportFault(f"{path}: the file mixes altitude modes ({', '.join(sorted(modes))}); "
                          "the importer takes one for the whole flight")
    if modes and next(iter(modes)) not in MODES:
        raise ImportFault(f"{path}: altitudeMode {next(iter(modes))!r}: the importer takes absolute, "
                          "relativeToGround or clampToGround")
    mode = next(iter(modes)) if modes else "absolute"
    return KmlFacts(altitude_mode=mode, mode_given=bool(modes), times_spread=span and not own_times)
