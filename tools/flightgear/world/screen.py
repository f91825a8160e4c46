"""Where a point falls in Orvane View's picture, and how large the
aircraft looks there: for the marker that the bridge draws round an
aircraft too small to find, as the replay page does.

The picture is FlightGear's: the view looks along FlightGear's heading
(true, clockwise from north) and pitch (positive up), level, with its
horizontal field of view across the window's width; the point is given
east, north and up of the eye. Taking the view as FlightGear was handed
it keeps the marker on the aircraft even looking straight down, where the
picture's "up" is whatever heading FlightGear was given."""
from __future__ import annotations

import math
from dataclasses import dataclass

__all__ = ["FIELD_OF_VIEW", "MARKED_BELOW", "SPAN", "Place", "place_on_screen"]

FIELD_OF_VIEW = 55.0  # degrees across the window: the add-on's Orvane View
SPAN = 11.0  # metres: a light aircraft's wingspan (the Cessna 172's), for its size on screen
MARKED_BELOW = 12.0  # pixels: an aircraft smaller than this gets the marker

Vector = tuple[float, float, float]


@dataclass(frozen=True)
class Place:
    x: float  # pixels from the left
    y: float  # pixels from the top
    size: float  # SPAN's pixels at that distance


def dot(a: Vector, b: Vector) -> float:
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def place_on_screen(point: Vector, heading_deg: float, pitch_deg: float, width: int, height: int) -> Place | None:
    """The place of `point` (east, north, up of the eye, in metres), or
    None when it is not in front of the eye or falls outside the window."""
    h, p = math.radians(heading_deg), math.radians(pitch_deg)
    forward = (math.cos(p) * math.sin(h), math.cos(p) * math.cos(h), math.sin(p))
    right = (math.cos(h), -math.sin(h), 0.0)
    up = (-math.sin(p) * math.sin(h), -math.sin(p) * math.cos(h), math.cos(p))  # right x forward
    depth = dot(point, forward)
    if depth <= 0.0:
        return None
    focal = width / 2 / math.tan(math.radians(FIELD_OF_VIEW) / 2)
    x = width / 2 + focal * dot(point, right) / depth
    y = height / 2 - focal * dot(point, up) / depth
    if not (0 <= x < width and 0 <= y < height):
        return None
    return Place(x, y, focal * SPAN / math.sqrt(dot(point, point)))
