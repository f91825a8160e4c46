"""The sites and the ground of a session, from FlightGear's own data: its
add-on writes the airports around the origin (from FlightGear's airport
database, with each airport's reference point and elevation) and the
terrain's height on a latitude-longitude grid there (Nasal's geodinfo).
Here they become the scenario's sites, in the plug-in's frame, and a
terrain file (docs/terrain-format.md) on the frame's own grid, so that the
host answers the plug-in's ground query at once during its call.
"""
from __future__ import annotations

import math
from dataclasses import dataclass
from pathlib import Path

import numpy
import pymap3d  # type: ignore[import]

from flightgear.world.frame import WGS84, Origin, to_local

__all__ = ["Grid", "Request", "Site", "grid_request", "read_airports", "write_terrain"]

METRES_PER_DEGREE = 111_320.0
LONGEST_NAME = 207  # bytes of a site's name that the host's record holds


@dataclass(frozen=True)
class Site:
    ident: str  # FlightGear's: PHNL
    name: str  # as the plug-in gets it, the ident first: "PHNL Honolulu Intl"
    h0: float
    h1: float
    alt: float
    lat: float
    lon: float


@dataclass(frozen=True)
class Grid:
    """The frame's terrain grid: posts from (-half, -half) every `spacing` m."""
    half: float = 4500.0
    spacing: float = 50.0

    @property
    def posts(self) -> int:
        return int(round(2 * self.half / self.spacing)) + 1


# (south, west, step lat, step lon, rows, columns): a latitude-longitude grid
# in degrees, for the add-on to sample.
Request = tuple[float, float, float, float, int, int]


def grid_request(origin: Origin, grid: Grid) -> Request:
    """The latitude-longitude grid to sample, a little larger than the
    frame's grid: (south, west, step lat, step lon, rows, columns)."""
    reach = grid.half + 2 * grid.spacing
    step_lat = grid.spacing / METRES_PER_DEGREE
    step_lon = step_lat / math.cos(math.radians(origin.lat))
    rows = int(math.ceil(2 * reach / grid.spacing)) + 1
    return (origin.lat - reach / METRES_PER_DEGREE, origin.lon - reach / METRES_PER_DEGREE /
            math.cos(math.radians(origin.lat)), step_lat, step_lon, rows, rows)


def site_name(name: str) -> str:
    """FlightGear's name as a scenario's site name: one line, '#' escaped,
    cut to what the host's record holds."""
    text = " ".join(name.split())
    while len(text.encode()) > LONGEST_NAME:
        text = text[:-1]
    return text.replace("#", "\\#")


def read_airports(path: Path, origin: Origin) -> list[Site]:
    sites = []
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        fields = line.split("\t")
        if len(fields) != 5:
            raise ValueError(f"{path}:{number}: an airport line of {len(fields)} fields, not 5")
        lat, lon, elevation = (float(v) for v in fields[1:4])
        h0, h1, _ = to_local(lat, lon, elevation, origin)
        sites.append(Site(fields[0], site_name(f"{fields[0]} {fields[4]}"), h0, h1, elevation, lat, lon))
    if not sites:
        raise ValueError(f"{path}: FlightGear knows no airport around the origin")
    return sites


def write_terrain(sampled: Path, request: Request, origin: Origin, grid: Grid, out: Path) -> int:
    """Carries the sampled heights onto the frame's grid, bilinearly, and
    writes the terrain file. Where FlightGear had no terrain loaded the
    origin's elevation stands in; returns how many posts took it."""
    south, west, step_lat, step_lon, rows, columns = request
    heights = numpy.loadtxt(sampled, dtype=float, ndmin=2)
    if heights.shape != (rows, columns):
        raise ValueError(f"{sampled}: {heights.shape} heights, not {rows} x {columns}")
    axis = -grid.half + grid.spacing * numpy.arange(grid.posts)
    east, north = numpy.meshgrid(axis, axis)
    lat, lon, _ = pymap3d.enu2geodetic(east, north, 0.0, origin.lat, origin.lon, origin.alt, WGS84)
    y, x = (lat - south) / step_lat, (lon - west) / step_lon
    r, c = numpy.floor(y).astype(int), numpy.floor(x).astype(int)
    fy, fx = y - r, x - c
    post = (heights[r, c] * (1 - fx) * (1 - fy) + heights[r, c + 1] * fx * (1 - fy)
            + heights[r + 1, c] * (1 - fx) * fy + heights[r + 1, c + 1] * fx * fy)
    missing = int(numpy.isnan(post).sum())
    post = numpy.where(numpy.isnan(post), origin.alt, post)
    header = (f"orvane-terrain 1\n# Sampled from FlightGear's scenery with geodinfo(), {grid.spacing:g} m posts.\n"
              f"origin {-grid.half:.4f} {-grid.half:.4f}\nspacing {grid.spacing:g}\n"
              f"size {grid.posts} {grid.posts}\nheights\n")
    out.write_bytes(header.encode() + post.astype("<f4").tobytes())
    return missing
