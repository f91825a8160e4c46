#!/usr/bin/env python3
"""The verdict and the exit status that goes with it, read from the emulator's
JSON summary: a table of small flights, each with the checks that must pass or
fail, with and without the scenario's `expect` directives and the
--aim-tolerance option. Then the one test that reads the text summary: it says
exactly what the JSON says."""
import os
import unittest

from emulator_harness import CHECKS, EMULATOR, EXIT, WORK, Emulator, check, options, run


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
# A real logger's clock, at t = 0, a second and a half before the new year,
# and where its sites came from, as the importer writes them.
SITE_SOURCE = "1 airfield of FlightGear's apt.dat within 10 km of the flight"
CLOCKED = CLEAN + "clock 2024-12-31T23:59:58.5Z\nsite-source " + SITE_SOURCE + "\n"
CLOCK = {"atZero": "2024-12-31T23:59:58.5Z", "unixMillisecondsAtZero": 1735689598500,
         "first": "2024-12-31T23:59:58.5Z", "last": "2025-01-01T00:00:03.467Z"}
CARELESS = "careless"  # keeps its block, aims along a fixed heading
NAN = "nan"  # a NaN pitch and an infinite camera position now and then
DOUBLE = "double"  # releases its block twice
REAL = "real"

PASSED, FAILED = ("passed", False), ("failed", False)
AS_EXPECTED, AGAINST_EXPECTATION = ("failed", True), ("passed", True)

# (name, plug-in, scenario, extra arguments, exit status, {check: (result, expected to fail)}).
CASES = [
    ("clean flight passes", REAL, CLEAN, [], EXIT.flown,
     {"aim": PASSED, "blocks": PASSED, "finite": PASSED, "manners": PASSED}),
    # A NaN pitch in a checked frame is the largest miss of all, so the aim
    # check fails as well.
    ("a NaN pitch fails the finite check", NAN, CLEAN, [], EXIT.checkFailed,
     {"aim": FAILED, "blocks": PASSED, "finite": FAILED, "manners": PASSED}),
    ("an expected NaN passes", NAN, CLEAN + "expect non-finite\nexpect aim-error\n", [], EXIT.flown,
     {"aim": AS_EXPECTED, "finite": AS_EXPECTED}),
    ("slant distance fails the aim check", REAL, SLANT, [], EXIT.checkFailed, {"aim": FAILED, "finite": PASSED}),
    ("a wide tolerance lets the slant pass", REAL, SLANT, ["--aim-tolerance", "1"], EXIT.flown, {"aim": PASSED}),
    ("an expected failure that does not happen fails", REAL, CLEAN + "expect warning\n", [], EXIT.checkFailed,
     {"manners": AGAINST_EXPECTATION, "aim": PASSED}),
    ("careless plug-in with one of its two faults expected", CARELESS, CLEAN + "expect block-leak\n", [],
     EXIT.checkFailed, {"aim": FAILED, "blocks": AS_EXPECTED}),
    ("careless plug-in with both faults expected", CARELESS, CLEAN + "expect block-leak\nexpect aim-error\n", [],
     EXIT.flown, {"aim": AS_EXPECTED, "blocks": AS_EXPECTED}),
    ("a real flight's clock runs on into the new year", REAL, CLOCKED, [], EXIT.flown,
     {"aim": PASSED, "blocks": PASSED, "finite": PASSED, "manners": PASSED}),
    ("a block released twice fails the blocks check", DOUBLE, CLEAN, [], EXIT.checkFailed,
     {"blocks": FAILED, "aim": PASSED, "finite": PASSED, "manners": PASSED}),
]


def fly(number, plugin, scenario, extra):
    folder = os.path.join(options.work, f"case{number}")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "flight.scn")
    with open(path, "w") as f:
        f.write(scenario)
    dll = {CARELESS: options.careless_dll, NAN: options.nan_dll, DOUBLE: options.double_release_dll,
           REAL: options.dll}[plugin]
    return Emulator(options).fly([path, "--dll", dll, "--out", folder] + extra, os.path.join(folder, "summary.json"))


def outcome_text(c):
    if not c["expectedToFail"]:
        return "FAILED" if c["result"] == "failed" else "passed"
    if c["result"] == "failed":
        return f"failed, as expected (expect {c['expect']})"
    return f"FAILED: passed, but the scenario expects it to fail (expect {c['expect']})"


def summary_from_report(r):
    """The text summary, made from the JSON summary by the text's own rules."""
    p, frames, texts, blocks, aim, nan = r["plugin"], r["frames"], r["texts"], r["blocks"], r["aim"], r["nonFinite"]
    lines = [f'{p["viewName"]}: "{p["name"]}" {p["version"]}, interface version {p["interfaceVersion"]}',
             f"scenario:     {r['scenario']}"] + \
        ([f"sites:        {r['sites']['count']}, {r['sites']['source']}"] if r["sites"]["source"] else []) + \
        [f"frames:       {frames['count']} at {frames['rate']:g} a second, from t = {frames['first']:g} to "
             f"{frames['last']:g}: {frames['near']} near, {frames['far']} far" +
             (f", {frames['notPlaced']} not placed" if frames["notPlaced"] else "")]
    if r["clock"]:
        lines.append(f"clock:        {r['clock']['atZero']} (UTC) at t = 0: frames from {r['clock']['first']} to "
                     f"{r['clock']['last']}")
    lines.append(f"texts shown:  {texts['shown']}, {len(texts['distinct'])} distinct; [n] is the number the plug-in "
                 "gave with the text: 10 with the site's name, 1 with the status line")
    lines += ['  %8d x [%d] "%s"' % (t["count"], t["number"], t["text"]) for t in texts["distinct"]]
    lines.append("final status: " + ("(none shown)" if texts["finalStatus"] is None else f'"{texts["finalStatus"]}"'))
    came_back = blocks["outstanding"] == 0 and blocks["foreignReleases"] == 0
    lines.append(f"blocks:       {blocks['allocated']} allocated, {blocks['released']} released, "
                 f"{blocks['outstanding']} outstanding: " + ("every" if came_back else "NOT every") + " block came back")
    if blocks["foreignReleases"]:
        lines.append(f"              {blocks['foreignReleases']} releases of blocks the host never handed out")
    if aim["checked"] == 0:
        lines.append("aim error:    no near frame to check")
    else:
        largest = float("inf") if aim["largest"] is None else aim["largest"]
        lines.append(f"aim error:    {largest:.3g} rad at most in near frames ({aim['largestIn']}, t = "
                     f"{aim['largestAt']:g}); {aim['checked']} checked, {aim['lifted']} lifted by the ground check "
                     f"and {aim['noDirection']} straight above or below left out")
    if nan["frames"]:
        lines.append(f"non-finite:   {nan['frames']} frames in which the plug-in handed back a NaN or infinite value; "
                     f"the first at frame {nan['firstFrame']} (t = {nan['firstT']:g}): {', '.join(nan['firstValues'])}")
    lines += ["warning:      " + w for w in r["warnings"]]
    lines += ["%-13s %s" % (what + ":", path) for what, path in r["outputs"].items()]
    lines += ["%-14s %s: %s" % (f"check {c['id']}:", outcome_text(c), c["reason"]) for c in r["checks"]]
    lines.append("verdict:       " + ("PASS, every check as it should be" if r["verdict"] == "pass"
                                      else f"FAIL, see the checks above (exit status {EXIT.checkFailed})"))
    return "".join(line + "\n" for line in lines)


class Verdicts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runs = [fly(number, plugin, scenario, extra)
                    for number, (_, plugin, scenario, extra, _, _) in enumerate(CASES)]

    def test_cases(self):
        for (name, plugin, scenario, extra, status, checks), (result, report) in zip(CASES, self.runs):
            with self.subTest(name):
                self.assertEqual(report["clock"], CLOCK if scenario is CLOCKED else None)
                self.assertEqual(report["sites"], {"count": 1, "source": SITE_SOURCE if scenario is CLOCKED else None})
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(report["exitStatus"], status)
                self.assertEqual(report["verdict"], "pass" if status == EXIT.flown else "fail")
                self.assertEqual([c["id"] for c in report["checks"]], CHECKS)
                for c in report["checks"]:
                    self.assertEqual(c["status"], "pass" if (c["result"] == "failed") == c["expectedToFail"]
                                     else "fail", c)
                for check_id, (outcome, expected) in checks.items():
                    self.assertEqual((check(report, check_id)["result"], check(report, check_id)["expectedToFail"]),
                                     (outcome, expected), name)
                tolerance = float(extra[1]) if extra else 1e-3
                self.assertEqual(report["aim"]["tolerance"], tolerance)
                if report["aim"]["checked"] > 0:
                    self.assertIn(f"the tolerance of {tolerance:g} rad", check(report, "aim")["reason"])
                if plugin == NAN:
                    self.assertEqual(report["nonFinite"], {"frames": 30, "firstFrame": 0, "firstT": 0,
                                                           "firstValues": ["pitch"]})
                    self.assertIsNone(report["aim"]["largest"], "a NaN pitch: an infinite miss")
                else:
                    self.assertEqual(report["nonFinite"]["frames"], 0)
                if plugin == DOUBLE:
                    self.assertEqual(report["blocks"], {"allocated": 1, "released": 1, "outstanding": 0,
                                                        "foreignReleases": 1})

    def test_the_text_summary_says_what_the_json_says(self):
        for (name, *_), (result, report) in zip(CASES, self.runs):
            with self.subTest(name):
                self.assertEqual(result.stdout, summary_from_report(report))


if __name__ == "__main__":
    run(EMULATOR + [
        ("--careless-dll", "the careless plug-in"),
        ("--nan-dll", "the plug-in that hands back NaN values"),
        ("--double-release-dll", "the plug-in that releases its block twice"),
        WORK,
    ])
