"""A session's screenshots on one PNG, each with its frame, its time, the
camera's placement and the status line that stood on screen."""
from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont  # type: ignore[import]

__all__ = ["Shot", "write_contact_sheet"]

COLUMNS = 3
THUMB = (400, 300)  # half of FlightGear's window
CAPTION = 46  # pixels under each picture
TITLE = 40
FONT = Path("/usr/share/games/flightgear/Fonts/LiberationFonts/LiberationSans-Regular.ttf")


@dataclass(frozen=True)
class Shot:
    path: Path
    index: int  # the frame
    t: float  # seconds of the flight
    placement: str  # near, far or none
    status: str  # the status line on screen, or ""


def font(size: int) -> ImageFont.ImageFont:
    try:
        return ImageFont.truetype(str(FONT), size)
    except OSError:
        return ImageFont.load_default()


def write_contact_sheet(shots: list[Shot], title: str, out: Path) -> None:
    """The sheet, written whole or not at all."""
    rows = max(1, (len(shots) + COLUMNS - 1) // COLUMNS)
    sheet = Image.new("RGB", (COLUMNS * THUMB[0], TITLE + rows * (THUMB[1] + CAPTION)), "white")
    draw = ImageDraw.Draw(sheet)
    draw.text((10, 8), title, fill="black", font=font(20))
    small = font(15)
    for n, shot in enumerate(shots):
        x, y = (n % COLUMNS) * THUMB[0], TITLE + (n // COLUMNS) * (THUMB[1] + CAPTION)
        with Image.open(shot.path) as picture:
            sheet.paste(picture.convert("RGB").resize(THUMB, Image.BILINEAR), (x, y))
        draw.text((x + 6, y + THUMB[1] + 4), f"frame {shot.index}, t = {shot.t:.1f} s, {shot.placement}",
                  fill="black", font=small)
        draw.text((x + 6, y + THUMB[1] + 23), shot.status or "(no status line)", fill="black", font=small)
    part = out.with_name(out.name + ".part")
    sheet.save(part, "PNG")
    os.replace(part, out)
