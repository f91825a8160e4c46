"""The plug-in's frame over FlightGear's world, the same as the importer's:
h0 east and h1 north, in metres, in the plane that touches the WGS84
ellipsoid at the origin (the session's first site); alt in metres above
FlightGear's sea level, which is the WGS84 ellipsoid (FlightGear has no
geoid). So the plug-in's 2100 is 2100 m east or north of the site in that
plane, and its 7500 is 7500 m above the site's elevation.
"""
from __future__ import annotations

import math
from dataclasses import dataclass

import pymap3d  # type: ignore[import]

__all__ = ["Origin", "seen_from", "to_local", "to_geodetic", "view_direction"]

WGS84 = pymap3d.Ellipsoid("wgs84")


@dataclass(frozen=True)
class Origin:
    lat: float  # degrees
    lon: float  # degrees
    alt: float  # metres


def to_local(lat: float, lon: float, alt: float, origin: Origin) -> tuple[float, float, float]:
    """(h0, h1, alt) of a geodetic position; alt is kept, not the plane's up."""
    east, north, _up = pymap3d.geodetic2enu(lat, lon, alt, origin.lat, origin.lon, origin.alt, WGS84)
    return float(east), float(north), alt


def to_geodetic(h0: float, h1: float, alt: float, origin: Origin) -> tuple[float, float, float]:
    """The geodetic position whose to_local is (h0, h1, alt): the point of
    the plane's east and north at altitude alt. The plane's up there is found
    by a few steps, each correcting it by the altitude still missing."""
    up = alt - origin.alt
    for _ in range(4):
        lat, lon, height = pymap3d.enu2geodetic(h0, h1, up, origin.lat, origin.lon, origin.alt, WGS84)
        up += alt - height
    lat, lon, _height = pymap3d.enu2geodetic(h0, h1, up, origin.lat, origin.lon, origin.alt, WGS84)
    return float(lat), float(lon), alt


def view_direction(eye: tuple[float, float, float], pitch: float, heading: float,
                   origin: Origin) -> tuple[float, float]:
    """FlightGear's (heading, pitch) in degrees for the plug-in's angles at
    the eye. The plug-in's heading runs from h0 toward h1 (counter-clockwise
    from east) and its pitch is positive down; FlightGear's heading is true,
    clockwise from north at the eye, and its pitch positive up. A point 1 km
    along the plug-in's direction is carried into geodetic terms and looked
    at from the eye, so the meridians' convergence away from the origin is
    taken into account."""
    reach = 1000.0
    target = (eye[0] + reach * math.cos(pitch) * math.cos(heading),
              eye[1] + reach * math.cos(pitch) * math.sin(heading),
              eye[2] - reach * math.sin(pitch))
    e_lat, e_lon, e_alt = to_geodetic(*eye, origin)
    t_lat, t_lon, t_alt = to_geodetic(*target, origin)
    azimuth, elevation, _range = pymap3d.geodetic2aer(t_lat, t_lon, t_alt, e_lat, e_lon, e_alt, WGS84)
    return float(azimuth), float(elevation)


def seen_from(eye: tuple[float, float, float], point: tuple[float, float, float],
              origin: Origin) -> tuple[float, float, float]:
    """East, north and up of the geodetic `eye` (latitude, longitude,
    altitude) to `point`, given in the frame."""
    lat, lon, alt = to_geodetic(*point, origin)
    east, north, up = pymap3d.geodetic2enu(lat, lon, alt, *eye, WGS84)
    return float(east), float(north), float(up)
