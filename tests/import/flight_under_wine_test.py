#!/usr/bin/python3
"""End to end under Wine: circuit.igc imported and flown by the host
emulator with the real plug-in. The emulator must exit 0 with every check
passed (its JSON summary says so), the camera must be near and far exactly
where the imported geometry puts the aircraft within or beyond 2100 of its
nearest site, and the aim check must pass. Only the trace's columns t,
placement, aim_pitch_error and aim_heading_error are read, by name. Prints how
long the import and the flight took."""
import bisect
import csv
import os
import shutil
import sys
import time
import unittest

from import_runner import Scenario, fixture, run_tool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "emulator"))
from emulator_harness import EMULATOR, Emulator, check, options, run  # noqa: E402

FAR_AT = 2100.0
AIM_WITHIN = 1e-3   # radians
# Frames this close to the threshold, or to halfway between two sites, are
# left out: there the last bits of the interpolation decide.
UNDECIDED_M = 0.01



def position_at(track, times, t):
    i = min(max(bisect.bisect_right(times, t) - 1, 0), len(track) - 2)
    a, b = track[i], track[i + 1]
    f = (t - a["t"]) / (b["t"] - a["t"])
    return a["h0"] + f * (b["h0"] - a["h0"]), a["h1"] + f * (b["h1"] - a["h1"])


def expected_placement(sites, h0, h1):
    """near or far, or None where the frame is too close to call."""
    by_distance = sorted(((h0 - s[0]) ** 2 + (h1 - s[1]) ** 2) ** 0.5 for s in sites)
    if len(by_distance) > 1 and by_distance[1] - by_distance[0] < UNDECIDED_M:
        return None
    nearest = min(sites, key=lambda s: (h0 - s[0]) ** 2 + (h1 - s[1]) ** 2)
    difference = max(abs(h0 - nearest[0]), abs(h1 - nearest[1]))
    if abs(difference - FAR_AT) < UNDECIDED_M:
        return None
    return "far" if difference >= FAR_AT else "near"


def stretches(kinds):
    runs = []
    for kind in kinds:
        if not runs or runs[-1] != kind:
            runs.append(kind)
    return runs


class ImportedFlight(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = os.path.abspath(options.work)
        shutil.rmtree(work, ignore_errors=True)
        imported, flown = os.path.join(work, "imported"), os.path.join(work, "flown")
        start = time.monotonic()
        # Its two sites at the first and last fix, where its stretches near and far are known.
        cls.imported = run_tool([fixture("circuit.igc"), "--sites", "ends", "--out", imported])
        cls.import_seconds = time.monotonic() - start
        cls.scenario = Scenario(os.path.join(imported, "circuit.scn"))
        os.makedirs(flown)
        start = time.monotonic()
        cls.flown, cls.report = Emulator(options).fly([cls.scenario.path, "--dll", options.dll, "--out", flown],
                                                      os.path.join(work, "summary.json"))
        cls.fly_seconds = time.monotonic() - start
        print(f"\nimport {cls.import_seconds:.2f} s, flight {cls.fly_seconds:.2f} s "
              f"({len(cls.scenario.track)} fixes)")
        cls.trace = []
        if cls.report is not None:
            with open(cls.report["outputs"]["trace"], newline="") as f:
                cls.trace = list(csv.DictReader(f))

    def test_imports_and_flies_with_exit_status_0(self):
        self.assertEqual(self.imported.returncode, 0, self.imported.stderr)
        self.assertEqual(self.flown.returncode, 0, self.flown.stdout + self.flown.stderr)
        self.assertEqual((self.report["verdict"], self.report["exitStatus"]), ("pass", 0))
        self.assertEqual([c["result"] for c in self.report["checks"]], ["passed"] * 4)
        self.assertEqual(self.report["sites"], {"count": 2, "source": self.scenario.site_source})
        self.assertEqual(len(self.trace), self.report["frames"]["count"])
        self.assertGreater(len(self.trace), 30 * 600, "a frame at least 30 times a second over the flight")

    def test_near_and_far_where_the_geometry_says(self):
        track, sites = self.scenario.track, self.scenario.sites
        times = [row["t"] for row in track]
        decided, wrong = [], []
        for row in self.trace:
            t = float(row["t"])
            wanted = expected_placement(sites, *position_at(track, times, t))
            if wanted is None:
                continue
            decided.append(row["placement"])
            if row["placement"] != wanted:
                wrong.append((t, row["placement"], wanted))
        self.assertEqual(wrong[:5], [], f"{len(wrong)} frames placed against the geometry")
        self.assertGreater(len(decided), 0.99 * len(self.trace))
        # Out east into the thermal, back over the field, out west, and home.
        self.assertEqual(stretches(decided), ["near", "far", "near", "far", "near"])

    def test_aim_check_passes(self):
        checked = 0
        for row in self.trace:
            for column in ("aim_pitch_error", "aim_heading_error"):
                if row[column] != "":
                    checked += 1
                    self.assertLessEqual(abs(float(row[column])), AIM_WITHIN, (row["t"], column))
        self.assertGreater(checked, 1000, "near frames with an aim check")
        self.assertEqual(check(self.report, "aim")["result"], "passed")
        self.assertLessEqual(self.report["aim"]["largest"], AIM_WITHIN)


if __name__ == "__main__":
    run(EMULATOR + [("--work", "a folder for the import and the flight")])
