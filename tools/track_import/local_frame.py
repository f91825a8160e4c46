"""The scenario's frame: the tangent plane of WGS84 at the origin, h0 east
and h1 north in metres. The altitude stays the file's own: over 20 km the
plane's "up" falls about 31 m below it, from the Earth's curvature, and the
emulator's ground is flat."""
import math

import pymap3d

WGS84 = pymap3d.Ellipsoid("wgs84")


class Origin:
    def __init__(self, lat, lon, alt):
        self.lat, self.lon, self.alt = lat, lon, alt


def east_north(lat, lon, alt, origin):
    east, north, _up = pymap3d.geodetic2enu(lat, lon, alt, origin.lat, origin.lon, origin.alt, WGS84)
    return east, north


def earth_centred(lat, lon, alt):
    return pymap3d.geodetic2ecef(lat, lon, alt, WGS84)


def nearest_distance(point, others):
    """The straight-line distance in metres from one earth-centred point to
    the nearest of the others. Unlike distances in the tangent plane it holds
    at any range: a point beyond the horizon never looks near."""
    return min(math.dist(point, other) for other in others)
