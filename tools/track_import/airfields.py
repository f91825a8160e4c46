"""The world's airfields, from an apt.dat file (the airport database of
X-Plane and FlightGear): Debian's flightgear-data-base installs one, read
where it lies, gzipped. Each airfield, heliport and seaplane base gives its
field elevation (feet), its ident and name, its runway ends or helipads,
and often a tower viewpoint. Closed fields ("[X]" before the name) are left
out. The whole world's file is read a piece at a time, so its 106 MB of
text never stand in memory at once, and what the importer uses of it is
kept in the user's cache folder (airfields_cache), so that later imports
load that in a few milliseconds; the fields are read once a process."""
from __future__ import annotations

import dataclasses
import gzip
import os
import re
import zlib
from collections.abc import Iterator
from dataclasses import dataclass
from typing import Optional

import numpy as np

from track_import import airfields_cache, local_frame
from track_import.fault import ImportFault
from track_import.model import FOOT_M, Floats, Mask, Site, Track, Whole

DATABASE = "/usr/share/games/flightgear/Airports/apt.dat.gz"
# Every field within this of some fix (on the ground, horizontally) is a site.
NEAR_FLIGHT_M = 10000.0
# The aircraft stands on a field when it is this near one of its runways,
# helipads or its reference point.
ON_FIELD_M = 1000.0
# The host keeps a site's name in 207 bytes and a terminator.
LONGEST_NAME = 207

# The rows read: a field's head (1 airport, 16 seaplane base, 17 heliport),
# a tower viewpoint (14), runways on land (100) and water (101), helipads
# (102), and the newer files' reference point (1302 datum_lat / datum_lon).
ROWS = re.compile(rb"^(1|16|17|14|100|101|102|1302)[ \t]+([^\r\n]*)", re.MULTILINE)
# The decompressed text read at once while the database is parsed.
PIECE_BYTES = 1 << 20
# apt.dat marks a heliport's or seaplane base's name with these, before or
# after it or both ("[H] Silverstone [H]"); the row's code already says
# the kind, and a pilot reads the place by its name alone.
KIND_MARKS = (b"[H]", b"[S]")
# Where a runway row gives its two ends' latitude and longitude.
ENDS_AT = {b"100": (8, 17), b"101": (3, 6)}


@dataclass(frozen=True, kw_only=True)
class Airfields:
    """Fields one an entry: where the camera stands (the tower viewpoint,
    else the reference point), the field elevation in metres, the site's
    name; and every runway as a segment (lat, lon of both ends) with its
    field's index. A helipad or reference point is a segment of no length."""
    lat: Floats
    lon: Floats
    elevation: Floats
    names: tuple[str, ...]
    tower: Mask
    segment_field: Whole
    segments: Floats        # one row a segment: lat0, lon0, lat1, lon1
    source: str


def site_name(name: str, ident: str) -> str:
    """"Name (IDENT)", within the host's bytes, as one scenario line holds it."""
    text = " ".join("".join("?" if ord(c) < 32 or c in "#\x7f" else c for c in f"{name} ({ident})").split())
    if len(text.encode("utf-8")) <= LONGEST_NAME:
        return text
    tail = f" ({ident})"
    room = LONGEST_NAME - len(tail.encode("utf-8"))
    return name.encode("utf-8")[:room].decode("utf-8", errors="ignore").rstrip() + tail


def text_of(raw: bytes) -> str:
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def pieces(path: str) -> Iterator[tuple[bytes, int]]:
    """The file's text, plain or gzipped, in pieces of whole lines, each
    with the number of lines before it."""
    with open(path, "rb") as raw:
        gzipped = raw.read(2) == b"\x1f\x8b"
    with (gzip.open(path, "rb") if gzipped else open(path, "rb")) as f:
        carried, lines = b"", 0
        while True:
            block = f.read(PIECE_BYTES)
            text = carried + block
            cut = text.rfind(b"\n") + 1 if block else len(text)
            piece, carried = text[:cut], text[cut:]
            if piece:
                yield piece, lines
                lines += piece.count(b"\n")
            if not block:
                return


def parse(path: str) -> Airfields:
    lat: list[float] = []
    lon: list[float] = []
    elevation: list[float] = []
    names: list[str] = []
    tower: list[bool] = []
    seg_field: list[int] = []
    segments: list[tuple[float, float, float, float]] = []
    # The field being read: its head, tower, reference point and runways.
    head: Optional[tuple[float, str]] = None
    viewpoint: Optional[tuple[float, float]] = None
    datum: list[Optional[float]] = [None, None]
    own: list[tuple[float, float, float, float]] = []

    def close() -> None:
        if head is None:
            return
        if datum[0] is not None and datum[1] is not None:
            reference = (datum[0], datum[1])
        elif own:
            ends = np.array(own).reshape(-1, 2)
            reference = (float(ends[:, 0].mean()), float(ends[:, 1].mean()))
        else:
            return
        stand = viewpoint or reference
        lat.append(stand[0])
        lon.append(stand[1])
        elevation.append(head[0])
        names.append(head[1])
        tower.append(viewpoint is not None)
        for segment in own or [(reference[0], reference[1], reference[0], reference[1])]:
            seg_field.append(len(names) - 1)
            segments.append(segment)

    for data, lines_before in pieces(path):
        for found in ROWS.finditer(data):
            row, fields = found[1], found[2].split()
            try:
                if row in (b"1", b"16", b"17"):
                    close()
                    head, viewpoint, datum, own = None, None, [None, None], []
                    if len(fields) >= 5 and fields[4] != b"[X]":
                        words = [word for word in fields[4:] if word not in KIND_MARKS]
                        head = (float(fields[0]) * FOOT_M, site_name(text_of(b" ".join(words)), text_of(fields[3])))
                elif head is None:
                    continue
                elif row == b"14":
                    viewpoint = viewpoint or (float(fields[0]), float(fields[1]))
                elif row in ENDS_AT:
                    a, b = ENDS_AT[row]
                    own.append((float(fields[a]), float(fields[a + 1]), float(fields[b]), float(fields[b + 1])))
                elif row == b"102":
                    own.append((float(fields[1]), float(fields[2]), float(fields[1]), float(fields[2])))
                elif row == b"1302" and len(fields) == 2 and fields[0] in (b"datum_lat", b"datum_lon"):
                    datum[fields[0] == b"datum_lon"] = float(fields[1])
            except (ValueError, IndexError):
                line = lines_before + data.count(b"\n", 0, found.start()) + 1
                raise ImportFault(f"{path}: line {line}: {found[0].decode('latin-1').strip()!r}: "
                                  "not an apt.dat row of that kind") from None
    close()
    if not lat:
        raise ImportFault(f"{path}: no airfields in it (not an apt.dat file?)")
    return Airfields(lat=np.array(lat), lon=np.array(lon), elevation=np.array(elevation), names=tuple(names),
                     tower=np.array(tower, bool), segment_field=np.array(seg_field, np.int64),
                     segments=np.array(segments, np.float64).reshape(-1, 4), source=path)


# The arrays the cache keeps; the names as one text, a line each (a site's
# name holds no control character).
KEPT = ("lat", "lon", "elevation", "tower", "segment_field", "segments", "names")


def kept_arrays(fields: Airfields) -> airfields_cache.Arrays:
    return {"lat": fields.lat, "lon": fields.lon, "elevation": fields.elevation, "tower": fields.tower,
            "segment_field": fields.segment_field, "segments": fields.segments,
            "names": np.frombuffer("\n".join(fields.names).encode("utf-8"), np.uint8)}


def from_kept(arrays: airfields_cache.Arrays, path: str) -> Optional[Airfields]:
    """The fields the cache kept, or None where its arrays do not make
    them (of other types, or lengths that disagree)."""
    try:
        names = tuple(bytes(arrays["names"].astype(np.uint8, casting="no", copy=False)).decode("utf-8").split("\n"))
        fields = Airfields(lat=arrays["lat"].astype(np.float64, casting="no", copy=False),
                           lon=arrays["lon"].astype(np.float64, casting="no", copy=False),
                           elevation=arrays["elevation"].astype(np.float64, casting="no", copy=False), names=names,
                           tower=arrays["tower"].astype(np.bool_, casting="no", copy=False),
                           segment_field=arrays["segment_field"].astype(np.int64, casting="no", copy=False),
                           segments=arrays["segments"].astype(np.float64, casting="no", copy=False), source=path)
    except (TypeError, ValueError, UnicodeDecodeError):
        return None
    count = len(fields.names)
    if not (fields.lat.shape == fields.lon.shape == fields.elevation.shape == fields.tower.shape == (count,) and
            fields.segments.ndim == 2 and fields.segments.shape[1] == 4 and
            fields.segment_field.shape == (len(fields.segments),) and
            ((fields.segment_field >= 0) & (fields.segment_field < count)).all()):
        return None
    return fields


READ: dict[str, Airfields] = {}


def read(path: str) -> Airfields:
    """The database's fields: from the cache where it holds this state of
    the file, else parsed from the file and cached."""
    try:
        key = airfields_cache.key_of(path)
        if key not in READ:
            arrays = airfields_cache.load(path, key, KEPT)
            fields = from_kept(arrays, path) if arrays is not None else None
            if fields is None:
                fields = parse(path)
                airfields_cache.store(path, key, kept_arrays(fields))
            READ[key] = fields
        return dataclasses.replace(READ[key], source=path)
    except (OSError, EOFError, zlib.error, gzip.BadGzipFile) as e:
        raise ImportFault(f"{path}: cannot read it: {getattr(e, 'strerror', None) or e}") from None


def installed() -> bool:
    return os.path.isfile(DATABASE)


def ground_points(lat: Floats, lon: Floats) -> Floats:
    return local_frame.earth_centred(lat, lon, np.zeros(len(lat)))


def distances_to_track(points: Floats, track_points: Floats) -> Floats:
    """Each point's straight-line distance to the nearest track point."""
    best = np.full(len(points), np.inf)
    for start in range(0, len(track_points), 2048):
        chunk = track_points[start:start + 2048]
        d = np.sqrt(((points[:, None, :] - chunk[None, :, :]) ** 2).sum(axis=2)).min(axis=1)
        best = np.minimum(best, d)
    return best


def thinned(track: Track, step_m: float) -> Floats:
    """Earth-centred points of the track on the ground, one each step_m or
    so: enough to measure distances to it within step_m / 2."""
    points = ground_points(track.lat, track.lon)
    along = np.concatenate(([0.0], np.cumsum(np.sqrt((np.diff(points, axis=0) ** 2).sum(axis=1)))))
    steps = np.floor(along / step_m)
    kept = np.flatnonzero(np.concatenate(([True], steps[1:] != steps[:-1])))
    picked: Floats = points[np.union1d(kept, [len(points) - 1])]
    return picked


def near_track(fields: Airfields, track: Track, within_m: float) -> tuple[Whole, Floats]:
    """The fields within within_m of the track, in the order the flight
    first comes within within_m of each, and their least distances to it."""
    margin = within_m / 111000.0 + 0.1
    lon_margin = margin / max(np.cos(np.radians(np.abs(track.lat).max())), 0.01)
    box = ((fields.lat >= track.lat.min() - margin) & (fields.lat <= track.lat.max() + margin) &
           (((fields.lon - track.lon.min() + lon_margin) % 360.0) <= (track.lon.max() - track.lon.min()) +
            2 * lon_margin))
    candidates = np.flatnonzero(box)
    points = ground_points(fields.lat[candidates], fields.lon[candidates])
    path = thinned(track, min(within_m / 10, 500.0))
    near = np.full(len(candidates), np.inf)
    first_near = np.full(len(candidates), len(path), np.int64)
    first_distance = np.zeros(len(candidates))
    for start in range(0, len(path), 1024):
        d = np.sqrt(((points[:, None, :] - path[None, start:start + 1024, :]) ** 2).sum(axis=2))
        within = d <= within_m
        newly = (first_near == len(path)) & within.any(axis=1)
        at = np.argmax(within, axis=1)
        first_near[newly] = start + at[newly]
        first_distance[newly] = d[np.arange(len(d)), at][newly]
        near = np.minimum(near, d.min(axis=1))
    kept = np.flatnonzero(first_near < len(path))
    # Of fields the flight comes near at one point (its start), the nearest first.
    order = kept[np.lexsort((candidates[kept], first_distance[kept], first_near[kept]))]
    return candidates[order], near[order]


def nearest(fields: Airfields, lat: float, lon: float) -> tuple[int, float]:
    """The field nearest the point, by its sites' place, and its distance."""
    d = distances_to_track(ground_points(fields.lat, fields.lon), ground_points(np.array([lat]), np.array([lon])))
    i = int(np.argmin(d))
    return i, float(d[i])


def field_under(fields: Airfields, lat: float, lon: float) -> Optional[int]:
    """The field whose runways, helipads or reference point lie within
    ON_FIELD_M of the point: the one the aircraft stands on; None for none."""
    near = np.flatnonzero((np.abs(fields.segments[:, 0] - lat) < 0.1) &
                          (np.abs(((fields.segments[:, 1] - lon + 180.0) % 360.0) - 180.0) <
                           0.1 / max(np.cos(np.radians(lat)), 0.01)))
    if not len(near):
        return None
    # In the tangent plane at the point, metres east and north.
    a_e, a_n = local_frame.east_north(fields.segments[near, 0], fields.segments[near, 1], np.zeros(len(near)),
                                      (lat, lon, 0.0))
    b_e, b_n = local_frame.east_north(fields.segments[near, 2], fields.segments[near, 3], np.zeros(len(near)),
                                      (lat, lon, 0.0))
    d_e, d_n = b_e - a_e, b_n - a_n
    length2 = d_e ** 2 + d_n ** 2
    share = np.clip(np.where(length2 > 0, -(a_e * d_e + a_n * d_n) / np.where(length2 > 0, length2, 1.0), 0.0),
                    0.0, 1.0)
    distance = np.hypot(a_e + share * d_e, a_n + share * d_n)
    best = int(np.argmin(distance))
    return int(fields.segment_field[near[best]]) if distance[best] <= ON_FIELD_M else None


def site_of(fields: Airfields, i: int) -> Site:
    return Site(lat=float(fields.lat[i]), lon=float(fields.lon[i]), alt=float(fields.elevation[i]),
                name=fields.names[i], airfield=True)


def database_name(fields: Airfields) -> str:
    return "FlightGear's apt.dat" if fields.source == DATABASE else fields.source


def source_text(fields: Airfields, count: int, ends: tuple[str, ...]) -> str:
    """Where a flight's sites came from: `count` airfields near it and the
    `ends` (take-off, landing) where it stood beside none, which are no
    airfield and so are not counted as one."""
    near = f"{database_name(fields)} within {NEAR_FLIGHT_M / 1000:g} km of the flight"
    stood = " and ".join(ends)
    if not count:
        return f"{stood}, with no airfield of {near}"
    found = f"{count} airfield{'' if count == 1 else 's'} of {near}"
    return f"{found}, and {stood}" if ends else found
