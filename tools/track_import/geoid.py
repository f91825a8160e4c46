"""Heights above the WGS84 ellipsoid made heights above mean sea level: less
the EGM96 geoid's height there, which PROJ (through pyproj) reads from the
geoid grid in Debian's proj-data."""
from __future__ import annotations

import numpy as np

from track_import.fault import ImportFault
from track_import.model import Floats

ELLIPSOID = "EPSG:4979"          # WGS84 latitude, longitude and ellipsoidal height
SEA_LEVEL = "EPSG:4326+5773"     # WGS84 latitude and longitude, EGM96 height


def geoid_heights(lat: Floats, lon: Floats) -> Floats:
    """The EGM96 geoid's height above the ellipsoid at each point, in metres."""
    import pyproj  # only flights that need it pay for loading PROJ
    group = pyproj.transformer.TransformerGroup(ELLIPSOID, SEA_LEVEL, always_xy=True, allow_ballpark=False)
    if not group.transformers or not group.best_available:
        raise ImportFault("the EGM96 geoid grid is not installed (Debian's proj-data; scripts/setup installs it)")
    _, _, sea = group.transformers[0].transform(lon, lat, np.zeros(len(lat)))
    heights: Floats = -np.asarray(sea, dtype=np.float64)
    if not np.isfinite(heights).all():
        raise ImportFault("the EGM96 geoid grid gives no height for some fixes (is proj-data complete?)")
    return heights
