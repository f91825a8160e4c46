"""What a KML file says about its altitudes and times, read before gpsbabel
reads its points: the altitude mode, and whether its points have times of
their own or only the span of a TimeSpan (which gpsbabel spreads evenly).

Only the modes of placemarks with times count where there are such: an
export such as Flightradar24's gives its timed route points `absolute` and
draws the untimed trail beside them `clampToGround`, and the trail is no
part of the flight. GpsDump's competition KML gives its times in its own
`FsInfo` element (`time_of_first_point` and `SecondsFromTimeOfFirstPoint`,
one a coordinate of the track's LineString), which gpsbabel does not read:
that track is read here."""
from __future__ import annotations

import datetime
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass
from typing import Optional

import numpy as np

from track_import.fault import ImportFault
from track_import.model import EPOCH, Track

MODES = {"absolute": "absolute", "relativeToGround": "relativeToGround", "clampToGround": "clampToGround"}


@dataclass(frozen=True, kw_only=True)
class KmlFacts:
    altitude_mode: str     # absolute, relativeToGround or clampToGround
    mode_given: bool
    times_spread: bool     # a TimeSpan, and no point has a time of its own
    fs_track: Optional[Track] = None  # GpsDump's track, timed by its FsInfo


def tag_of(element: ElementTree.Element) -> str:
    return element.tag.rsplit("}", 1)[-1]


def fs_track(path: str, placemark: ElementTree.Element) -> Optional[Track]:
    """The placemark's track when its times are GpsDump's FsInfo, or None."""
    # GpsDump's other placemarks (its scored distances) carry an FsInfo too, without times.
    info = next((e for e in placemark.iter() if tag_of(e) == "FsInfo" and "time_of_first_point" in e.attrib), None)
    if info is None:
        return None
    seconds = next((e.text or "" for e in info.iter() if tag_of(e) == "SecondsFromTimeOfFirstPoint"), "").split()
    coordinates = next((e.text or "" for e in placemark.iter() if tag_of(e) == "coordinates"), "").split()
    first = info.get("time_of_first_point", "")
    try:
        start = datetime.datetime.fromisoformat(first.replace("Z", "+00:00"))
        if start.tzinfo is None:
            start = start.replace(tzinfo=datetime.timezone.utc)
        offsets = np.array([int(s) for s in seconds], np.int64)
        points = np.array([[float(v) for v in c.split(",")[:3]] for c in coordinates], np.float64)
    except ValueError:
        raise ImportFault(f"{path}: GpsDump's FsInfo (time_of_first_point {first!r}) or its track cannot be read "
                          "as times and coordinates") from None
    if len(offsets) != len(points) or points.ndim != 2 or points.shape[1] != 3:
        raise ImportFault(f"{path}: GpsDump's FsInfo gives {len(offsets)} times for {len(coordinates)} points of "
                          "its track, each of which needs a time and lon,lat,alt")
    start_ms = (start - EPOCH.replace(tzinfo=datetime.timezone.utc)) // datetime.timedelta(milliseconds=1)
    return Track(number=np.arange(1, len(points) + 1, dtype=np.int64), time_ms=start_ms + offsets * 1000,
                 lat=points[:, 1].copy(), lon=points[:, 0].copy(), alt=points[:, 2].copy())


def facts(path: str) -> KmlFacts:
    timed_modes: set[str] = set()
    untimed_modes: set[str] = set()
    own_times = span = False
    track: Optional[Track] = None
    try:
        for _, element in ElementTree.iterparse(path):
            tag = tag_of(element)
            if tag in ("when", "TimeStamp"):
                own_times = True
            elif tag == "TimeSpan":
                span = True
            elif tag == "Placemark":
                modes = {(e.text or "").strip() for e in element.iter() if tag_of(e) == "altitudeMode"}
                found = fs_track(path, element)
                track = track if found is None else found
                timed = found is not None or any(tag_of(e) in ("when", "TimeStamp") for e in element.iter())
                (timed_modes if timed else untimed_modes).update(modes)
                element.clear()
    except (ElementTree.ParseError, OSError):
        return KmlFacts(altitude_mode="absolute", mode_given=False, times_spread=False)
    modes = timed_modes or untimed_modes
    if len(modes) > 1:
        raise ImportFault(f"{path}: the file mixes altitude modes ({', '.join(sorted(modes))}); "
                          "the importer takes one for the whole flight")
    if modes and next(iter(modes)) not in MODES:
        raise ImportFault(f"{path}: altitudeMode {next(iter(modes))!r}: the importer takes absolute, "
                          "relativeToGround or clampToGround")
    mode = next(iter(modes)) if modes else "absolute"
    return KmlFacts(altitude_mode=mode, mode_given=bool(modes), times_spread=span and not own_times, fs_track=track)
