"""Checks that catch a wrong altitude reference or unit: they warn, since the
flight may be right and the ground wrong, and the user knows which."""
from __future__ import annotations

from typing import Optional

import numpy as np

from track_import.model import Floats, Site, Track

# A fix at take-off or landing this far below the terrain is not on it.
BELOW_TERRAIN_M = 30.0
# A site given this far from the terrain's height there is not on it.
SITE_OFF_TERRAIN_M = 30.0
# Without terrain: a site this far from the altitude of the fix at take-off
# or landing nearest to it.
SITE_OFF_FIX_M = 100.0
CAUSES = "feet read as metres, a pressure altitude, or heights above the ellipsoid"


def ends_below_terrain(path: str, track: Track, ground: Floats) -> list[str]:
    """ground: the terrain's height at every fix."""
    found = []
    for i, where in ((0, "first"), (len(track) - 1, "last")):
        below = float(ground[i] - track.alt[i])
        if below > BELOW_TERRAIN_M:
            found.append(f"{path}: the {where} fix (fix {track.number[i]}) lies {below:.0f} m below the terrain "
                         f"({track.alt[i]:.0f} m against {ground[i]:.0f} m); likely causes: {CAUSES}")
    return found


def units_hint(alt: float, wanted: float) -> str:
    feet = alt * 0.3048
    return "; given in feet? (--site-units ft)" if abs(feet - wanted) < abs(alt - wanted) / 3 else ""


def sites_off_terrain(sites: tuple[Site, ...], ground: Floats) -> list[str]:
    found = []
    for site, height in zip(sites, ground):
        if abs(site.alt - height) > SITE_OFF_TERRAIN_M:
            found.append(f"--site {site.name!r}: its altitude {site.alt:g} m lies {site.alt - height:+.0f} m from "
                         f"the terrain's {height:.0f} m there{units_hint(site.alt, float(height))}")
    return found


def sites_off_fixes(sites: tuple[Site, ...], site_places: Floats, places: Floats, track: Track) -> list[str]:
    """For the site nearest the take-off and the one nearest the landing: is
    its altitude near that fix's? site_places and places: h0, h1 rows."""
    found: list[str] = []
    seen: set[int] = set()
    for i, what in ((0, "take-off"), (len(track) - 1, "landing")):
        nearest = int(np.argmin(((site_places - places[i]) ** 2).sum(axis=1)))
        site, alt = sites[nearest], float(track.alt[i])
        if nearest in seen or abs(site.alt - alt) <= SITE_OFF_FIX_M:
            continue
        seen.add(nearest)
        found.append(f"--site {site.name!r}: its altitude {site.alt:g} m lies {site.alt - alt:+.0f} m from the "
                     f"{what} fix's {alt:.0f} m{units_hint(site.alt, alt)}")
    return found


def site_warnings(given: bool, sites: tuple[Site, ...], ground: Optional[Floats], site_places: Floats,
                  places: Floats, track: Track) -> list[str]:
    if not given:
        return []
    if ground is not None:
        return sites_off_terrain(sites, ground)
    return sites_off_fixes(sites, site_places, places, track)
