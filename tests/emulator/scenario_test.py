#!/usr/bin/env python3
"""Flies one scenario and checks what the emulator made of it, from its JSON
summary: the exit status (0, or 4 when the verdict fails) and the verdict's
checks, a trace with one row per frame that agrees with the summary and whose
angles are the plug-in's, an SVG that parses as XML and stays small, every
block released (or, with --leaks, not), and the largest aim error in near
frames within or above a bound."""
import csv
import math
import os
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from emulator_harness import CHECKS, EMULATOR, EXIT, WORK, Emulator, check, options, run

TRACE_COLUMNS = ["frame", "t", "aircraft_h0", "aircraft_h1", "aircraft_alt", "camera_h0", "camera_h1",
                 "camera_alt", "pitch", "heading", "placement", "lifted", "ground_under_camera",
                 "aim_pitch_error", "aim_heading_error", "site", "texts", "key", "key_code", "key_word", "key_answer", "active_camera"]
LARGEST_SVG = 2 * 1024 * 1024



class ScenarioRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="emulator-", dir=options.work)
        cls.trace = os.path.join(cls.out, "trace.csv")
        cls.svg = os.path.join(cls.out, "picture.svg")
        cls.html = os.path.join(cls.out, "page.html")
        cls.result, cls.report = Emulator(options).fly(
            [options.scenario, "--dll", options.dll, "--trace", cls.trace, "--svg", cls.svg, "--html", cls.html],
            os.path.join(cls.out, "summary.json"))
        with open(cls.trace, newline="") as f:
            cls.rows = list(csv.reader(f))

    def test_exit_status_and_verdict_and_outputs_named(self):
        self.assertEqual(self.result.returncode, options.exit, self.result.stdout + self.result.stderr)
        self.assertEqual(self.report["exitStatus"], options.exit)
        self.assertEqual(self.report["verdict"], "pass" if options.exit == EXIT.flown else "fail")
        self.assertEqual([c["id"] for c in self.report["checks"]], CHECKS)
        self.assertEqual(self.report["outputs"], {"page": self.html, "trace": self.trace, "picture": self.svg,
                                                  "json": os.path.join(self.out, "summary.json")})
        self.assertEqual(self.report["scenario"], options.scenario)
        self.assertEqual(self.report["plugin"]["file"], options.dll)
        self.assertEqual(sorted(os.listdir(self.out)), ["page.html", "picture.svg", "summary.json", "trace.csv"],
                         "only the outputs, no temporary files left")

    def test_plugin_gives_the_host_nothing_to_warn_about(self):
        self.assertEqual(self.report["warnings"], [])
        self.assertEqual(check(self.report, "manners")["result"], "passed")
        self.assertNotIn("warning", self.result.stderr)

    def test_trace_has_a_row_per_frame_agreeing_with_the_summary(self):
        rows = self.rows
        self.assertEqual(rows[0], TRACE_COLUMNS)
        body = rows[1:]
        frames = self.report["frames"]
        count = frames["count"]
        self.assertEqual(len(body), count)
        self.assertEqual([int(r[0]) for r in body], list(range(count)))
        times = [float(r[1]) for r in body]
        self.assertTrue(all(a < b for a, b in zip(times, times[1:])), "time runs forward")
        self.assertAlmostEqual(times[0], frames["first"], places=4)
        self.assertAlmostEqual(times[-1], frames["last"], places=4)
        near = sum(r[10] == "near" for r in body)
        far = sum(r[10] == "far" for r in body)
        self.assertEqual((near, far, count - near - far), (frames["near"], frames["far"], frames["notPlaced"]))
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
        # Only a near frame can be lifted: a far camera hangs where the plug-in put it.
        self.assertEqual([r for r in body if r[11] != "0" and r[10] != "near"], [])
        self.assertEqual(sum(r[11] == "1" for r in body), self.report["aim"]["lifted"])

    def test_picture_is_small_well_formed_svg(self):
        self.assertLess(os.path.getsize(self.svg), LARGEST_SVG)
        root = ElementTree.parse(self.svg).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertGreater(len(root.findall(".//{http://www.w3.org/2000/svg}polyline")), 0)

    def test_blocks(self):
        blocks = self.report["blocks"]
        if options.leaks:
            self.assertEqual(blocks, {"allocated": 1, "released": 0, "outstanding": 1, "foreignReleases": 0})
            self.assertEqual(check(self.report, "blocks")["result"], "failed")
        else:
            self.assertGreater(blocks["allocated"], 0)
            self.assertEqual(blocks, {"allocated": blocks["allocated"], "released": blocks["allocated"],
                                      "outstanding": 0, "foreignReleases": 0})
            self.assertEqual(check(self.report, "blocks")["result"], "passed")

    def test_aim_error(self):
        aim = self.report["aim"]
        self.assertGreater(aim["checked"], 0)
        if options.aim_within is not None:
            self.assertLessEqual(aim["largest"], options.aim_within, aim)
            self.assertEqual(check(self.report, "aim")["result"], "passed")
        if options.aim_above is not None:
            self.assertGreater(aim["largest"], options.aim_above, aim)

    def test_trace_gives_each_angle_in_its_own_column(self):
        """In near frames the sound plug-in aims at the aircraft: the trace's
        pitch and heading are the direction from its camera to the aircraft.
        In far frames it looks straight down, pitch 1.57, and keeps its last
        heading. Positions in the trace are rounded to 0.1 mm, so rows with the
        aircraft within a metre of the camera's vertical are not judged."""
        if options.aim_within is None:
            self.skipTest("a plug-in that aims well")
        body = self.rows[1:]
        judged = 0
        for r in body:
            aircraft, camera = [float(v) for v in r[2:5]], [float(v) for v in r[5:8]]
            across = math.hypot(aircraft[0] - camera[0], aircraft[1] - camera[1])
            pitch, heading = float(r[8]), float(r[9])
            if r[10] == "far":
                self.assertEqual(r[8], "1.57", r)
            if r[10] != "near" or r[11] != "0" or across < 1:
                continue
            judged += 1
            wanted_heading = math.atan2(aircraft[1] - camera[1], aircraft[0] - camera[0])
            wanted_pitch = math.atan((camera[2] - aircraft[2]) / across)
            self.assertLess(abs(math.remainder(heading - wanted_heading, 2 * math.pi)), 2e-3, r)
            self.assertLess(abs(pitch - wanted_pitch), 2e-3, r)
        self.assertGreater(judged, 100)

    def test_hidden_by_terrain_counts_the_near_frames_whose_sight_line_dips_under_the_ground(self):
        """Worked out again from the trace and the scenario's ground and
        hills: a near frame is hidden when a point of the straight line from
        the camera to the aircraft, at either end or at every sixteenth of the
        narrowest hill's radius between, lies more than 0.5 under the ground."""
        ground, hills = 0.0, []
        with open(options.scenario, encoding="utf-8") as f:
            for line in f:
                words = line.split("#")[0].split()
                if words and words[0] == "terrain":
                    self.skipTest("a terrain grid's ground is not worked out here")
                if words and words[0] == "ground":
                    ground = float(words[1])
                if words and words[0] == "hill":
                    hills.append(tuple(map(float, words[1:5])))

        def ground_at(h0, h1):
            g = ground
            for c0, c1, radius, height in hills:
                d = math.hypot(h0 - c0, h1 - c1)
                if d < radius:
                    g += height * 0.5 * (1 + math.cos(math.pi * d / radius))
            return g

        shaped = [radius for _, _, radius, height in hills if height != 0 and radius > 0]
        detail = min(shaped) / 16 if shaped else 0

        def hidden(camera, aircraft):
            def under(t):
                at = [c + t * (a - c) for c, a in zip(camera, aircraft)]
                return at[2] < ground_at(at[0], at[1]) - 0.5
            steps = math.ceil(math.hypot(aircraft[0] - camera[0], aircraft[1] - camera[1]) / detail) if detail else 1
            count = int(min(4096, max(1, steps)))
            return under(0) or under(1) or any(under(i / count) for i in range(1, count))

        counted = 0
        for r in self.rows[1:]:
            if r[10] == "near":
                counted += hidden([float(v) for v in r[5:8]], [float(v) for v in r[2:5]])
        self.assertEqual(self.report["aim"]["hiddenByTerrain"], counted)


if __name__ == "__main__":
    run(EMULATOR + [
        ("--scenario", "the scenario to fly"),
        WORK,
        ("--aim-within", "radians the largest aim error must stay within", {"type": float, "required": False}),
        ("--aim-above", "radians the largest aim error must go beyond", {"type": float, "required": False}),
        ("--leaks", "the plug-in keeps its block", {"action": "store_true", "required": False}),
        ("--exit", "the exit status the verdict must give, by its name (checkFailed)",
         {"type": lambda name: getattr(EXIT, name), "default": EXIT.flown, "required": False}),
    ])
