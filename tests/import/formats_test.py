#!/usr/bin/python3
"""Each fixture format through the importer: which fixes it keeps, their
times from 0, the altitude it takes, the sites it makes and the command it
prints. The expected values are read from the fixtures' own text."""
import os
import re
import tempfile
import unittest

from import_runner import REPO, Scenario, fixture, fly_command, run_import


def igc_altitudes(name):
    """(pressure, GNSS) of each B record, read straight from the file."""
    with open(fixture(name)) as f:
        return [(int(line[25:30]), int(line[30:35])) for line in f if line.startswith("B")]


class Imports(unittest.TestCase):
    def imported(self, name, *arguments, expect_gaps=False):
        folder = tempfile.TemporaryDirectory(prefix="import-")
        self.addCleanup(folder.cleanup)
        out = folder.name
        result = run_import([fixture(name), "--out", out] + list(arguments))
        self.assertEqual(result.returncode, 0, result.stderr)
        if not expect_gaps:
            self.assertEqual(result.stderr, "")
        stem = os.path.splitext(name)[0]
        self.assertEqual(sorted(os.listdir(out)), [stem + "-track.csv", stem + ".scn"])
        scenario = Scenario(os.path.join(out, stem + ".scn"))
        self.assertEqual(scenario.track_file, stem + "-track.csv")
        times = scenario.column("t")
        self.assertEqual(times[0], 0.0)
        self.assertTrue(all(a < b for a, b in zip(times, times[1:])), times)
        self.check_fly_command(result.stdout, scenario.path)
        return result, scenario

    def check_fly_command(self, stdout, scn):
        command = fly_command(stdout)
        self.assertEqual(len(command), 4, command)
        for given, wanted in zip(command, ["cmake/wine-run", "build/win32/wineprefix", "build/win32/host-emulator.exe"]):
            self.assertEqual(os.path.abspath(given), os.path.join(REPO, wanted))
        self.assertTrue(os.path.samefile(command[3], scn))

    def check_default_sites(self, scenario, first_alt, last_alt):
        track = scenario.track
        self.assertEqual(scenario.sites, [(0.0, 0.0, first_alt, "take-off"),
                                          (track[-1]["h0"], track[-1]["h1"], last_alt, "landing")])
        self.assertEqual(scenario.ground, min(first_alt, last_alt))

    def test_igc_takes_gnss_altitude_and_keeps_every_second(self):
        _, scenario = self.imported("circuit.igc")
        altitudes = igc_altitudes("circuit.igc")
        self.assertEqual(scenario.column("alt"), [gnss for _, gnss in altitudes])
        self.assertEqual(scenario.column("t"), [float(i) for i in range(len(altitudes))])
        self.assertIn("Altitude: GNSS (the file also gives pressure altitude; --altitude pressure takes it); taken as above the geoid (mean sea level): the file has no HFALGALTGPS header.",
                      scenario.comments)
        self.assertIn("618 fixes, recorded from 2017-07-15 12:00:00 to 2017-07-15 12:10:17 UTC, 617 s.",
                      scenario.comments)
        self.check_default_sites(scenario, 95.0, 95.0)
        # The glider lands 800 m east and 100 m south of where it started, at
        # 1.05 degrees west: east and north are the right way round and in metres.
        last = scenario.track[-1]
        self.assertAlmostEqual(last["h0"], 800.0, delta=2.0)
        self.assertAlmostEqual(last["h1"], -100.0, delta=2.0)

    def test_igc_pressure_altitude_on_request(self):
        _, scenario = self.imported("circuit.igc", "--altitude", "pressure")
        self.assertEqual(scenario.column("alt"), [pressure for pressure, _ in igc_altitudes("circuit.igc")])
        self.assertIn("Altitude: pressure, as --altitude asked (the file also gives GNSS altitude).",
                      scenario.comments)

    def test_igc_whose_pressure_altitude_is_zero_takes_gnss(self):
        _, scenario = self.imported("zero-pressure.igc")
        self.assertEqual(scenario.column("alt"), [1200.0 + 3 * i for i in range(12)])
        self.assertIn("Altitude: GNSS (the file's pressure altitude is absent or zero throughout); taken as above the geoid (mean sea level): the file has no HFALGALTGPS header.",
                      scenario.comments)
        self.assertIn("12 fixes, recorded from 2017-07-15 10:00:00 to 2017-07-15 10:00:11 UTC, 11 s.",
                      scenario.comments)

    def test_igc_across_midnight_counts_on_and_takes_pressure_where_gnss_is_zero(self):
        # This one gives its date as HFDTEDATE:150717,01.
        _, scenario = self.imported("midnight.igc")
        self.assertEqual(scenario.column("t"), [2.0 * i for i in range(21)])
        self.assertEqual(scenario.column("alt"), [300.0 + i for i in range(21)])
        self.assertIn("21 fixes, recorded from 2017-07-15 23:59:40 to 2017-07-16 00:00:20 UTC, 40 s.",
                      scenario.comments)
        self.assertIn("Altitude: pressure (the file's GNSS altitude is absent or zero throughout).",
                      scenario.comments)
        self.check_default_sites(scenario, 300.0, 320.0)

    def test_gpx_1_0_keeps_the_first_of_fixes_at_one_time(self):
        _, scenario = self.imported("gpx10.gpx")
        self.assertEqual(scenario.column("t"), [0.0, 4.0, 8.0, 12.0, 16.0])
        self.assertEqual(scenario.column("alt"), [1500.0, 1504.5, 1509.0, 1512.25, 1515.0])
        self.assertIn("Altitude: the file's own.", scenario.comments)
        self.check_default_sites(scenario, 1500.0, 1515.0)

    def test_gpx_1_1_two_segments_make_one_flight_and_the_gap_is_reported(self):
        result, scenario = self.imported("two-segments.gpx", expect_gaps=True)
        self.assertEqual(scenario.column("t"), [0.0, 5.0, 10.0, 100.0, 105.25])
        self.assertEqual(scenario.column("alt"), [20.0, 80.0, 140.0, 400.0, 410.0])
        gaps = result.stderr.strip().splitlines()
        self.assertEqual(len(gaps), 1, result.stderr)
        self.assertIn("two-segments.gpx: a gap of 90 s between fix 3 (t = 10 s) and fix 4", gaps[0])
        # South of the equator and west of Greenwich, flying north-east.
        last = scenario.track[-1]
        self.assertGreater(last["h0"], 1000.0)
        self.assertGreater(last["h1"], 1000.0)

    def test_a_longer_max_gap_lets_the_gap_pass(self):
        result, _ = self.imported("two-segments.gpx", "--max-gap", "90")
        self.assertEqual(result.stderr, "")

    def test_gpx_points_without_elevation_take_it_from_their_neighbours(self):
        _, scenario = self.imported("missing-ele.gpx")
        # 100 at t 2 and 140 at t 7 give 108 at t 3; the last copies the one before.
        self.assertEqual(scenario.column("alt"), [90.0, 100.0, 108.0, 140.0, 140.0])
        self.assertIn("2 fixes without an altitude take it from their neighbours.", scenario.comments)

    def test_kml_track(self):
        _, scenario = self.imported("flight.kml")
        self.assertEqual(scenario.column("t"), [0.0, 10.0, 20.0, 30.0])
        self.assertEqual(scenario.column("alt"), [300.0, 320.0, 340.0, 355.5])
        self.assertEqual(scenario.title, "Replay of flight.kml")
        # Longitude 121.5 west, growing toward the east; latitude growing.
        self.assertTrue(all(row["h0"] > 0 and row["h1"] > 0 for row in scenario.track[1:]))

    def test_nmea_by_its_format_name(self):
        _, scenario = self.imported("nmea-log.txt", "--format", "nmea")
        self.assertEqual(scenario.column("t"), [float(i) for i in range(6)])
        self.assertEqual(scenario.column("alt"), [545.4 + 2 * i for i in range(6)])
        self.assertIn("Imported by tools/import-track from nmea-log.txt (nmea):", scenario.comments)

    def test_igc_long_pause_within_one_day_is_a_gap_not_a_step_back(self):
        # 10:00 to 23:00 on the same day: no time fell back, so none went back.
        # By default a break of more than an hour ends the flight (the longer
        # side is kept), and --strict refuses it; as a break, 46,800 s long.
        with tempfile.TemporaryDirectory(prefix="import-") as work:
            flight = os.path.join(work, "pause.igc")
            with open(flight, "w") as f:
                f.write("AXXX001 test\nHFDTE150717\nB1000005206343N00006198WA0058700558\n"
                        "B1000015206343N00006198WA0058700558\n"
                        "B2300005206353N00006188WA0058800560\n")
            result = run_import([flight, "--out", work, "--strict"])
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("fix 3 at 23:00:00 UTC lies 22 m from fix 2, 46799 s before it", result.stderr)
            self.assertNotIn("back in time", result.stderr)
            result = run_import([flight, "--out", work])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("beyond a break of more than an hour", result.stderr)
            self.assertEqual(Scenario(os.path.join(work, "pause.scn")).column("t"), [0.0, 1.0])

    def test_track_rows_have_fixed_decimals_and_no_negative_zero(self):
        _, scenario = self.imported("midnight.igc")
        with open(os.path.join(os.path.dirname(scenario.path), scenario.track_file)) as f:
            rows = f.read().splitlines()[1:]
        for row in rows:
            self.assertRegex(row, r"^\d+\.\d{3},-?\d+\.\d{4},-?\d+\.\d{4},-?\d+\.\d{3}$")
            self.assertIsNone(re.search(r"-0\.0+(,|$)", row), row)


if __name__ == "__main__":
    unittest.main(verbosity=2)
