"""Screenshots of FlightGear's window from the X server (python3-xlib),
and the aircraft found in them by difference: the same frame with the
aircraft model drawn and not drawn."""
from __future__ import annotations

from dataclasses import dataclass

import numpy
from PIL import Image  # type: ignore[import]
from Xlib import X, display  # type: ignore[import]

__all__ = ["Aircraft", "find_aircraft", "grab", "message_pixels"]


def grab(name: str) -> Image.Image:
    """The whole screen of the X display `name`, as RGB."""
    d = display.Display(name)
    try:
        root = d.screen().root
        g = root.get_geometry()
        raw = root.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (g.width, g.height), raw.data, "raw", "BGRX")
    finally:
        d.close()


@dataclass(frozen=True)
class Aircraft:
    pixels: int
    x: float  # the centroid, in pixels from the left
    y: float  # from the top


def find_aircraft(drawn: Image.Image, not_drawn: Image.Image, threshold: int = 24, below: int = 0) -> Aircraft:
    """The pixels that differ by more than `threshold` in any channel,
    in the rows from `below` down."""
    a = numpy.asarray(drawn, dtype=numpy.int16)
    b = numpy.asarray(not_drawn, dtype=numpy.int16)
    mask = numpy.abs(a - b).max(axis=2) > threshold
    mask[:below] = False
    ys, xs = numpy.nonzero(mask)
    if len(xs) == 0:
        return Aircraft(0, float("nan"), float("nan"))
    return Aircraft(len(xs), float(xs.mean()), float(ys.mean()))


def message_pixels(shot: Image.Image, band: tuple[int, int]) -> int:
    """Pixels of FlightGear's on-screen message colour (its orange) in the
    rows `band`, where screen.log writes."""
    a = numpy.asarray(shot, dtype=numpy.int16)[band[0]:band[1]]
    r, g, b = a[..., 0], a[..., 1], a[..., 2]
    return int(((r > 150) & (r - g > 60) & (r - b > 90)).sum())
