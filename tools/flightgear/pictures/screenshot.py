"""Screenshots of FlightGear's window from the X server (python3-xlib),
and the aircraft found in them by difference: the same frame with the
aircraft model drawn and not drawn."""
from __future__ import annotations

from dataclasses import dataclass

import numpy
from PIL import Image  # type: ignore[import]
from Xlib import X, display  # type: ignore[import]

__all__ = ["Aircraft", "find_aircraft", "grab", "grab_raw"]


def grab_raw(name: str) -> tuple[tuple[int, int], bytes]:
    """The whole screen of the X display `name`: its size, and its pixels
    as BGRX bytes, row by row."""
    d = display.Display(name)
    try:
        root = d.screen().root
        g = root.get_geometry()
        raw = root.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
        return (g.width, g.height), bytes(raw.data)
    finally:
        d.close()


def grab(name: str) -> Image.Image:
    """The whole screen of the X display `name`, as RGB."""
    size, data = grab_raw(name)
    return Image.frombytes("RGB", size, data, "raw", "BGRX")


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

