"""The scenario's frame: the tangent plane of WGS84 at the origin, h0 east
and h1 north in metres. The altitude stays the file's own: over 20 km the
plane's "up" falls about 31 m below it, from the Earth's curvature, and the
emulator's ground is flat. Every call here takes whole arrays at once."""
from __future__ import annotations

from typing import Any, cast

import numpy as np
import numpy.typing as npt
import pymap3d  # type: ignore[import]

from track_import.model import Floats

WGS84 = pymap3d.Ellipsoid("wgs84")


def as_floats(values: Any) -> Floats:
    return cast(Floats, np.asarray(values, dtype=np.float64))


def east_north(lat: npt.ArrayLike, lon: npt.ArrayLike, alt: npt.ArrayLike,
               origin: tuple[float, float, float]) -> tuple[Floats, Floats]:
    """East and north of each point from the origin (latitude, longitude,
    altitude)."""
    east, north, _up = pymap3d.geodetic2enu(as_floats(lat), as_floats(lon), as_floats(alt), *origin, WGS84)
    return as_floats(east), as_floats(north)


def geodetic(east: Floats, north: Floats, up: Floats,
             origin: tuple[float, float, float]) -> tuple[Floats, Floats, Floats]:
    """Latitude, longitude and height of points given in the frame, "up"
    from the origin: the inverse of east_north."""
    lat, lon, height = pymap3d.enu2geodetic(east, north, up, *origin, WGS84)
    return as_floats(lat), as_floats(lon), as_floats(height)


def earth_centred(lat: npt.ArrayLike, lon: npt.ArrayLike, alt: npt.ArrayLike) -> Floats:
    """Earth-centred x, y, z of each point, one row a point."""
    x, y, z = pymap3d.geodetic2ecef(as_floats(lat), as_floats(lon), as_floats(alt), WGS84)
    return as_floats(np.column_stack((x, y, z)))


def nearest_distance(point: Floats, others: Floats) -> float:
    """The straight-line distance in metres from one earth-centred point to
    the nearest of the others. Unlike distances in the tangent plane it holds
    at any range: a point beyond the horizon never looks near."""
    return float(np.sqrt(((others - point) ** 2).sum(axis=1)).min())
