#!/usr/bin/python3
"""The importer's tables held to the ones they copy: the emulator's ranges
(tools/host-emulator/scenario/scenario.h) and the plug-in's keypad codes
(camera/keypad_control.cpp), read from their sources; and the EGM96 geoid
that the importer uses, against the heights that the model's publishers
list for their own test points."""
import os
import re
import sys
import unittest

from import_runner import REPO, run

sys.path.insert(0, os.path.join(REPO, "tools"))
from track_import import geoid, keypad, limits  # noqa: E402

import numpy as np  # noqa: E402

# The publishers' test points: latitude, longitude, geoid height in metres.
EGM96_TEST_POINTS = [(38.6281550, -90.2208450, -31.628), (38.6254730, -0.0005000, 50.066),
                     (-23.6174460, 133.8747120, 15.871)]


def source(*parts):
    with open(os.path.join(REPO, *parts), encoding="utf-8") as f:
        return f.read()


class Tables(unittest.TestCase):
    def test_the_emulators_ranges(self):
        text = source("tools", "host-emulator", "scenario", "scenario.h")
        given = dict(re.findall(r"const double (k\w+) = ([0-9.e+]+);", text))
        self.assertEqual({name: float(given[name]) for name in
                          ("kLargestCoordinate", "kLargestTime", "kMostFrames", "kHighestFrameRate")},
                         {"kLargestCoordinate": limits.LARGEST_COORDINATE, "kLargestTime": limits.LARGEST_TIME,
                          "kMostFrames": limits.MOST_FRAMES, "kHighestFrameRate": limits.HIGHEST_FRAME_RATE})
        self.assertEqual(int(re.search(r"const size_t kMostSites = (\d+);", text).group(1)), limits.MOST_SITES)
        # The emulator counts frames with the same rounding.
        self.assertIn("std::ceil((end - start) * rate - 1e-9)", text)
        self.assertEqual(limits.frames_between(0.0, 1.0, 30.0), 30.0)
        self.assertEqual(limits.frames_between(0.0, 1.0 - 1e-12, 30.0), 30.0)

    def test_the_keypad(self):
        text = source("camera", "keypad_control.cpp")
        rows = re.findall(r"\{0x([0-9A-Fa-f]{2}), \w+\},\s*// keypad (\w+)", text)
        self.assertEqual(len(rows), 9, rows)
        named = {"KP" + ("MINUS" if word == "minus" else "PLUS" if word == "plus" else word): int(code, 16)
                 for code, word in rows}
        self.assertEqual({key.name: key.code for key in keypad.KEYPAD}, named)
        self.assertEqual(keypad.KEY_NAMES, tuple(key.name for key in keypad.KEYPAD))

    def test_the_geoid_against_its_publishers_test_points(self):
        lat, lon, expected = (np.array(column) for column in zip(*EGM96_TEST_POINTS))
        heights = geoid.geoid_heights(lat, lon)
        for got, wanted in zip(heights, expected):
            self.assertAlmostEqual(float(got), float(wanted), delta=0.1)


if __name__ == "__main__":
    run()
