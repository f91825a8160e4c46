#!/usr/bin/python3
"""The importer's options: sites, ground, keys, the outputs' name and place."""
import os
import shutil
import tempfile
import unittest

from import_runner import Scenario, fixture, fly_command, run, run_import, run_tool

# gpx10.gpx starts at 45.1 N 6.2 E and ends at 45.102 N 6.2028 E.
SITES = ["--site", "45.1,6.2,1490,Col du  Test", "--site", "45.102,6.2028,1600.5,Hut, upper"]


class Options(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="import-")
        self.addCleanup(folder.cleanup)
        self.out = folder.name

    def imported(self, *arguments, name="gpx10", flight="gpx10.gpx", out=None):
        result = run_import([fixture(flight), "--out", out or self.out] + list(arguments))
        self.assertEqual(result.returncode, 0, result.stderr)
        return Scenario(os.path.join(out or self.out, name + ".scn"))

    def test_sites_given_make_the_frame_and_the_ground(self):
        scenario = self.imported(*SITES)
        (h0a, h1a, alta, namea), (h0b, h1b, altb, nameb) = scenario.sites
        self.assertEqual((h0a, h1a, alta, namea), (0.0, 0.0, 1490.0, "Col du Test"))
        self.assertEqual((altb, nameb), (1600.5, "Hut, upper"))
        # The second site stands over the last fix: the same east and north,
        # but for the few millimetres that 85 m of height shift them.
        last = scenario.track[-1]
        self.assertAlmostEqual(h0b, last["h0"], delta=0.01)
        self.assertAlmostEqual(h1b, last["h1"], delta=0.01)
        self.assertEqual(scenario.track[0]["h0"], 0.0)
        self.assertEqual(scenario.ground, 1490.0)
        self.assertTrue(any("(Col du Test)" in c for c in scenario.comments), scenario.comments)

    def test_southern_and_western_sites(self):
        scenario = self.imported("--site", "-33.95,151.18,290,Harbour strip", flight="midnight.igc", name="midnight")
        self.assertEqual(scenario.sites, [(0.0, 0.0, 290.0, "Harbour strip")])
        scenario = self.imported("--site", "52.06,-1.05,95,Field", "--keys", "-0 KP8", flight="circuit.igc",
                                 name="circuit")
        self.assertEqual(scenario.sites, [(0.0, 0.0, 95.0, "Field")])

    def test_ground_given(self):
        self.assertEqual(self.imported(*SITES, "--ground", "1402.5").ground, 1402.5)

    def test_keys_given(self):
        scenario = self.imported("--keys", "1 KP8, 2.5 KP6,15.999 KP7 ,0 KPMINUS")
        self.assertEqual(scenario.keys, [(1.0, "KP8"), (2.5, "KP6"), (15.999, "KP7"), (0.0, "KPMINUS")])

    def test_default_keys_fit_the_flight(self):
        for flight, name, duration in [("gpx10.gpx", "gpx10", 16.0), ("circuit.igc", "circuit", 617.0)]:
            with self.subTest(flight):
                keys = self.imported(flight=flight, name=name).keys
                names = [k for _, k in keys]
                self.assertEqual(names[0], "KP8")
                self.assertLessEqual(keys[0][0], 5.0)
                self.assertGreaterEqual(names.count("KP6"), 2)
                self.assertEqual(names.count("KP7"), 1)
                self.assertTrue(all(0.0 <= t < duration for t, _ in keys), keys)

    def test_the_aircraft_from_the_igc_header_or_the_logger_or_given(self):
        with open(fixture("circuit.igc"), "rb") as f:
            igc = f.read()
        # [what, the glider type and class written in place of the fixture's, --aircraft, the line]
        cases = [
            ("the fixture's glider type: a sailplane", None, [], "aircraft sailplane from the IGC header: glider type Test Glider"),
            ("a paraglider by its maker", b"HFGTYGLIDERTYPE:Ozone Rush 5\r\nHFCCLCOMPETITIONCLASS:EN-B\r\n", [],
             "aircraft paraglider from the IGC header: glider type Ozone Rush 5, competition class EN-B"),
            ("a hang glider by its class", b"HFGTYGLIDERTYPE:Litespeed RX\r\nHFCCLCOMPETITIONCLASS:FAI-1 Hang glider\r\n", [],
             "aircraft hangglider from the IGC header: glider type Litespeed RX, competition class FAI-1 Hang glider"),
            ("a class alone", b"HFCCLCOMPETITIONCLASS:Standard\r\n", [],
             "aircraft sailplane from the IGC header: competition class Standard"),
            ("no glider named: no line", b"HFGTYGLIDERTYPE:\r\n", [], None),
            ("--aircraft over the header", None, ["--aircraft", "helicopter"], "aircraft helicopter from --aircraft"),
        ]
        for what, header, options, line in cases:  # line: the aircraft line, or None
            with self.subTest(what):
                text = igc if header is None else igc.replace(b"HFGTYGLIDERTYPE:Test Glider\r\n", header)
                if header is not None:
                    self.assertNotEqual(text, igc, "the fixture's glider line replaced")
                flight = os.path.join(self.out, "flown.igc")
                with open(flight, "wb") as f:
                    f.write(text)
                result = run_import([flight, "--out", self.out, "--sites", "ends"] + options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(Scenario(os.path.join(self.out, "flown.scn")).aircraft, line and line[len("aircraft "):])

    def test_a_gpx_says_no_aircraft_and_the_option_gives_one(self):
        self.assertIsNone(self.imported().aircraft, "a GPX file says nothing")
        self.assertEqual(self.imported("--aircraft", "paraglider").aircraft, "paraglider from --aircraft")

    def test_an_unknown_aircraft_is_refused(self):
        result = run_import([fixture("gpx10.gpx"), "--out", self.out, "--aircraft", "balloon"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("--aircraft", result.stderr)
        self.assertIn("'balloon'", result.stderr)
        self.assertEqual(os.listdir(self.out), [])

    def test_name_and_a_new_folder(self):
        out = os.path.join(self.out, "new", "folder")
        scenario = self.imported("--name", "ridge.run-2", name="ridge.run-2", out=out)
        self.assertEqual(sorted(os.listdir(out)), ["ridge.run-2-track.csv", "ridge.run-2.scn"])
        self.assertEqual(scenario.track_file, "ridge.run-2-track.csv")

    def test_a_second_import_replaces_the_first(self):
        self.imported("--keys", "1 KP8")
        self.assertEqual(self.imported("--keys", "2 KP2").keys, [(2.0, "KP2")])
        self.assertEqual(sorted(os.listdir(self.out)), ["gpx10-track.csv", "gpx10.scn"])

    def test_outputs_are_readable_by_all(self):
        self.imported()
        for name in os.listdir(self.out):
            self.assertEqual(os.stat(os.path.join(self.out, name)).st_mode & 0o444, 0o444, name)

    def test_the_printed_command_is_relative_inside_the_current_folder(self):
        result = run_import([fixture("gpx10.gpx"), "--out", "sub"], cwd=self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.strip().endswith(" sub/gpx10.scn"), result.stdout)

    def test_a_rate_of_1000(self):
        self.assertEqual(self.imported("--rate", "1000").rate, 1000.0)

    # The tool's own command line, in a process of its own, as a user gives it.
    def test_a_flight_named_like_an_option_gives_a_command_that_works(self):
        shutil.copy(fixture("gpx10.gpx"), os.path.join(self.out, "-x.gpx"))
        result = run_tool(["--out", "my flights", "--", "-x.gpx"], cwd=self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        command = fly_command(result.stdout)
        self.assertEqual(command[-1], "my flights/-x.scn")
        self.assertTrue(os.path.isfile(os.path.join(self.out, command[-1])))
        result = run_tool(["--out", ".", "--", "-x.gpx"], cwd=self.out)
        self.assertEqual(fly_command(result.stdout)[-1], "./-x.scn")

    def test_flights_whose_names_are_not_utf8(self):
        # (fixture, the copy's name, the outputs' stem, the name as the scenario shows it, its fixes):
        # gpsbabel reads a GPX file from the file itself and IGC from the importer's cleaned text.
        for flight, given, stem, shown, fixes in [
                ("gpx10.gpx", b"gpx\xff10.gpx", "gpx-10", "gpx?10.gpx (gpx)", "5 fixes"),
                ("circuit.igc", b"circ\xe9uit.igc", "circ-uit", "circ?uit.igc (igc)", "618 fixes")]:
            with self.subTest(flight):
                shutil.copy(fixture(flight), os.path.join(os.fsencode(self.out), given))
                result = run_tool([os.path.join(os.fsencode(self.out), given), "--out", self.out])
                self.assertEqual(result.returncode, 0, result.stderr)
                scenario = Scenario(os.path.join(self.out, stem + ".scn"))
                self.assertEqual(scenario.comments[0], f"Imported by tools/import-track from {shown}:")
                self.assertTrue(scenario.comments[1].startswith(fixes), scenario.comments[1])

    def test_help(self):
        result = run_tool(["--help"])
        self.assertEqual(result.returncode, 0)
        for option in ["--out", "--site", "--ground", "--altitude", "--max-gap", "--keys", "--format", "--name",
                       "--terrain", "--strict", "--from", "--to", "--sites", "--site-units"]:
            self.assertIn(option, result.stdout)


if __name__ == "__main__":
    run()
