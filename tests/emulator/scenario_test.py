#!/usr/bin/env python3
"""Flies one scenario and checks what the emulator made of it: the exit status
(0, or 4 when the verdict fails) and the verdict's lines, a trace with one row per frame that agrees with the summary, an SVG that parses
as XML and stays small, every block released (or, with --leaks, not), and the
largest aim error in near frames within or above a bound."""
import csv
import math
import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from emulator_harness import Emulator, emulator_arguments, summary_line

TRACE_COLUMNS = ["frame", "t", "aircraft_h0", "aircraft_h1", "aircraft_alt", "camera_h0", "camera_h1",
                 "camera_alt", "pitch", "heading", "placement", "lifted", "ground_under_camera",
                 "aim_pitch_error", "aim_heading_error", "site", "texts", "key", "key_code", "key_word", "key_answer", "active_camera"]
LARGEST_SVG = 2 * 1024 * 1024

options = None


class ScenarioRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="emulator-", dir=options.work)
        cls.trace = os.path.join(cls.out, "trace.csv")
        cls.svg = os.path.join(cls.out, "picture.svg")
        cls.html = os.path.join(cls.out, "page.html")
        cls.result = Emulator(options).run(
            [options.scenario, "--dll", options.dll, "--trace", cls.trace, "--svg", cls.svg, "--html", cls.html])
        cls.stdout = cls.result.stdout

    def test_exit_status_and_verdict_and_outputs_named(self):
        self.assertEqual(self.result.returncode, options.exit, self.result.stdout + self.result.stderr)
        self.assertEqual(summary_line(self.stdout, "verdict").split(",")[0], "PASS" if options.exit == 0 else "FAIL")
        self.assertTrue(self.stdout.rstrip("\n").split("\n")[-1].startswith("verdict:"), "the verdict comes last")
        for check in ["aim", "blocks", "finite", "manners"]:
            summary_line(self.stdout, "check " + check)
        self.assertEqual(summary_line(self.stdout, "trace"), self.trace)
        self.assertEqual(summary_line(self.stdout, "picture"), self.svg)
        self.assertEqual(sorted(os.listdir(self.out)), ["page.html", "picture.svg", "trace.csv"],
                         "only the two outputs, no temporary files left")

    def test_plugin_gives_the_host_nothing_to_warn_about(self):
        self.assertNotIn("warning", self.result.stderr + self.stdout)

    def test_trace_has_a_row_per_frame_agreeing_with_the_summary(self):
        with open(self.trace, newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], TRACE_COLUMNS)
        body = rows[1:]
        frames = summary_line(self.stdout, "frames")
        count = int(frames.split()[0])
        self.assertEqual(len(body), count)
        self.assertEqual([int(r[0]) for r in body], list(range(count)))
        times = [float(r[1]) for r in body]
        self.assertTrue(all(a < b for a, b in zip(times, times[1:])), "time runs forward")
        near = sum(r[10] == "near" for r in body)
        far = sum(r[10] == "far" for r in body)
        self.assertIn(f"{near} near, {far} far", frames)
        # The aim columns are filled exactly for near frames the ground check left
        # alone, but for those where the aircraft stands straight above or below
        # the camera and has no heading from it. Positions in the trace are
        # rounded, so rows within a millimetre of that are not judged.
        for r in body:
            across = math.hypot(float(r[2]) - float(r[5]), float(r[3]) - float(r[6]))
            if across < 1e-3:
                continue
            checked = r[10] == "near" and r[11] == "0"
            self.assertEqual(r[13] != "", checked, r)

    def test_picture_is_small_well_formed_svg(self):
        self.assertLess(os.path.getsize(self.svg), LARGEST_SVG)
        root = ElementTree.parse(self.svg).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertGreater(len(root.findall(".//{http://www.w3.org/2000/svg}polyline")), 0)

    def test_blocks(self):
        blocks = summary_line(self.stdout, "blocks")
        if options.leaks:
            self.assertIn("1 allocated, 0 released, 1 outstanding: NOT every block came back", blocks)
        else:
            allocated = int(blocks.split()[0])
            self.assertGreater(allocated, 0)
            self.assertIn(f"{allocated} allocated, {allocated} released, 0 outstanding: every block came back",
                          blocks)

    def test_aim_error(self):
        aim = summary_line(self.stdout, "aim error")
        largest = float(aim.split()[0])
        if options.aim_within is not None:
            self.assertLessEqual(largest, options.aim_within, aim)
        if options.aim_above is not None:
            self.assertGreater(largest, options.aim_above, aim)


def main():
    global options
    parser = emulator_arguments()
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--work", required=True, help="a folder for the outputs")
    parser.add_argument("--aim-within", type=float)
    parser.add_argument("--aim-above", type=float)
    parser.add_argument("--leaks", action="store_true", help="the plug-in keeps its block")
    parser.add_argument("--exit", type=int, default=0, help="the exit status the verdict must give")
    options, rest = parser.parse_known_args()
    os.makedirs(options.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
