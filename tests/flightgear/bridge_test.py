#!/usr/bin/python3
"""The bridge's own parts, without FlightGear: the frame's conversions, the
channels' lines and packets, the survey's sites and terrain grid, and the
replay scenario's lines, the airport data. In make test: none of it needs
FlightGear running."""
from __future__ import annotations

import gzip
import math
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from harness import run  # noqa: E402  the one harness
from emulator_exit import EXIT  # noqa: E402
from flightgear.bridge.emulator_link import EmulatorFailed, EmulatorLink  # noqa: E402
from flightgear.bridge.flight import frames_due, key_line, position_at, read_track, stretches  # noqa: E402
from flightgear.bridge.recorded_flight import SCENERY, bucket, in_scenery, scenario_origin  # noqa: E402
from flightgear.bridge.session import FrameRecord, Session  # noqa: E402
from flightgear.sim.channels import Channels, FDM_SIZE, EyeLine, native_fdm_packet, parse_out_line  # noqa: E402
from flightgear.sim.fgfs_process import FlightGearFailed, Simulator, stop  # noqa: E402
from flightgear.world.airports import APT_DAT, airport_known  # noqa: E402
from flightgear.bridge.shown_texts import ShownTexts  # noqa: E402
from flightgear.world.screen import place_on_screen  # noqa: E402
from flightgear.world.frame import Origin, seen_from, to_geodetic, to_local, view_direction  # noqa: E402
from flightgear.world.survey import Grid, grid_request, read_airports, site_name, write_terrain  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
PHNL = Origin(21.321823679, -157.923560858, 3.962)


class FrameTest(unittest.TestCase):
    def test_to_geodetic_undoes_to_local_within_a_millimetre(self):
        for h0, h1, alt in [(0, 0, 4), (2100, -2100, 300), (-20000, 15000, 7500), (50000, 50000, 10)]:
            back = to_local(*to_geodetic(h0, h1, alt, PHNL), PHNL)
            self.assertLess(math.dist(back, (h0, h1, alt)), 1e-3, (h0, h1, alt))

    def test_view_direction_turns_the_plug_ins_angles_into_flightgears(self):
        # (pitch, heading) of the plug-in -> FlightGear's (heading, pitch), degrees.
        cases = [((0.0, 0.0), (90.0, 0.0)), ((0.0, math.pi / 2), (0.0, 0.0)), ((0.0, math.pi), (270.0, 0.0)),
                 ((0.3, -math.pi / 2), (180.0, -17.19)), ((-0.2, 0.0), (90.0, 11.46))]
        for (pitch, heading), (fg_heading, fg_pitch) in cases:
            got = view_direction((0.0, 0.0, 100.0), pitch, heading, PHNL)
            self.assertAlmostEqual((got[0] - fg_heading + 180) % 360 - 180, 0.0, delta=0.01)
            self.assertAlmostEqual(got[1], fg_pitch, delta=0.01)

    def test_straight_down_is_the_planes_down_tilted_by_the_earths_curve(self):
        # Straight down at the origin; 28 km away the plane's down leans from
        # the local vertical by the angle between the two, distance / radius.
        _heading, pitch = view_direction((0.0, 0.0, 7500.0), 1.5707964, 0.0, PHNL)
        self.assertLess(abs(pitch + 90.0), 1e-3)
        _heading, pitch = view_direction((20000.0, 20000.0, 7500.0), 1.5707964, 0.0, PHNL)
        self.assertAlmostEqual(pitch + 90.0, math.degrees(math.hypot(20000, 20000) / 6.371e6), delta=0.005)


class ScreenTest(unittest.TestCase):
    FOCAL = 400 / math.tan(math.radians(27.5))  # pixels, for 55 degrees across 800

    def test_a_point_falls_where_flightgears_view_looks(self):
        f = self.FOCAL
        # (point east, north, up of the eye; FlightGear's heading, pitch) -> (x, y) or None
        cases = [(((1000, 0, 0), 90, 0), (400, 300)),
                 (((1000, -100, 0), 90, 0), (400 + f * 0.1, 300)),  # south is to the right looking east
                 (((100, 1000, 0), 0, 0), (400 + f * 0.1, 300)),
                 (((1000, 0, 100), 90, 0), (400, 300 - f * 0.1)),
                 (((1000, 0, -1000 * math.tan(math.radians(10))), 90, -10), (400, 300)),
                 # Straight down, the heading up the picture.
                 (((1000, 0, -7500), 90, -90), (400, 300 - f * 1000 / 7500)),
                 (((0, 1000, -7500), 90, -90), (400 - f * 1000 / 7500, 300)),
                 (((-1000, 0, 0), 90, 0), None),  # behind the eye
                 (((1000, 1000, 0), 90, 0), None)]  # beyond the window's edge
        for (point, heading, pitch), expected in cases:
            got = place_on_screen(point, heading, pitch, 800, 600)
            if expected is None:
                self.assertIsNone(got, (point, heading, pitch))
            else:
                self.assertIsNotNone(got)
                self.assertAlmostEqual(got.x, expected[0], delta=1e-6, msg=(point, heading, pitch))
                self.assertAlmostEqual(got.y, expected[1], delta=1e-6, msg=(point, heading, pitch))

    def test_the_aircraft_size_is_its_span_at_its_distance(self):
        place = place_on_screen((700, 0, 0), 90, 0, 800, 600)
        self.assertAlmostEqual(place.size, self.FOCAL * 11 / 700, delta=1e-9)  # 12.07 px: just not marked

    def test_seen_from_the_eye_is_east_north_up_there(self):
        eye = to_geodetic(0.0, 0.0, 100.0, PHNL)
        for point, expected in (((1000.0, 0.0, 100.0), (1000.0, 0.0, 0.0)), ((0.0, -500.0, 600.0), (0.0, -500.0, 500.0))):
            got = seen_from(eye, point, PHNL)
            self.assertLess(math.dist(got, expected), 0.2, point)  # the Earth's curve: 0.08 m down at 1 km


class ShownTextsTest(unittest.TestCase):
    STATUS, NEXT, SITE = (1, "zoom : 0.10 - pos : do"), (1, "zoom : 0.19 - pos : do"), (10, "PHNL Honolulu Intl")

    def test_the_latest_of_each_text_stands_for_four_seconds(self):
        # frames of (t, texts) -> (site text, status text) standing after the last
        cases = [([(0.0, (self.STATUS,)), (1.0, (self.NEXT,))], ("", self.NEXT[1])),
                 ([(0.0, (self.STATUS,)), (3.95, ())], ("", self.STATUS[1])),
                 ([(0.0, (self.STATUS,)), (4.0, ())], ("", "")),
                 ([(0.0, (self.SITE,)), (1.0, (self.STATUS,)), (4.5, ())], ("", self.STATUS[1])),
                 ([(0.0, (self.SITE, self.STATUS))], (self.SITE[1], self.STATUS[1])),
                 ([(0.0, (self.STATUS, self.NEXT))], ("", self.NEXT[1])),
                 ([(t / 10, (self.SITE,)) for t in range(100)], (self.SITE[1], ""))]
        for frames, expected in cases:
            texts = ShownTexts()
            for t, shown in frames:
                got = texts.show(t, shown)
            self.assertEqual(got, expected, frames[:3])


class ChannelsTest(unittest.TestCase):
    LINE = ("21.3218225083\t-157.9235521870\t328.08399\t14\tOrvane View\t7\t3\t1:77 2:75 3:72\t1\t5.00\t12.5\t"
            "-12.5\t270.0\t1\t1\n")

    def test_out_line_reads_feet_as_metres_and_the_keys(self):
        line = parse_out_line(self.LINE)
        self.assertAlmostEqual(line.alt_m, 100.0, places=4)
        self.assertEqual(line.keys, ((1, 77), (2, 75), (3, 72)))
        self.assertEqual((line.view_name, line.eye_sequence, line.key_count), ("Orvane View", 7, 3))

    def test_out_line_of_other_fields_is_refused(self):
        with self.assertRaises(ValueError):
            parse_out_line("1\t2\t3\n")

    def test_eye_line_keeps_one_line_of_fields_whatever_the_text(self):
        # (site text, status text, marker) -> their four fields
        cases = [(("a\tb\nc", "zoom : 0.10 - pos : do", (12.25, 580.0)),
                  ["|a b c", "|zoom : 0.10 - pos : do", "12.2", "580.0"]),
                 (("", "", None), ["|", "|", "-1.0", "-1.0"])]
        for (site, status, marker), expected in cases:
            eye = EyeLine(1, 2, 30.48, 4, 5, 6, site, status, marker, True, 0, (0.0,) * 9 + (0,))
            text = eye.encode().decode()
            self.assertEqual(text.count("\n"), 1)
            fields = text.rstrip("\n").split("\t")
            self.assertEqual(len(fields), 22)
            self.assertEqual(fields[6:10], expected)
            self.assertEqual(fields[2], "100.00000")  # feet

    def test_native_fdm_packet_is_flightgears_version_24_record(self):
        packet = native_fdm_packet(21.0, -157.0, 100.0, 90.0)
        self.assertEqual(len(packet), FDM_SIZE)
        version, _pad, lon, lat, alt = struct.unpack("!II3d", packet[:32])
        self.assertEqual(version, 24)
        self.assertAlmostEqual(math.degrees(lat), 21.0)
        self.assertAlmostEqual(math.degrees(lon), -157.0)
        self.assertEqual(alt, 100.0)


class SurveyTest(unittest.TestCase):
    def test_terrain_grid_carries_flightgears_heights_onto_the_frame(self):
        grid = Grid(half=200.0, spacing=50.0)
        request = grid_request(PHNL, grid)
        south, west, step_lat, step_lon, rows, columns = request

        def height(lat, lon):  # a plane in latitude and longitude, which bilinear keeps exactly
            return 10.0 + 3000.0 * (lat - PHNL.lat) - 2000.0 * (lon - PHNL.lon)
        with tempfile.TemporaryDirectory() as folder:
            sampled, out = Path(folder) / "t.txt", Path(folder) / "t.bin"
            values = [[height(south + r * step_lat, west + c * step_lon) for c in range(columns)] for r in range(rows)]
            values[0][0] = math.nan  # outside the frame's grid: no post takes it
            sampled.write_text("\n".join(" ".join("nan" if math.isnan(v) else repr(v) for v in row) for row in values))
            self.assertEqual(write_terrain(sampled, request, PHNL, grid, out), 0)
            data = out.read_bytes()
        header, heights = data.split(b"heights\n", 1)
        self.assertIn(b"size 9 9\n", header)
        posts = struct.unpack(f"<{81}f", heights)
        lat, lon, _ = to_geodetic(-200.0, -200.0, 0.0, PHNL)
        self.assertAlmostEqual(posts[0], height(lat, lon), delta=1e-3)
        lat, lon, _ = to_geodetic(200.0, 150.0, 0.0, PHNL)
        self.assertAlmostEqual(posts[7 * 9 + 8], height(lat, lon), delta=1e-3)

    def test_airports_become_sites_in_the_frame(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "a.txt"
            path.write_text("PHNL\t21.321823679\t-157.923560858\t3.962\tHonolulu Intl\n"
                            "PHJR\t21.306718733\t-158.069259321\t6.096\tKALAELOA #1\n")
            sites = read_airports(path, PHNL)
            self.assertEqual([s.name for s in sites], ["PHNL Honolulu Intl", "PHJR KALAELOA \\#1"])
            self.assertLess(math.hypot(sites[0].h0, sites[0].h1), 1e-6)
            self.assertAlmostEqual(sites[1].h0, -15113.0, delta=5.0)
            path.write_text("PHNL\t21.3\n")
            with self.assertRaisesRegex(ValueError, r"a\.txt:1: "):
                read_airports(path, PHNL)

    def test_site_names_fit_the_hosts_record(self):
        self.assertEqual(len(site_name("é" * 300).encode()), 206)
        self.assertEqual(site_name("Two\n lines"), "Two lines")


class AirportTest(unittest.TestCase):
    # An airport, a seaplane base and a heliport, each a header row of its
    # own; identifiers that only stand in a name or in another kind of row
    # are no airport.
    FIXTURE = (b"I\n1000 Version\n\n"
               b"1      13 1 1 PHNL Honolulu Intl near ZZZZ\n"
               b"100   45.72 1 0 0.25 0 2 1 08L 21.3 -157.9 0 0 2 0 0 0 26R\n"
               b"1302 icao_code PHQQ\n"
               b"16      0 0 0 PH55 Seaplane Base\n"
               b"17     10 0 0 PH08 Queens Heliport\n"
               b"10   21.3 -157.9 xxx PHXX 0 0\n99\n")

    def test_an_airport_is_known_only_by_its_header_row(self):
        with tempfile.TemporaryDirectory() as folder:
            data = Path(folder) / "apt.dat.gz"
            data.write_bytes(gzip.compress(self.FIXTURE))
            for ident, known in (("PHNL", True), ("phnl", True), ("PH55", True), ("PH08", True),
                                 ("ZZZZ", False), ("PHQQ", False), ("PHXX", False), ("PHN", False),
                                 ("Honolulu", False), ("P.NL", False), ("", False)):
                self.assertEqual(airport_known(ident, data), known, ident)
            data.write_bytes(b"not gzip")
            with self.assertRaisesRegex(ValueError, r"apt\.dat\.gz: FlightGear's airport data cannot be read"):
                airport_known("PHNL", data)
            with self.assertRaisesRegex(ValueError, r"missing\.gz: FlightGear's airport data cannot be read: "
                                                    r"No such file"):
                airport_known("PHNL", Path(folder) / "missing.gz")

    @unittest.skipUnless(APT_DAT.exists(), "FlightGear's airport data is not installed (scripts/setup flightgear)")
    def test_a_session_that_cannot_be_flown_stops_before_flightgear_starts(self):
        # arguments -> exit status, the message
        cases = [(["--airport", "ZZZZ"], 1, r"fly-flightgear: --airport ZZZZ: FlightGear's airport data "
                                            r"\(.*apt\.dat\.gz\) has no such airport"),
                 (["--flight", "missing.scn"], 1, r"fly-flightgear: missing\.scn: cannot be read: No such file"),
                 (["--flight", "scenarios/approach.scn"], 1,
                  r"fly-flightgear: scenarios/approach\.scn: its header names no tangent plane .*give --origin"),
                 (["--flight", "scenarios/approach.scn", "--minutes", "3"], 1, r"no --minutes with it")]
        with tempfile.TemporaryDirectory() as folder:
            out = Path(folder) / "session"
            for arguments, status, message in cases:
                done = subprocess.run([str(REPO / "tools/fly-flightgear"), "--headless", *arguments, "--out", str(out)],
                                      capture_output=True, text=True, timeout=60, cwd=REPO)
                self.assertEqual(done.returncode, status, arguments)
                self.assertRegex(done.stderr, message)
                self.assertFalse(out.exists(), arguments)


class OptionsTest(unittest.TestCase):
    def test_a_bad_option_is_one_line_about_it_and_bad_input(self):
        # Status 2 would say the plug-in left the host unable to go on.
        # arguments -> the one line, after "fly-flightgear: " and before the --help hint
        cases = [(["--minutes", "0"], r"--minutes takes more than 0 and at most 120 minutes, not 0"),
                 (["--minutes", "500"], r"--minutes takes more than 0 and at most 120 minutes, not 500"),
                 (["--minutes", "nan"], r"--minutes takes more than 0 and at most 120 minutes, not nan"),
                 (["--rate", "1000.5"], r"--rate takes more than 0 and at most 1000 frames a second, not 1000\.5"),
                 (["--minutes", "abc"], r"argument --minutes: invalid float value: 'abc'"),
                 (["--track", "X"], r"--track and --origin go together"),
                 (["--bogus"], r"unrecognized arguments: --bogus")]
        with tempfile.TemporaryDirectory() as folder:
            out = Path(folder) / "session"
            for arguments, line in cases:
                done = subprocess.run([str(REPO / "tools/fly-flightgear"), "--headless", *arguments, "--out", str(out)],
                                      capture_output=True, text=True, timeout=60, cwd=REPO)
                self.assertEqual(done.returncode, EXIT.badInput, arguments)
                self.assertRegex(done.stderr, rf"\Afly-flightgear: {line}; fly-flightgear --help lists the options\n\Z",
                                 arguments)
                self.assertEqual(done.stdout, "", arguments)
                self.assertFalse(out.exists(), arguments)


class ReplayTest(unittest.TestCase):
    def test_key_lines_name_the_keypad_as_the_live_world_does(self):
        self.assertEqual(key_line(1.5, 0x4D, 1), "key 1.500000 KP6 1")
        self.assertEqual(key_line(2.0, 0x4C, 1), "key 2.000000 76 1")

    def test_other_views_become_camera_stretches(self):
        def record(i, tag):
            return FrameRecord(i, (0, 0, 0), tag, (), None, 0, 0.0, 0.0)
        records = [record(i, "fg00" if 3 <= i < 5 or i >= 8 else "orvn") for i in range(10)]
        self.assertEqual(stretches(records, 10.0), ["camera 0.3000 0.5000 fg00", "camera 0.8000 1.0000 fg00"])

    def test_track_reads_as_the_emulator_does(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "t.csv"
            path.write_text("t,h0,h1,alt\n0,0,0,10\n10,100,-50,20\n")
            track = read_track(path)
            self.assertEqual(position_at(track, 5.0), (50.0, -25.0, 15.0))
            self.assertEqual(position_at(track, 20.0), (100.0, -50.0, 20.0))
            for text, where in (("t,h0,h1,alt\n0,0,zero,10\n", r"t\.csv:2: not four"),
                                ("t,h0,h1,alt\n0,0,0,10\n0,1,1,10\n", r"t\.csv:3: the time"),
                                ("t,h0,h1,alt\n0,0,nan,10\n", r"t\.csv:2: not four"),
                                ("t,h0,h1,alt\n0,0,0,10\n", r"t\.csv: a track needs two"),
                                ("time,x\n", r"t\.csv:1: ")):
                path.write_text(text)
                with self.assertRaisesRegex(ValueError, where):
                    read_track(path)
            with self.assertRaisesRegex(ValueError, r"missing\.csv: cannot be read"):
                read_track(Path(folder) / "missing.csv")


class LiveClockTest(unittest.TestCase):
    def test_the_traces_frames_keep_flightgears_seconds(self):
        # (FlightGear's seconds since the flight began, rate) -> frames begun
        for elapsed, rate, due in ((0.0, 20, 1), (0.049, 20, 1), (0.05, 20, 2), (0.3, 10, 4), (0.7, 10, 8),
                                   (10.0, 20, 201), (600.0, 20, 12001), (0.99, 1, 1)):
            self.assertEqual(frames_due(100.0, 100.0 + elapsed, rate), due, (elapsed, rate))


class RecordedFlightTest(unittest.TestCase):
    def test_the_importers_header_gives_the_frames_origin(self):
        header = ("# Imported by tools/import-track from circuit.igc (igc):\n"
                  "# h0 is east and h1 north, in metres, in the tangent plane at 52.0600000, -1.0500000 (take-off).\n"
                  "title x\n")
        self.assertEqual(scenario_origin(header), Origin(52.06, -1.05, 0.0))
        self.assertEqual(scenario_origin(header.replace("52.0600000, -1.0500000", "-33.9, 151.2")),
                         Origin(-33.9, 151.2, 0.0))
        self.assertIsNone(scenario_origin("title hand-written\nsite 0 0 10 field\n"))
        self.assertIsNone(scenario_origin("site 0 0 10 tangent plane at 1, 2\n"))  # not in a comment

    def test_flightgears_scenery_folders_by_degree_square(self):
        for (lat, lon), folder in (((21.32, -157.92), "w160n20/w158n21"), ((64.0, -22.6), "w030n60/w023n64"),
                                   ((-33.9, 151.2), "e150s40/e151s34"), ((0.5, 0.5), "e000n00/e000n00"),
                                   ((-0.5, -0.5), "w010s10/w001s01")):
            self.assertEqual(bucket(lat, lon), SCENERY / folder, (lat, lon))

    @unittest.skipUnless(SCENERY.is_dir(), "FlightGear's scenery is not installed (scripts/setup flightgear)")
    def test_debians_scenery_covers_honolulu_and_not_england(self):
        self.assertTrue(in_scenery(PHNL))
        self.assertFalse(in_scenery(Origin(52.06, -1.05, 0.0)))


class FailureTest(unittest.TestCase):
    """FlightGear that ends, shows a fatal error's dialog, or stops
    answering, and an emulator that ends mid-flight: each is told in one
    line, with FlightGear's log after it, and the wait ends."""

    def simulator(self, folder: Path, command: list[str], log: str) -> Simulator:
        sim = Simulator(log=folder / "fgfs.log")
        sim.log.write_text(log)
        sim.processes.append(subprocess.Popen(command, start_new_session=True))
        self.addCleanup(stop, sim)
        return sim

    def test_flightgear_that_fails_is_told_in_one_line_with_its_log(self):
        cases = [(["true"], "loading\n", r"^FlightGear ended \(exit status 0\); its log, .*fgfs\.log:\nloading"),
                 (["sleep", "30"], "x [ALRT]:Fatal error: no scenery\n",
                  r"^FlightGear reported a fatal error, and its dialog waits; its log, .*:\n.*no scenery")]
        with tempfile.TemporaryDirectory() as folder:
            for command, log, message in cases:
                sim = self.simulator(Path(folder), command, log)
                if command == ["true"]:
                    sim.processes[-1].wait(timeout=5)
                with self.assertRaisesRegex(FlightGearFailed, message):
                    sim.check()

    def test_flightgear_silent_and_idle_is_waiting_on_a_dialog(self):
        with tempfile.TemporaryDirectory() as folder:
            sim = self.simulator(Path(folder), ["sleep", "30"], "")
            session = Session(sim, Channels(), PHNL)
            self.addCleanup(session.channels.close)
            with mock.patch("flightgear.bridge.session.IDLE_STRETCH", 0.5), \
                    mock.patch.object(Simulator, "cpu_seconds", return_value=0.0):
                with self.assertRaisesRegex(FlightGearFailed, r"^FlightGear sat idle for \d+ s without a frame"):
                    session.next_line(timeout=10.0)
            with self.assertRaisesRegex(FlightGearFailed, r"^FlightGear stopped answering: no frame for 1 s"):
                session.next_line(timeout=1.0)

    def test_an_emulator_that_ends_mid_flight_is_told(self):
        link = EmulatorLink(subprocess.Popen(["sh", "-c", "read line; exit 2"], stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE))
        for cleanup in (link.stdout.close, link.stdin.close, link.stop):
            self.addCleanup(cleanup)
        with self.assertRaisesRegex(EmulatorFailed, r"^the emulator ended in the middle of the flight \(exit status 2\)$"):
            link.fly_frame((0.0, 0.0, 100.0), "orvn", [])


if __name__ == "__main__":
    run()
