#!/usr/bin/python3
"""The airfields around a flight as its sites, take-off and landing found
from speed and height, and the altitude reference found on the ground.
tests/import/airfields.dat is a small database in apt.dat's form (made up
for these tests); the published field elevations are checked against the
database that scripts/setup installs."""
import math
import os
import sys
import unittest

from import_runner import REPO, ImportCase, fixture, read_report, run
from make_circuit_igc import b_record

sys.path.insert(0, os.path.join(REPO, "tools"))
from track_import import airfields, geoid  # noqa: E402

FIELDS = fixture("airfields.dat")
FOOT_M = 0.3048
KESTREL_M = 623 * FOOT_M            # Kestrel Field's elevation in the small database
RUNWAY = (52.06, -1.05)             # the middle of its runway, 1.4 km long east to west


def flight(height, stand_s=90, lat0=RUNWAY[0], lon0=RUNWAY[1], start_flying=False, end_flying=False):
    """Fixes every 2 s: standing on Kestrel Field's runway, a roll, a climb
    out east at 30 m/s and 3 m/s to 600 m above the field, back west, down
    and standing again; height(t, true) gives the altitude written for the
    true height above mean sea level at t."""
    fixes, t = [], 0
    east_m = 0.0
    true = KESTREL_M

    def add():
        lat = lat0
        lon = lon0 + east_m / (111320.0 * math.cos(math.radians(lat0)))
        fixes.append((t, lat, lon, height(t, true, lat, lon)))

    if not start_flying:
        for _ in range(stand_s // 2):
            add()
            t += 2
    else:
        true += 600.0
        east_m = 6000.0
    for leg, (speed, climb, seconds) in enumerate(((30, 3, 200), (30, 0, 300), (-30, 0, 600), (-30, -3, 200),
                                                   (30, 0, 300))):
        if start_flying and leg == 0:
            continue
        if end_flying and leg == 3:
            break
        for _ in range(seconds // 2):
            east_m += speed * 2
            true += climb * 2
            t += 2
            add()
    if not end_flying:
        for _ in range(stand_s // 2):
            t += 2
            add()
    return fixes


def gpx(fixes):
    rows = "".join(f'<trkpt lat="{lat:.7f}" lon="{lon:.7f}"><ele>{alt:.2f}</ele>'
                   f"<time>2021-05-01T{10 + t // 3600:02d}:{t // 60 % 60:02d}:{t % 60:02d}Z</time></trkpt>\n"
                   for t, lat, lon, alt in fixes)
    return ('<?xml version="1.0"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
            f"<trk><trkseg>\n{rows}</trkseg></trk></gpx>\n")


def igc(fixes, header, pressure=False):
    def b(t, lat, lon, alt):
        return b_record(10 * 3600 + t, lat, lon, round(alt) if pressure else 0, 0 if pressure else round(alt))
    return "\r\n".join(["AXXX001 test", "HFDTE010521"] + header + [b(*f) for f in fixes]) + "\r\n"


def geoid_at(lat, lon):
    import numpy as np
    return float(geoid.geoid_heights(np.array([lat]), np.array([lon]))[0])


def ground_line(stdout, word):
    return next(line for line in stdout.splitlines() if line.startswith(word + ": "))


class Database(unittest.TestCase):
    def test_fields_rows_and_names(self):
        fields = airfields.read(FIELDS)
        got = {name: (round(lat, 7), round(lon, 7), round(elevation, 3), bool(tower))
               for name, lat, lon, elevation, tower in zip(fields.names, fields.lat, fields.lon, fields.elevation,
                                                           fields.tower)}
        long_name = next(name for name in got if name.startswith("Long Name"))
        self.assertEqual(got, {
            # At the tower viewpoint where there is one, else the runways' middle, at the field elevation.
            "Kestrel Field (XKES)": (52.061, -1.05, round(KESTREL_M, 3), True),
            "West Strip (XWST)": (52.063, -1.09, round(328 * FOOT_M, 3), False),
            "Hill Heliport (XHEL)": (52.1, -1.0, round(1000 * FOOT_M, 3), False),         # "[H] ... [H]"
            "Lake Seaplane Base (XSEA)": (52.0, -1.19, round(10 * FOOT_M, 3), False),     # "[S] ..."
            long_name: (52.2, -1.0, round(100 * FOOT_M, 3), False),
            "Zweibrücken (XBRU)": (52.3, -1.0, round(200 * FOOT_M, 3), False),   # a Latin-1 name
        })
        # Cut to what the host's site record holds, the ident kept; the closed field left out.
        self.assertLessEqual(len(long_name.encode("utf-8")), 207)
        self.assertTrue(long_name.endswith("Name (XLNG)"), long_name)

    def test_the_field_under_a_point(self):
        fields = airfields.read(FIELDS)
        for where, lat, lon, expected in (
                ("on the runway's west end", 52.06, -1.0595, "Kestrel Field (XKES)"),
                ("900 m north of the runway", 52.0681, -1.045, "Kestrel Field (XKES)"),
                ("1.2 km north of the runway", 52.0708, -1.045, None),
                ("beside the heliport's pad", 52.1005, -1.0, "Hill Heliport (XHEL)"),
                ("on the closed field", 52.08, -1.09, None)):
            with self.subTest(where):
                under = airfields.field_under(fields, lat, lon)
                self.assertEqual(None if under is None else fields.names[under], expected)

    def test_a_bad_row_names_its_line(self):
        bad = os.path.join(self.tmp(), "apt.dat")
        with open(bad, "w") as f:
            f.write("I\n1000 Version\n\n1 623 0 0 XKES Kestrel Field\n100 30.00 1 0 0.25 0 2 0 08 north\n99\n")
        with self.assertRaisesRegex(Exception, r"apt.dat: line 5: '100 30.00 .*': not an apt.dat row of that kind"):
            airfields.read(bad)

    def tmp(self):
        import tempfile
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return folder.name

    def test_installed_database_against_published_elevations(self):
        # Each field's published elevation (its AIP or the FAA's), and a
        # point on one of its runways.
        fields = airfields.read(airfields.DATABASE)
        for ident, lat, lon, published_ft in (("EDKA", 50.8233, 6.1860, 623), ("LSZH", 47.4580, 8.5480, 1416),
                                              ("MMMX", 19.4360, -99.0720, 7316), ("KLAX", 33.9425, -118.4081, 128),
                                              ("EGLL", 51.4775, -0.4614, 83)):
            with self.subTest(ident):
                under = airfields.field_under(fields, lat, lon)
                self.assertIsNotNone(under)
                self.assertTrue(fields.names[under].endswith(f"({ident})"), fields.names[under])
                self.assertAlmostEqual(float(fields.elevation[under]), published_ft * FOOT_M, delta=1.0)
        # "[H] Silverstone [H]" in the database: its marks stand in no name.
        self.assertIn("Silverstone (EGBV)", fields.names)
        self.assertEqual([name for name in fields.names if "[H]" in name or "[S]" in name], [])


class Reference(ImportCase):
    def import_it(self, name, text, *arguments):
        return self.imported(name, text, "--airfields", FIELDS, *arguments)

    def test_the_reference_found_on_the_ground_and_its_correction(self):
        n = geoid_at(*RUNWAY)
        self.assertGreater(n, 40.0)   # the geoid stands well above the ellipsoid here

        def drift(t, true, lat, lon):   # a pressure altitude 58 m low at take-off, 40 m low at landing
            return true - 58.0 + 18.0 * t / 1780.0
        cases = (   # named as --json names them
            ("geoid", lambda t, true, lat, lon: true, "above mean sea level (the geoid)"),
            ("ellipsoid", lambda t, true, lat, lon: true + geoid_at(lat, lon), "above the WGS84 ellipsoid"),
            ("pressure", drift, "a pressure altitude: 57.4 m below Kestrel Field (XKES)'s 190 m at take-off, "
                                "40.6 m below it at landing; corrected by that offset, carried from take-off to "
                                "landing over time"),
            ("takeOff", lambda t, true, lat, lon: true - KESTREL_M, "above the take-off point"),
            ("feet", lambda t, true, lat, lon: true / FOOT_M, "feet, written as metres"),
        )
        for name, height, said in cases:
            with self.subTest(name):
                fixes = flight(height)
                report_file = os.path.join(self.work, "report.json")
                result, scenario = self.import_it(f"{name}.gpx", gpx(fixes), "--json", report_file)
                altitude = read_report(report_file)["altitude"]
                self.assertEqual((altitude["reference"], altitude["readAs"], sorted(altitude["offsets"]),
                                  altitude["against"]["landing"]),
                                 (name, name, ["landing", "take-off"], "Kestrel Field (XKES)'s 190 m"))
                self.assertIn(f"heights: read as {said}", result.stdout)
                self.assertEqual(result.stderr, "")
                alt = scenario.column("alt")
                truth = flight(lambda t, true, lat, lon: true)
                # Both ends on the field, and the top of the climb, at their true
                # heights (the pressure's drift held past the stands' middles).
                for i in (0, len(truth) // 3, len(truth) - 1):
                    self.assertAlmostEqual(alt[i], truth[i][3], delta=1.0, msg=f"fix {i + 1}")
                self.assertIn(f"Heights: read as {said}", " ".join(scenario.comments))

    def test_a_log_in_the_air_at_either_end(self):
        for start, end, wanted in ((True, False, "the log starts in the air (790 m as written, 30 m/s over the "
                                                 "ground), so no take-off site stands there, landing at fix "),
                                   (False, True, "take-off at fix 45 (10:01:28 UTC), the log ends in the air")):
            with self.subTest(wanted[:20]):
                fixes = flight(lambda t, true, lat, lon: true, start_flying=start, end_flying=end)
                result, scenario = self.import_it("air.gpx", gpx(fixes))
                self.assertIn(wanted, ground_line(result.stdout, "ground"))
                names = [s[3] for s in scenario.sites]
                self.assertNotIn("take-off", names)
                self.assertNotIn("landing", names)
                self.assertIn("Kestrel Field (XKES)", names)
                # Measured at the end on the ground only.
                self.assertRegex(ground_line(result.stdout, "heights"),
                                 r"read as above mean sea level \(the geoid\): 0\.0 m above Kestrel Field \(XKES\)'s "
                                 r"190 m at (take-off|landing); taken as written")

    def test_heights_that_fit_nothing_are_left_with_a_warning(self):
        for name, text in (("high.gpx", gpx(flight(lambda t, true, lat, lon: true + 600.0))),
                           ("gnss.igc", igc(flight(lambda t, true, lat, lon: true + 100.0), []))):
            with self.subTest(name):
                result, scenario = self.import_it(name, text)
                self.assertIn("heights: left as written, fitting no reference", result.stdout)
                self.assertIn("warning: the heights fit no reference", result.stderr)
                self.assertAlmostEqual(scenario.column("alt")[0], KESTREL_M + (600.0 if name == "high.gpx" else 100.0),
                                       delta=0.6)

    def test_a_pressure_altitude_near_true_keeps_its_offset_taken_off(self):
        # An IGC file's pressure altitude, 6 m high on the ground (in whole
        # metres, 6.1): near the
        # geoid, but a pressure altitude, so its offset is taken off.
        text = igc(flight(lambda t, true, lat, lon: true + 6.0), [], pressure=True)
        result, scenario = self.import_it("baro.igc", text)
        self.assertIn("heights: read as a pressure altitude: 6.1 m above Kestrel Field (XKES)'s 190 m at take-off",
                      result.stdout)
        self.assertEqual(result.stderr, "")
        self.assertAlmostEqual(scenario.column("alt")[0], round(KESTREL_M), delta=0.6)

    def test_a_header_the_ground_disagrees_with(self):
        # Labelled ELL, yet standing at the field's height read as above the geoid.
        text = igc(flight(lambda t, true, lat, lon: true), ["HFALGALTGPS:ELL"])
        result, scenario = self.import_it("ell.igc", text)
        self.assertIn("HFALGALTGPS:ELL says the heights are above the WGS84 ellipsoid, but on the ground they are "
                      "above mean sea level (the geoid)", result.stderr)
        self.assertAlmostEqual(scenario.column("alt")[0], KESTREL_M, delta=0.6)


class FlarmWithoutHeader(ImportCase):
    def test_ellipsoid_heights_found_where_the_glider_stood(self):
        # The first 40 fixes of a FLARM logger's IGC file from a gliding
        # competition at Leverkusen (EDKL), 15 July 2017: github.com/Turbo87/
        # igc-parser (MIT licence), fixtures/2017-07-15-lev/999_77fg8bt1.IGC,
        # its task left out. It has no HFALGALTGPS header, and its GNSS heights
        # stand 47.6 m above the field: the geoid's height there.
        report_file = os.path.join(self.work, "report.json")
        with open(fixture("flarm-take-off.igc"), newline="") as f:
            result, scenario = self.imported("flarm.igc", f.read(), "--json", report_file)
        report = read_report(report_file)
        self.assertEqual((report["altitude"]["reference"], report["warnings"]), ("ellipsoid", []))
        self.assertEqual(report["stands"]["takeOff"]["fix"], 10)
        written = report["altitude"]["offsets"]["take-off"]
        self.assertGreater(written, 40.0)
        self.assertLess(abs(report["stands"]["takeOff"]["alt"] - 154 * FOOT_M), 3.0)
        self.assertEqual(scenario.sites[0][3], "Leverkusen (EDKL)")


class AdsbExports(ImportCase):
    """Two cuts of the OpenSky Network's ADS-B records that the traffic
    library (github.com/xoolive/traffic, MIT licence) ships as samples,
    calibration/munich and calibration/london_heathrow, written as
    Flightradar24's CSV: a take-off from Munich (EDDM, 1,487 ft published)
    and a landing at Southend (EGMC, 49 ft) whose record stops two fixes
    after touch-down. Such exports write 0 for an aircraft on the ground."""

    def test_zero_on_the_ground_is_the_field_not_a_height(self):
        for name, end, field_ft, fix, zeros in (("adsb-take-off.csv", "takeOff", 1487, 19, 19),
                                                ("adsb-landing.csv", "landing", 49, 23, 2)):
            with self.subTest(name):
                report_file = os.path.join(self.work, "report.json")
                with open(fixture(name)) as f:
                    text = f.read()
                result, scenario = self.imported(name, text, "--json", report_file)
                report = read_report(report_file)
                stand = report["stands"][end]
                self.assertEqual(stand["fix"], fix)
                self.assertAlmostEqual(stand["alt"], field_ft * FOOT_M, delta=0.01)
                self.assertEqual((report["altitude"]["reference"], report["altitude"]["offsets"]), ("pressure", None))
                self.assertIn("written 0 on the ground", result.stdout)
                # Every fix written 0 stands on the field; those in the air keep their feet.
                written = [int(line.split(",")[-3]) for line in text.splitlines()[1:]]
                for feet, alt in zip(written, scenario.column("alt")):
                    self.assertAlmostEqual(alt, field_ft * FOOT_M if feet == 0 else feet * FOOT_M, delta=0.01)
                self.assertEqual(written.count(0), zeros)


class Sites(ImportCase):
    def test_the_airfields_around_the_flight(self):
        fixes = flight(lambda t, true, lat, lon: true)
        result, scenario = self.imported("circuit.gpx", gpx(fixes), "--airfields", FIELDS)
        # In the order the flight first comes within 10 km of each (those near
        # its start by their place in the database): the heliport 4.4 km off,
        # the seaplane base once the flight has turned west; the closed field
        # and those 15 km north not.
        self.assertEqual([s[3] for s in scenario.sites], ["Kestrel Field (XKES)", "West Strip (XWST)",
                                                          "Hill Heliport (XHEL)", "Lake Seaplane Base (XSEA)"])
        self.assertEqual([s[2] for s in scenario.sites], [round(f * FOOT_M, 3) for f in (623, 328, 1000, 10)])
        self.assertIn(f"sites: 4, 4 airfields of {FIELDS} within 10 km of the flight\n", result.stdout)
        self.assertEqual(scenario.site_source, f"4 airfields of {FIELDS} within 10 km of the flight")
        # The origin is the first site, the tower.
        self.assertEqual(scenario.sites[0][:2], (0.0, 0.0))
        result, scenario = self.imported("circuit.gpx", gpx(fixes), "--airfields", FIELDS, "--sites", "ends")
        self.assertEqual([s[3] for s in scenario.sites], ["take-off", "landing"])
        self.assertEqual(scenario.site_source, "the first and last fix (--sites ends)")

    def test_a_stand_on_no_airfield_is_a_site(self):
        # A launch and a landing 20 km south of every field.
        fixes = flight(lambda t, true, lat, lon: true, lat0=51.85)
        result, scenario = self.imported("field.gpx", gpx(fixes), "--airfields", FIELDS)
        self.assertEqual([s[3] for s in scenario.sites], ["take-off", "landing"])
        # Take-off and landing are no airfields, and are not counted as any.
        self.assertEqual(scenario.site_source, f"take-off and landing, with no airfield of {FIELDS} within 10 km "
                                               "of the flight")
        self.assertIn("not checked against the ground: the take-off is on no airfield (and no --terrain); "
                      "the landing is on no airfield (and no --terrain)", result.stdout)

    def test_an_airfield_beyond_the_terrain_stands_on_the_flat_ground(self):
        from terrain_test import geotiff, plane
        tile = os.path.join(self.work, "tile.tif")
        geotiff(tile, 8.0, 46.9, 200, 400, 0.0005)      # 8.0 to 8.1 E, 46.9 to 47.1 N
        fields = os.path.join(self.work, "apt.dat")
        with open(fields, "w") as f:                     # 6.8 km east of the flight, off the tile
            f.write("I\n1000 Version\n\n1 1000 0 0 XFAR Far Field\n"
                    "100 30.00 1 0 0.25 0 2 0 09 47.0000000 8.1300000 0 0 2 0 0 0 27 47.0000000 8.1500000 0 0 2 0 0 0\n"
                    "99\n")
        # Standing 60 s on the tile's ground, then north at 20 m/s, climbing 2 m/s.
        fixes = [(t, 47.0 + max(t - 60, 0) * 20 / 111200, 8.05,
                  float(plane(47.0 + max(t - 60, 0) * 20 / 111200, 8.05)) + 2.0 * max(t - 60, 0))
                 for t in range(0, 260, 2)]
        result, scenario = self.imported("launch.gpx", gpx(fixes), "--terrain", tile, "--airfields", fields)
        self.assertEqual([s[3] for s in scenario.sites], ["take-off", "Far Field (XFAR)"])
        self.assertIn(f"sites: 2, 1 airfield of {fields} within 10 km of the flight, and take-off\n", result.stdout)
        self.assertEqual(scenario.sites[1][2], round(1000 * FOOT_M, 3))
        self.assertRegex(ground_line(result.stdout, "heights"),
                         r"^heights: read as above mean sea level \(the geoid\): 0\.0 m above the terrain's 7500 m")
        self.assertEqual(scenario.terrain_file, "launch-terrain.bin")

    def test_hundreds_of_airfields_along_a_long_flight(self):
        # Los Angeles to New York at 10 km, over the installed database: a
        # straight line in latitude and longitude, a fix every 5 s.
        fixes = [(i * 5, 33.9425 + (40.64 - 33.9425) * i / 3000, -118.41 + (118.41 - 73.78) * i / 3000, 10000.0)
                 for i in range(3001)]
        result, scenario = self.imported("airliner.gpx", gpx(fixes))
        self.assertGreater(len(scenario.sites), 300)
        self.assertEqual(len({s[3] for s in scenario.sites}), len(scenario.sites))
        # From the west coast to the east, as the flight meets them.
        self.assertTrue(scenario.sites[0][3].endswith("(KLAX)"), scenario.sites[0])
        east = [s[0] for s in scenario.sites]
        self.assertLess(east[0], east[len(east) // 2])
        self.assertLess(east[len(east) // 2], east[-1])


if __name__ == "__main__":
    run()
