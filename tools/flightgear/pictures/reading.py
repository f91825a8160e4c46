"""Reading the bridge's overlay back from a screenshot: its texts, with
Debian's tesseract, and its marker, by its colour. The texts stand white
on a dark box, the marker in cyan, which the scenery does not show."""
from __future__ import annotations

import io
import subprocess

import numpy
from PIL import Image, ImageOps  # type: ignore[import]

__all__ = ["marker_centre", "read_text"]

BOX_DARKEST = 70  # the box's shade at most: black at nine tenths over the picture
TEXT_LIGHTEST = 128  # the text's shade at least: white blended half with the box at its edges
TEXT_GREY = 24  # the text's colour at most this far from a grey: white over black, and a tenth of the scenery


def text_box(shot: Image.Image, rows: tuple[int, int]) -> tuple[int, int, int, int] | None:
    """(left, top, right, bottom) of the overlay's dark box within `rows`,
    or None: the rows and columns where most pixels are the box's."""
    a = numpy.asarray(shot.convert("RGB"), dtype=numpy.int16)[rows[0]:rows[1]]
    dark = a.max(axis=2) < BOX_DARKEST
    wide = numpy.nonzero(dark.sum(axis=1) > 40)[0]
    if len(wide) == 0:
        return None
    columns = numpy.nonzero(dark[wide].mean(axis=0) > 0.5)[0]
    if len(columns) == 0:
        return None
    return int(columns[0]), rows[0] + int(wide[0]), int(columns[-1]) + 1, rows[0] + int(wide[-1]) + 1


def read_text(shot: Image.Image, rows: tuple[int, int]) -> str:
    """The overlay's one line of text in `rows`, as tesseract reads it, or
    "" when no box stands there."""
    box = text_box(shot, rows)
    if box is None:
        return ""
    left, top, right, bottom = box  # with a little room: letters stand close to the box's edges
    a = numpy.asarray(shot.convert("RGB").crop((left - 4, top - 2, right + 4, bottom + 2)), dtype=numpy.int16)
    light = a.min(axis=2) >= TEXT_LIGHTEST
    # FlightGear draws the box tight round the letters, so the room round
    # it is the scenery's; there, as light a colour as the letters' is
    # theirs only if it is a grey, as white over the box is. Pale sky and
    # haze, which are bluish, would otherwise frame the text in ink, and a
    # last "l" against that frame reads as ")".
    grey = a.max(axis=2) - a.min(axis=2) <= TEXT_GREY
    inside = numpy.zeros(light.shape, dtype=bool)
    inside[2:2 + bottom - top, 4:4 + right - left] = True
    ink = Image.fromarray(numpy.where(light & (inside | grey), 0, 255).astype(numpy.uint8))
    ink = ImageOps.expand(ink.resize((ink.width * 3, ink.height * 3), Image.BICUBIC), 20, fill=255)
    png = io.BytesIO()
    ink.save(png, "PNG")
    done = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "7"], input=png.getvalue(),
                          capture_output=True, check=True)
    return " ".join(done.stdout.decode("utf-8", "replace").split())


def marker_centre(shot: Image.Image) -> tuple[float, float, int]:
    """(x, y, pixels) of the marker's cyan, its centre the middle of their
    extent; pixels 0 when there is none."""
    a = numpy.asarray(shot.convert("RGB"), dtype=numpy.int16)
    r, g, b = a[..., 0], a[..., 1], a[..., 2]
    ys, xs = numpy.nonzero((r < 90) & (g > 170) & (b > 170) & (numpy.abs(g - b) < 60))
    if len(xs) == 0:
        return float("nan"), float("nan"), 0
    return (float(xs.min() + xs.max()) / 2, float(ys.min() + ys.max()) / 2, len(xs))
