#!/usr/bin/python3
"""The overlay read back from a screenshot, whatever the scenery behind it:
the bridge's texts drawn as FlightGear's canvas draws them (its own font,
white on a box of black at nine tenths, tight round the letters) over
pale sky, haze, sea and land, and the marker's cyan found among them. Needs
tesseract and FlightGear's fonts (make test-flightgear brings both)."""
from __future__ import annotations

import sys
import unittest
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont  # type: ignore[import]

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))

from flightgear.pictures.reading import marker_centre, read_text  # noqa: E402

FONT = Path("/usr/share/games/flightgear/Fonts/LiberationFonts/LiberationSans-Bold.ttf")
# What stands behind the texts: FlightGear's sky and haze seen from high
# up, the sea round Oahu and the airfield's grass. (A light grey beside
# the box, as of concrete, cannot be told from the letters' own grey.)
BACKGROUNDS = {"pale sky": (196, 210, 232), "haze": (170, 186, 214), "sea": (32, 60, 74),
               "grass": (104, 142, 88)}
TEXTS = [("PHNL Honolulu Intl", (400, 118), "mm"), ("zoom : 0.17 - pos : do", (12, 560), "lm")]


def overlay(background: tuple[int, int, int]) -> Image.Image:
    """An 800 x 600 picture of one colour with the bridge's two texts on it."""
    picture = Image.new("RGB", (800, 600), background)
    layer = Image.new("RGBA", picture.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    font = ImageFont.truetype(str(FONT), 26)
    for text, place, anchor in TEXTS:
        left, top, right, bottom = draw.textbbox(place, text, font=font, anchor=anchor)
        # FlightGear's box stands tight round the letters, its padding unseen.
        draw.rectangle((left, top, right - 1, bottom - 1), fill=(0, 0, 0, 230))
        draw.text(place, text, font=font, anchor=anchor, fill=(255, 255, 255, 255))
    return Image.alpha_composite(picture.convert("RGBA"), layer).convert("RGB")


class ReadingTest(unittest.TestCase):
    def test_the_texts_read_the_same_over_any_scenery(self):
        for name, colour in BACKGROUNDS.items():
            picture = overlay(colour)
            with self.subTest(background=name):
                self.assertEqual(read_text(picture, (96, 150)), "PHNL Honolulu Intl")
                self.assertEqual("".join(read_text(picture, (520, 600)).split()), "zoom:0.17-pos:do")

    def test_no_box_reads_as_no_text(self):
        self.assertEqual(read_text(Image.new("RGB", (800, 600), BACKGROUNDS["grass"]), (96, 150)), "")

    def test_the_marker_is_found_by_its_cyan_and_the_scenery_is_not(self):
        for name, colour in BACKGROUNDS.items():
            picture = overlay(colour)
            with self.subTest(background=name):
                self.assertEqual(marker_centre(picture)[2], 0)
                ImageDraw.Draw(picture).rectangle((390, 290, 409, 309), outline=(0, 255, 255), width=2)
                x, y, pixels = marker_centre(picture)
                self.assertEqual((x, y), (399.5, 299.5))
                self.assertGreater(pixels, 0)


if __name__ == "__main__":
    unittest.main()
