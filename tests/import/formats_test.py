#!/usr/bin/python3
"""Each fixture format through the importer: which fixes it keeps, their
times from 0, the altitude it takes, the sites it makes and the command it
prints, read from its --json summary. The expected values are read from
the fixtures' own text."""
import json
import os
import re
import tempfile
import unittest

from import_runner import REPO, Scenario, dropped, fixture, fly_command, read_report, run, run_import
from track_import.logger_name import logger_of


def igc_altitudes(name):
    """(pressure, GNSS) of each B record, read straight from the file."""
    with open(fixture(name)) as f:
        return [(int(line[25:30]), int(line[30:35])) for line in f if line.startswith("B")]


class Imports(unittest.TestCase):
    def imported(self, name, *arguments):
        """The scenario, with the --json summary as its report, which also
        holds every line printed on standard error."""
        folder = tempfile.TemporaryDirectory(prefix="import-")
        self.addCleanup(folder.cleanup)
        out = folder.name
        report_file = os.path.join(out, "report.json")
        # The sites at the first and last fix: these fixtures are about reading
        # the formats, not about the airfields around them.
        result = run_import([fixture(name), "--out", out, "--json", report_file, "--sites", "ends"] + list(arguments))
        self.assertEqual(result.returncode, 0, result.stderr)
        report = read_report(report_file)
        stem = os.path.splitext(name)[0]
        self.assertEqual(sorted(os.listdir(out)), sorted(["report.json", stem + "-track.csv", stem + ".scn"]))
        self.assertEqual(report["outputs"], {"scenario": os.path.join(out, stem + ".scn"), "json": report_file,
                                             "track": os.path.join(out, stem + "-track.csv")})
        self.assertEqual(report["format"], os.path.splitext(name)[1][1:] if "--format" not in arguments else
                         arguments[arguments.index("--format") + 1])
        self.assertEqual(result.stderr.splitlines(), [f"import-track: {fixture(name)}: {line}" for line in
                                                      self.gap_lines(report) + report["notes"]],
                         "standard error says what the summary says, and no more")
        scenario = Scenario(os.path.join(out, stem + ".scn"), report)
        self.assertEqual(scenario.track_file, stem + "-track.csv")
        self.assertEqual(scenario.clock, report["clock"]["first"])
        times = scenario.column("t")
        self.assertEqual(times[0], 0.0)
        self.assertEqual(len(times), report["fixes"]["kept"])
        self.assertEqual(times[-1], report["fixes"]["duration"])
        self.assertTrue(all(a < b for a, b in zip(times, times[1:])), times)
        self.check_fly_command(result.stdout, scenario.path)
        return scenario

    @staticmethod
    def gap_lines(report):
        return [f"a gap of {g['seconds']:g} s between fix {g['afterFix']} (t = {g['t']:g} s) and fix "
                f"{g['beforeFix']}; the emulator flies straight across it" for g in report["gaps"]]

    def check_summary(self, scenario, kept, first, last, read_as, **dropped_fixes):
        """The fixes kept, their first and last clock times, what their
        heights were read as above, and what was dropped, by cause."""
        report = scenario.report
        self.assertEqual((report["fixes"]["kept"], report["clock"], report["altitude"]["readAs"]),
                         (kept, {"first": first, "last": last}, read_as))
        self.assertEqual(report["dropped"], dropped(**dropped_fixes))

    def check_fly_command(self, stdout, scn):
        command = fly_command(stdout)
        self.assertEqual(len(command), 4, command)
        for given, wanted in zip(command, ["cmake/wine-run", "build/win32/wineprefix", "build/win32/host-emulator.exe"]):
            self.assertEqual(os.path.abspath(given), os.path.join(REPO, wanted))
        self.assertTrue(os.path.samefile(command[3], scn))

    def check_end_sites(self, scenario, first_alt, last_alt):
        track = scenario.track
        self.assertEqual(scenario.sites, [(0.0, 0.0, first_alt, "take-off"),
                                          (track[-1]["h0"], track[-1]["h1"], last_alt, "landing")])
        self.assertEqual(scenario.ground, min(first_alt, last_alt))

    def test_igc_takes_gnss_altitude_and_keeps_every_second(self):
        scenario = self.imported("circuit.igc")
        altitudes = igc_altitudes("circuit.igc")
        self.assertEqual(scenario.column("alt"), [gnss for _, gnss in altitudes])
        self.assertEqual(scenario.column("t"), [float(i) for i in range(len(altitudes))])
        self.check_summary(scenario, 618, "2017-07-15T12:00:00Z", "2017-07-15T12:10:17Z", "geoid")
        self.assertIn("no HFALGALTGPS header", scenario.report["altitude"]["note"])
        self.check_end_sites(scenario, 95.0, 95.0)
        # The glider lands 800 m east and 100 m south of where it started, at
        # 1.05 degrees west: east and north are the right way round and in metres.
        last = scenario.track[-1]
        self.assertAlmostEqual(last["h0"], 800.0, delta=2.0)
        self.assertAlmostEqual(last["h1"], -100.0, delta=2.0)

    def test_igc_pressure_altitude_on_request(self):
        scenario = self.imported("circuit.igc", "--altitude", "pressure")
        self.assertEqual(scenario.column("alt"), [pressure for pressure, _ in igc_altitudes("circuit.igc")])
        self.check_summary(scenario, 618, "2017-07-15T12:00:00Z", "2017-07-15T12:10:17Z", "pressure")

    def test_igc_whose_pressure_altitude_is_zero_takes_gnss(self):
        scenario = self.imported("zero-pressure.igc")
        self.assertEqual(scenario.column("alt"), [1200.0 + 3 * i for i in range(12)])
        self.check_summary(scenario, 12, "2017-07-15T10:00:00Z", "2017-07-15T10:00:11Z", "geoid")

    def test_igc_across_midnight_counts_on_and_takes_pressure_where_gnss_is_zero(self):
        # This one gives its date as HFDTEDATE:150717,01.
        scenario = self.imported("midnight.igc")
        self.assertEqual(scenario.column("t"), [2.0 * i for i in range(21)])
        self.assertEqual(scenario.column("alt"), [300.0 + i for i in range(21)])
        self.check_summary(scenario, 21, "2017-07-15T23:59:40Z", "2017-07-16T00:00:20Z", "pressure")
        self.check_end_sites(scenario, 300.0, 320.0)

    def test_gpx_1_0_keeps_the_first_of_fixes_at_one_time(self):
        scenario = self.imported("gpx10.gpx")
        self.assertEqual(scenario.column("t"), [0.0, 4.0, 8.0, 12.0, 16.0])
        self.assertEqual(scenario.column("alt"), [1500.0, 1504.5, 1509.0, 1512.25, 1515.0])
        self.check_summary(scenario, 5, "2019-08-03T14:00:00Z", "2019-08-03T14:00:16Z", "geoid", repeatedSecond=1)
        self.check_end_sites(scenario, 1500.0, 1515.0)

    def test_gpx_1_1_two_segments_make_one_flight_and_the_gap_is_reported(self):
        scenario = self.imported("two-segments.gpx")
        self.assertEqual(scenario.column("t"), [0.0, 5.0, 10.0, 100.0, 105.25])
        self.assertEqual(scenario.column("alt"), [20.0, 80.0, 140.0, 400.0, 410.0])
        self.assertEqual(scenario.report["gaps"], [{"afterFix": 3, "beforeFix": 4, "t": 10, "seconds": 90}])
        # The scenario carries it for the replay page, from the last fix before to the first after.
        self.assertEqual(scenario.gaps, [(10.0, 100.0)])
        # South of the equator and west of Greenwich, flying north-east.
        last = scenario.track[-1]
        self.assertGreater(last["h0"], 1000.0)
        self.assertGreater(last["h1"], 1000.0)

    def test_a_longer_max_gap_lets_the_gap_pass(self):
        passed = self.imported("two-segments.gpx", "--max-gap", "90")
        self.assertEqual((passed.report["gaps"], passed.gaps), ([], []))

    def test_gpx_points_without_elevation_take_it_from_their_neighbours(self):
        scenario = self.imported("missing-ele.gpx")
        # 100 at t 2 and 140 at t 7 give 108 at t 3; the last copies the one before.
        self.assertEqual(scenario.column("alt"), [90.0, 100.0, 108.0, 140.0, 140.0])
        self.assertEqual(scenario.report["altitude"]["filled"], 2)

    def test_kml_track(self):
        scenario = self.imported("flight.kml")
        self.assertEqual(scenario.column("t"), [0.0, 10.0, 20.0, 30.0])
        self.assertEqual(scenario.column("alt"), [300.0, 320.0, 340.0, 355.5])
        self.assertEqual(scenario.title, "Replay of flight.kml")
        # Longitude 121.5 west, growing toward the east; latitude growing.
        self.assertTrue(all(row["h0"] > 0 and row["h1"] > 0 for row in scenario.track[1:]))

    def test_kml_whose_times_are_not_in_its_track(self):
        # (fixture, times, altitudes, clock at the first fix, what the summary notes). GpsDump's
        # is a real tracklog's start, whose 31st fix repeats the 30th's second.
        gpsdump_alt = [237.0] + [238.0] * 26 + [239.0, 240.0, 242.0, 243.0, 244.0, 246.0, 249.0, 252.0, 255.0, 258.0,
                                                261.0, 265.0]
        for name, times, altitudes, first, notes in (
                ("fr24.kml", [0.0, 30.0, 60.0], [25.0, 30.0, 200.0], "2019-06-01T10:00:00Z",
                 ["the untimed track of 4 points (a trail) is left out, and its 3 timed waypoints are read as one"]),
                ("gpsdump.kml", [2.0 * i for i in range(31)] + [61.0 + 2 * i for i in range(8)], gpsdump_alt,
                 "2012-01-14T02:12:55Z",
                 ["times from GpsDump's FsInfo: its time_of_first_point and SecondsFromTimeOfFirstPoint",
                  "fixes at the time of the fix before (a repeated second; the first is kept): 1 dropped"])):
            with self.subTest(name):
                scenario = self.imported(name)
                self.assertEqual(scenario.column("t"), times)
                self.assertEqual(scenario.column("alt"), altitudes)
                self.assertEqual(scenario.report["clock"]["first"], first)
                self.assertEqual(scenario.report["notes"], notes)
                self.assertEqual(scenario.report["altitude"]["note"], "the file's own (altitudeMode absolute)")

    def test_nmea_by_its_format_name(self):
        scenario = self.imported("nmea-log.txt", "--format", "nmea")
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
            result = run_import([flight, "--out", work, "--json", "-"])
            self.assertEqual(result.returncode, 0, result.stderr)
            report = json.loads(result.stdout)
            self.assertEqual(report["dropped"], dropped(jump=1))
            self.assertEqual(report["gaps"], [])
            self.assertEqual(Scenario(os.path.join(work, "pause.scn")).column("t"), [0.0, 1.0])

    def test_track_rows_have_fixed_decimals_and_no_negative_zero(self):
        scenario = self.imported("midnight.igc")
        with open(os.path.join(os.path.dirname(scenario.path), scenario.track_file)) as f:
            rows = f.read().splitlines()[1:]
        for row in rows:
            self.assertRegex(row, r"^\d+\.\d{3},-?\d+\.\d{4},-?\d+\.\d{4},-?\d+\.\d{3}$")
            self.assertIsNone(re.search(r"-0\.0+(,|$)", row), row)


class Loggers(unittest.TestCase):
    def test_the_logger_as_the_file_names_it(self):
        cases = [
            ("igc", b"AFLA6NG\r\nHFDTE150717\r\nHFFTYFRType:Flarm-IGC\r\n", "Flarm-IGC"),
            ("igc", b"ALXNGIIFLIGHT:1\r\nHFFTYFRTYPE:LXNAV,LX8080\r\n", "LXNAV LX8080"),
            ("igc", b"AXCT7f8e1c9\r\nHFDTE040920\r\n", "IGC logger XCT"),
            ("igc", b"AXXX001 a home-made logger\r\nHFFTYFRTYPE:\r\n", "IGC logger"),
            ("gpx", b'<?xml version="1.0"?>\n<gpx version="1.1" creator="XCTrack 0.9\x07" xmlns="x">', "XCTrack 0.9"),
            ("gpx", b'<?xml version="1.0"?>\n<gpx version="1.1">', "gpx"),
            ("fr24-csv", b"Timestamp,UTC,Callsign,Position,Altitude,Speed,Direction\n", "Flightradar24"),
            ("nmea", b"$GPGGA,", "nmea"),
        ]
        for fmt, head, logger in cases:
            with self.subTest(head=head):
                self.assertEqual(logger_of(fmt, head), logger)

    def test_the_summary_names_the_logger(self):
        with tempfile.TemporaryDirectory(prefix="import-") as out:
            result = run_import([fixture("two-segments.gpx"), "--out", out, "--json", "-", "--sites", "ends"])
            self.assertEqual(json.loads(result.stdout)["logger"], "Orvane tests", result.stderr)


if __name__ == "__main__":
    run()
