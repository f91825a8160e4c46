#!/usr/bin/env python3
"""The verdict at the end of the summary and the exit status that goes with it:
a table of small flights, each with the checks that must pass or fail, with and
without the scenario's `expect` directives and the --aim-tolerance option."""
import os
import re
import sys
import unittest

from emulator_harness import Emulator, emulator_arguments, summary_line

options = None

# The slant distance makes the pitch miss by a few hundredths of a radian.
SLANT = """site 0 0 12 Kestrel Field
ground 12
distance slant
waypoint 0 -1800 500 600
waypoint 5 -1400 400 500
"""
CLEAN = """site 0 0 12 Kestrel Field
ground 12
waypoint 0 -1800 500 600
waypoint 5 -1400 400 500
"""
CARELESS = "careless"  # keeps its block, aims along a fixed heading
NAN = "nan"  # a NaN pitch and an infinite camera position now and then
REAL = "real"

# (name, plug-in, scenario, extra arguments, exit status, {check: outcome}),
# where an outcome is the start of the check's line.
CASES = [
    ("clean flight passes", REAL, CLEAN, [], 0,
     {"aim": "passed", "blocks": "passed", "finite": "passed", "manners": "passed"}),
    # A NaN pitch in a checked frame is the largest miss of all, so the aim
    # check fails as well.
    ("a NaN pitch fails the finite check", NAN, CLEAN, [], 4,
     {"aim": "FAILED: inf rad", "blocks": "passed", "finite": "FAILED", "manners": "passed"}),
    ("an expected NaN passes", NAN, CLEAN + "expect non-finite\nexpect aim-error\n", [], 0,
     {"finite": "failed, as expected (expect non-finite)"}),
    ("slant distance fails the aim check", REAL, SLANT, [], 4, {"aim": "FAILED", "finite": "passed"}),
    ("a wide tolerance lets the slant pass", REAL, SLANT, ["--aim-tolerance", "1"], 0,
     {"aim": "passed: "}),
    ("an expected failure that does not happen fails", REAL, CLEAN + "expect warning\n", [], 4,
     {"manners": "FAILED: passed, but the scenario expects it to fail (expect warning)", "aim": "passed"}),
    ("careless plug-in with one of its two faults expected", CARELESS, CLEAN + "expect block-leak\n", [], 4,
     {"aim": "FAILED", "blocks": "failed, as expected (expect block-leak)"}),
    ("careless plug-in with both faults expected", CARELESS, CLEAN + "expect block-leak\nexpect aim-error\n", [],
     0, {"aim": "failed, as expected (expect aim-error)", "blocks": "failed, as expected"}),
]


class Verdicts(unittest.TestCase):
    def test_cases(self):
        emulator = Emulator(options)
        for number, (name, plugin, scenario, extra, status, checks) in enumerate(CASES):
            with self.subTest(name):
                folder = os.path.join(options.work, f"case{number}")
                os.makedirs(folder, exist_ok=True)
                path = os.path.join(folder, "flight.scn")
                with open(path, "w") as f:
                    f.write(scenario)
                dll = {CARELESS: options.careless_dll, NAN: options.nan_dll, REAL: options.dll}[plugin]
                result = emulator.run([path, "--dll", dll, "--out", folder] + extra)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                out = result.stdout
                lines = out.rstrip("\n").split("\n")
                self.assertTrue(lines[-1].startswith("verdict:"), out)
                self.assertEqual(summary_line(out, "verdict").split(",")[0], "PASS" if status == 0 else "FAIL")
                for check, outcome in checks.items():
                    self.assertTrue(summary_line(out, "check " + check).startswith(outcome), out)
                # The tolerance is stated once, in the aim check's line.
                tolerance = extra[1] if extra else "0.001"
                self.assertEqual(len(re.findall(r"tolerance of " + re.escape(tolerance) + " rad", out)),
                                 0 if "no near frame" in out else 1, out)
                if plugin == NAN:
                    self.assertRegex(summary_line(out, "non-finite"),
                                     r"^30 frames .* first at frame 0 \(t = 0\): pitch$")
                else:
                    self.assertNotIn("non-finite:", out)


def main():
    global options
    parser = emulator_arguments()
    parser.add_argument("--careless-dll", required=True)
    parser.add_argument("--nan-dll", required=True)
    parser.add_argument("--work", required=True)
    options, rest = parser.parse_known_args()
    os.makedirs(options.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
