#!/usr/bin/env python3
"""--compare: two builds flown over the same scenario. The plug-in against
itself differs in no frame; against a copy whose dolly step is 0.11 in
place of 0.1 (its one constant 10, the step's divisor, made 10/1.1), the
first difference is the frame of the first KP6, in the status line's text,
and the camera parts where the approach comes near; a build that stops is
named as the one that did. The summary is read as JSON."""
import os
import shutil
import unittest

from emulator_harness import EMULATOR, EXIT, WORK, Emulator, options, run
from make_dolly_build import patched_dolly


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
APPROACH = os.path.join(SOURCE, "scenarios", "approach.scn")
RATE = 30
FIRST_KP6_AT = 20.0   # approach.scn's first key
FIRST_NEAR = 2262     # its first near frame: far frames do not follow the zoom


class Compare(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = os.path.abspath(options.work)
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.dolly = os.path.join(cls.work, "dolly-0.11.dll")
        patched_dolly(options.dll, cls.dolly)
        cls.emulator = Emulator(options)

    def fly(self, name, *arguments):
        out = os.path.join(self.work, name)
        return self.emulator.fly([APPROACH, "--dll", options.dll, "--out", out, *arguments],
                                 os.path.join(out, "summary.json"))

    def test_the_plugin_against_itself_is_identical_in_every_frame(self):
        run, report = self.fly("itself", "--compare", options.dll)
        self.assertEqual(run.returncode, EXIT.flown, run.stderr)
        compare = report["compare"]
        self.assertTrue(compare["identical"])
        self.assertEqual((compare["frames"], compare["otherFrames"], compare["differing"]), (4500, 4500, 0))
        self.assertIsNone(compare["first"])
        self.assertEqual(compare["ranges"], [])

    def test_a_changed_dolly_step_is_found_at_its_first_key(self):
        run, report = self.fly("dolly", "--compare", self.dolly)
        self.assertEqual(run.returncode, EXIT.checkFailed, run.stderr)
        self.assertEqual(report["exitStatus"], EXIT.checkFailed)
        self.assertEqual(report["verdict"], "pass")
        compare = report["compare"]
        self.assertFalse(compare["identical"])
        first = int(FIRST_KP6_AT * RATE)
        self.assertEqual(compare["first"], {"frame": first, "t": FIRST_KP6_AT, "what": ["texts"]})
        self.assertEqual(compare["texts"][0]["frame"], first)
        self.assertIn("[1] zoom : 0.10 - pos : do", compare["texts"][0]["here"])
        self.assertIn("[1] zoom : 0.11 - pos : do", compare["texts"][0]["other"])
        self.assertEqual(compare["ranges"][0], [first, first])
        self.assertEqual(compare["ranges"][-1], [FIRST_NEAR, 4499])
        self.assertEqual(compare["largest"]["position"]["frame"] >= FIRST_NEAR, True)
        self.assertGreater(compare["largest"]["position"]["value"], 1.0)
        self.assertIsNone(compare["largest"]["heading"], "the camera stays on the line to the aircraft")

    def test_the_build_that_stops_is_named(self):
        for name, arguments, named in [
            ("other-stops", ["--compare", options.trap_dll], "(--compare)"),
            ("this-stops", ["--dll", options.trap_dll, "--compare", options.dll], "(--dll)"),
        ]:
            with self.subTest(name):
                run, report = self.fly(name, *arguments)
                self.assertEqual(run.returncode, EXIT.foreignSlot, run.stderr)
                self.assertIsNone(report)
                # Its warnings and its stop, each line naming it.
                lines = run.stderr.splitlines()
                self.assertGreater(len(lines), 1)
                for line in lines:
                    self.assertIn(os.path.basename(options.trap_dll) + " " + named + ": ", line)

    def test_bad_uses_are_refused(self):
        for arguments, said in [
            (["--compare", os.path.join(self.work, "none.dll")],
             "none.dll: no such plug-in file; name the plug-in with --compare FILE"),
            (["--compare", options.dll, "--live"], "--compare cannot go with --live"),
        ]:
            with self.subTest(said):
                run, report = self.fly("bad", *arguments)
                self.assertEqual(run.returncode, EXIT.badInput)
                self.assertIn(said, run.stderr)
                self.assertIsNone(report)


if __name__ == "__main__":
    run(EMULATOR + [
        ("--trap-dll", "the plug-in that calls a foreign slot"),
        WORK,
    ])
