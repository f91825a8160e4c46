#!/usr/bin/python3
"""What real loggers write, each fault cut down to the few records that
show it: what is dropped by default, counted by cause in the --json
summary and said once on standard error, and with --strict refused; gaps
in coverage kept; IGC files' headers, tasks and altitude references."""

from import_runner import ImportCase, dropped, run

# An IGC B record: time, position (DDMMmmm, DDDMMmmm), validity, pressure and GNSS altitude.
def b(time, lat="4700000N", lon="00800000E", valid="A", pressure=1500, gnss=1480):
    return f"B{time}{lat[:7]}{lat[-1]}{lon[:8]}{lon[-1]}{valid}{pressure:05d}{gnss:05d}"


def seconds(start, count, step=1):
    """IGC times HHMMSS from start (seconds of the day)."""
    return [f"{(start + i * step) // 3600:02d}{(start + i * step) // 60 % 60:02d}{(start + i * step) % 60:02d}"
            for i in range(count)]


def igc(*lines, head=("AXXX001 test", "HFDTE150717")):
    return "\r\n".join(list(head) + list(lines)) + "\r\n"


def moving(count, start=36000, lat_step=10):
    """count B records a second apart, moving north by lat_step thousandths of a minute."""
    return [b(t, lat=f"47{i * lat_step:05d}N") for i, t in enumerate(seconds(start, count))]


def gpx(points):
    rows = "".join(f'<trkpt lat="{lat}" lon="{lon}"><ele>{ele}</ele><time>{time}</time></trkpt>\n'
                   for lat, lon, ele, time in points)
    return ('<?xml version="1.0"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
            f"<trk><trkseg>\n{rows}</trkseg></trk></gpx>\n")


def at(second, hour=10):
    return f"2021-05-01T{hour:02d}:{second // 60:02d}:{second % 60:02d}Z"


class RealLoggers(ImportCase):
    def check_said(self, result, scenario):
        """Standard error and the scenario's comments say what the summary
        says: each note once, and every cause of dropped fixes with its count."""
        path = scenario.report["flight"]
        self.assertEqual(result.stderr.splitlines(), [f"import-track: {path}: {n}" for n in scenario.report["notes"]])
        self.assertEqual([c for c in scenario.comments if c.rstrip(".") in scenario.report["notes"]],
                         [n + "." for n in scenario.report["notes"]])
        for cause, count in scenario.report["dropped"].items():
            self.assertEqual(sum(n.endswith(f": {count} dropped") for n in scenario.report["notes"]) > 0,
                             count > 0, cause)

    def test_a_step_back_at_fix_2_drops_that_fix_only(self):
        points = [(47.0, 8.0, 500, at(4)), (47.0, 8.0, 500, at(0))] + \
                 [(47.0 + i * 1e-4, 8.0, 500 + i, at(4 + i)) for i in range(1, 30)]
        result, scenario = self.imported("aventura.gpx", gpx(points))
        self.assertEqual(len(scenario.track), 30)
        self.assertEqual(scenario.column("t"), [float(i) for i in range(30)])
        self.assertEqual(scenario.report["dropped"], dropped(stepBack=1))
        self.check_said(result, scenario)
        self.assertIn("fix 2 at 10:00:00 UTC goes back in time", self.refused("aventura.gpx", gpx(points), "--strict"))

    def test_a_task_line_that_gpsbabel_cannot_read_is_dropped(self):
        text = igc("C150717100000150717000102PowerFLARM task", "CBROKEN TASK LINE", *moving(20))
        result, scenario = self.imported("powerflarm.igc", text)
        self.assertEqual(len(scenario.track), 20)
        self.assertEqual(scenario.report["dropped"], dropped(badTaskLine=1))
        self.check_said(result, scenario)
        self.assertIn("(C) record parse error", self.refused("powerflarm.igc", text, "--strict"))

    def test_a_stale_block_before_the_track_and_a_stray_fix_are_dropped(self):
        stale = [(48.8, 8.0, 400, at(i, hour=8)) for i in range(5)]        # 200 km away, two hours before
        track = [(47.0 + i * 1e-4, 8.0, 500 + i, at(i)) for i in range(20)]
        track[10] = (47.3, 8.0, 510, at(10))                             # one fix 33 km off
        result, scenario = self.imported("gpsmap.gpx", gpx(stale + track))
        self.assertEqual(len(scenario.track), 19)
        self.assertEqual(scenario.column("t")[:3], [0.0, 1.0, 2.0])
        self.assertEqual(scenario.report["dropped"], dropped(jump=6))
        self.assertIn("the first at fix 6: 6 dropped", scenario.report["notes"][0])
        self.check_said(result, scenario)
        self.assertIn("gpsmap.gpx: fix 6 at 10:00:00 UTC lies 200145 m from fix 5, 7196 s before it",
                      self.refused("gpsmap.gpx", gpx(stale + track), "--strict"))

    def test_a_gap_in_coverage_keeps_both_sides_but_another_days_flight_is_dropped(self):
        # An airliner at 250 m/s, a fix every 10 s, beyond its receivers for
        # three hours over an ocean: the arrival is the flight's end.
        def leg(count, lat, second, hour, day="2021-05-01", step=2500 / 111200):
            return [(lat + i * step, -30.0, 11000, f"{day}T{hour + (second + 10 * i) // 3600:02d}:"
                     f"{(second + 10 * i) // 60 % 60:02d}:{(second + 10 * i) % 60:02d}Z") for i in range(count)]
        across_ocean = leg(20, 10.0, 0, 10) + leg(20, 10.0 + 19 * 2500 / 111200 + 2700000 / 111200, 190, 13)
        yesterday = leg(20, 10.0, 0, 10, day="2021-04-30") + leg(30, 10.0, 0, 10)
        for name, points, kept, gap, jump in (("across an ocean", across_ocean, 40, 10800, 0),
                                              ("yesterday's flight first", yesterday, 30, None, 20)):
            with self.subTest(name):
                _, scenario = self.imported("gap.gpx", gpx(points))
                self.assertEqual(len(scenario.track), kept)
                self.assertEqual(scenario.report["dropped"], dropped(jump=jump))
                self.assertEqual([g["seconds"] for g in scenario.report["gaps"]], [gap] if gap else [])
                self.assertEqual(scenario.gaps, [(190.0, 190.0 + gap)] if gap else [])
                # Both ends are the kept side's own: the arrival stands 2,700 km on.
                arrival = scenario.report["sites"]["list"][-1]
                self.assertAlmostEqual(arrival["lat"], points[-1][0], places=6)

    def test_gpx_times_with_offsets_from_utc_are_the_instants_they_name(self):
        # One second apart, each written in another zone's local time, as units
        # set to local time write them; "+1400", ISO's basic form, as well.
        written = ["2021-05-01T14:00:00+14:00", "2021-05-01T14:00:01+1400", "2021-04-30T12:00:02-12:00",
                   "2021-05-01T05:45:03.5+05:45", "2021-04-30T21:30:04-02:30", "2021-05-01T00:00:05Z"]
        points = [(47.0 + i * 1e-4, 8.0, 500, time) for i, time in enumerate(written)]
        _, scenario = self.imported("local.gpx", gpx(points))
        self.assertEqual(scenario.column("t"), [0.0, 1.0, 2.0, 3.5, 4.0, 5.0])
        self.assertEqual(scenario.report["clock"], {"first": "2021-05-01T00:00:00Z", "last": "2021-05-01T00:00:05Z"})
        self.assertEqual(scenario.report["dropped"], dropped())

    def test_fixes_at_ten_a_second_keep_their_tenths_through_the_i_records_tds(self):
        # 30 fixes at 10 Hz, the tenth of each second in the TDS extension: alone,
        # after another extension, after two as a C-Pilot writes them (its I
        # record as twpayne/go-igc's parser tests quote it), or (no I record)
        # not given, when the first fix of each second is kept and the others
        # counted.
        tenths = [(36000 + i // 10, i % 10) for i in range(30)]
        def records(extension):
            return [b(seconds(second, 1)[0], lat=f"47{i * 2:05d}N") + extension(tenth)
                    for i, (second, tenth) in enumerate(tenths)]
        for name, i_record, extension, times, repeated in (
                ("TDS alone", ["I013636TDS"], str, [i / 10 for i in range(30)], 0),
                ("TDS after FXA", ["I023638FXA3939TDS"], lambda t: f"012{t}", [i / 10 for i in range(30)], 0),
                ("C-Pilot", ["I033638FXA3940SIU4141TDS"], lambda t: f"00010{t}", [i / 10 for i in range(30)], 0),
                ("no I record", [], str, [0.0, 1.0, 2.0], 27)):
            with self.subTest(name):
                result, scenario = self.imported("xctracer.igc", igc(*i_record, *records(extension)))
                self.assertEqual(scenario.column("t"), times)
                self.assertEqual(scenario.report["dropped"], dropped(repeatedSecond=repeated))
                self.check_said(result, scenario)

    def test_dji_subtitles_give_heights_above_the_take_off_point(self):
        # The three layouts DJI's drones write, as public parsers' samples show
        # them: the bracketed one per video frame (some firmware writes
        # "longtitude"), also in UTF-16, the Phantom's GPS(...) BAROMETER once
        # a second, the Mavic Mini's, whose third GPS value is a count of
        # satellites, and the first Mini's early one, with only an altitude
        # above sea level.
        def cue(number, start, text):
            return f"{number}\n00:00:{start:06.3f} --> 00:00:{start + 0.033:06.3f}\n{text}\n\n".replace(".", ",", 2)
        bracketed = "".join([
            cue(1, 0.0, '<font size="28">FrameCnt: 1, DiffTime: 33ms\n2023-04-15 14:23:05.123\n[iso: 100] '
                        "[latitude: 47.100000] [longitude: 8.100000] [rel_alt: 1.700 abs_alt: 450.000] </font>"),
            cue(2, 0.033, "FrameCnt: 2\n[latitude: 0.000000] [longitude: 0.000000] [rel_alt: 1.7 abs_alt: 450.0]"),
            cue(3, 0.066, "FrameCnt: 3\n[latitude: 47.100010] [longtitude: 8.100000] [rel_alt: 2.5 abs_alt: 451]"),
            cue(4, 1.0, "FrameCnt: 31\n[iso: 100] [shutter: 1/500.0]")])
        phantom = cue(1, 0.0, "HOME(8.1000,47.1000) 2016.08.03 11:38:01\nGPS(8.1000,47.1000,19) BAROMETER:0.0") + \
            cue(2, 1.0, "HOME(8.1000,47.1000) 2016.08.03 11:38:02\nGPS(8.1001,47.1000,19) BAROMETER:3.2")
        mini = cue(1, 0.0, "F/2.8, SS 30.15, ISO 260, EV -1.7, GPS (8.1000, 47.1000, 17), D 0.00m, H 0.10m "
                           "2020-06-01 09:00:00") + \
            cue(2, 1.0, "F/2.8, SS 30.15, ISO 260, EV -1.7, GPS (8.1001, 47.1000, 17), D 7.60m, H 12.70m")
        first_mini = cue(1, 0.0, "FrameCnt : 1, DiffTime : 33ms\n2021-03-14 14:34:20,384,165\n[iso : 100] "
                                 "[latitude : 47.1000] [longtitude : 8.1000] [altitude: 350.000]") + \
            cue(2, 0.5, "FrameCnt : 16\n[latitude : 47.1001] [longtitude : 8.1000] [altitude: 352.500]")
        for name, text, times, heights, read_as, first, lost in (
                ("bracketed", bracketed, [0.0, 0.066], [1.7, 2.5], "takeOff", "2023-04-15T14:23:05.123Z",
                 {"noFix": 1, "badSentence": 1}),
                ("bracketed, in UTF-16", bracketed.encode("utf-16"), [0.0, 0.066], [1.7, 2.5], "takeOff",
                 "2023-04-15T14:23:05.123Z", {"noFix": 1, "badSentence": 1}),
                ("Phantom", phantom, [0.0, 1.0], [0.0, 3.2], "takeOff", "2016-08-03T11:38:01Z", {}),
                ("Mavic Mini", mini, [0.0, 1.0], [0.1, 12.7], "takeOff", "2020-06-01T09:00:00Z", {}),
                ("first Mini", first_mini, [0.0, 0.5], [350.0, 352.5], "geoid", "2021-03-14T14:34:20.384Z", {})):
            with self.subTest(name):
                result, scenario = self.imported("DJI_0001.SRT", text)
                self.assertEqual(scenario.aircraft, "drone from the log's format: a DJI drone's SRT log")
                self.assertEqual(scenario.column("t"), times)
                self.assertEqual(scenario.column("alt"), heights)
                self.assertEqual(scenario.report["altitude"]["readAs"], read_as)
                self.assertEqual(scenario.report["clock"]["first"], first)
                self.assertEqual(scenario.report["dropped"], dropped(**lost))
                self.check_said(result, scenario)
        self.assertIn("no DJI subtitle cue gives the date and time", self.refused("undated.srt", mini.replace(
            " 2020-06-01 09:00:00", "")))

    def test_a_garbled_b_record_is_dropped_and_counted(self):
        # Three records after a logger's fault, as an XSR logger wrote them (twpayne/go-igc's
        # testdata/igc-PkwnUq.igc): a digit too many in the latitude. --strict hands them to gpsbabel.
        garbled = ["B08590616423468S00332739EA02570-3574100224255", "B08590716423520S00332693EA02561-358309-004239",
                   "B08590816423568S00332645EA02552-359209-004189"]
        text = igc(*moving(10)[:5], *garbled, *moving(10)[5:])
        result, scenario = self.imported("xsr.igc", text)
        self.assertEqual(len(scenario.track), 10)
        self.assertEqual(scenario.report["dropped"], dropped(badSentence=3))
        self.check_said(result, scenario)
        self.assertIn("record parse error", self.refused("xsr.igc", text, "--strict"))

    def test_a_kml_line_drawn_beside_its_timed_track_is_left_out(self):
        # As gpsbabel's own KML of a flight draws it: the timed gx:Track, and the
        # same points again as an untimed LineString, which is no second flight.
        coords = [(8.0 + i * 1e-4, 47.0, 500 + i) for i in range(5)]
        text = ('<?xml version="1.0"?>\n<kml xmlns="http://www.opengis.net/kml/2.2" '
                'xmlns:gx="http://www.google.com/kml/ext/2.2"><Document><Placemark><gx:Track>'
                "<altitudeMode>absolute</altitudeMode>" + "".join(f"<when>{at(i)}</when>" for i in range(5)) +
                "".join(f"<gx:coord>{lon} {lat} {alt}</gx:coord>" for lon, lat, alt in coords) +
                "</gx:Track></Placemark><Placemark><LineString><altitudeMode>absolute</altitudeMode><coordinates>" +
                " ".join(f"{lon},{lat},{alt}" for lon, lat, alt in coords) +
                "</coordinates></LineString></Placemark></Document></kml>\n")
        result, scenario = self.imported("beside.kml", text)
        self.assertEqual(scenario.column("t"), [0.0, 1.0, 2.0, 3.0, 4.0])
        self.assertEqual(scenario.report["notes"],
                         ["the untimed track points (a line drawn beside the timed track) are left out: 5"])
        self.assertEqual(scenario.report["dropped"], dropped())
        self.check_said(result, scenario)

    def test_v_records_are_dropped_and_counted(self):
        stale = [b(t, lat="4700068N", valid="V") for t in seconds(35997, 3)]   # 126 m north, no fix
        result, scenario = self.imported("flarm.igc", igc(*stale, *moving(10)), "--sites", "ends")
        self.assertEqual(len(scenario.track), 10)
        self.assertEqual(scenario.report["dropped"], dropped(noFix=3))
        self.check_said(result, scenario)
        self.assertEqual(scenario.sites[0][:2], (0.0, 0.0))
        self.assertEqual(scenario.track[0]["h1"], 0.0)

    def test_a_missing_a_record_is_said_and_the_fixes_read(self):
        result, scenario = self.imported("no-a.igc", igc(*moving(10), head=("HFDTE150717",)))
        self.assertEqual(len(scenario.track), 10)
        self.assertEqual(scenario.report["dropped"], dropped())
        self.assertIn("no A record", scenario.report["notes"][0])
        self.check_said(result, scenario)

    def test_task_turnpoints_as_sites(self):
        task = ["C150717095500150717000102Task", "C0000000N00000000ETakeoff", "C4700000N00800000EStart",
                "C4700500N00800000ETP1 Ridge", "C4701000N00800000E", "C4701000N00800000EFinish",
                "C0000000N00000000ELanding"]
        _, scenario = self.imported("task.igc", igc(*task, *moving(60)), "--sites", "task")
        self.assertEqual([s[3] for s in scenario.sites],
                         ["take-off", "Start", "TP1 Ridge", "task point 3", "Finish", "landing"])
        self.assertAlmostEqual(scenario.sites[2][1], 0.5 / 60 * 111200, delta=10)
        # Without terrain the turnpoints stand on the flat ground.
        self.assertEqual({s[2] for s in scenario.sites[1:-1]}, {scenario.ground})
        self.assertIn("declares no task", self.refused("none.igc", igc(*moving(5)), "--sites", "task"))

    def test_igc_gnss_altitude_above_the_ellipsoid_is_made_above_sea_level(self):
        for header, shift, said in (("HFALGALTGPS:ELL", True, "read as above the WGS84 ellipsoid, as "
                                                              "HFALGALTGPS:ELL says, and converted with EGM96 "
                                                              "(the geoid 48.4 to 48.4 m"),
                                    ("HFALGALTGPS:GEO", False, "above the geoid, as HFALGALTGPS:GEO says"),
                                    # In words, as an LXNAV LX9070 writes it (twpayne/go-igc's testdata/45bvafx1.igc).
                                    ("HFALGALTGPS:WGS84 ELLIPSOID", True, "as HFALGALTGPS:WGS84 ELLIPSOID says")):
            with self.subTest(header):
                text = igc(*moving(5), head=("AXXX001 test", "HFDTE150717", header))
                result, scenario = self.imported("alt.igc", text)
                # The EGM96 geoid stands 48.4 m above the ellipsoid at 47 N, 8 E.
                expected = 1480.0 - (48.4 if shift else 0.0)
                for alt in scenario.column("alt"):
                    self.assertAlmostEqual(alt, expected, delta=0.3)
                self.assertEqual(scenario.report["altitude"]["readAs"], "ellipsoid" if shift else "geoid")
                self.assertIn(said, scenario.report["altitude"]["note"] + "; " + scenario.report["altitude"]["line"])
                self.assertTrue(any(said in comment for comment in scenario.comments), scenario.comments)
                self.assertIn(said, result.stdout)
        self.assertIn("line 3", self.refused("bad.igc", igc(*moving(5), head=("AXXX001", "HFDTE150717",
                                                                              "HFALGALTGPS:XYZ"))))

    def test_a_fix_at_a_leap_second(self):
        points = [(47.0, 8.0, 500, "2016-12-31T23:59:59Z"), (47.0001, 8.0, 500, "2016-12-31T23:59:60Z"),
                  (47.0002, 8.0, 500, "2017-01-01T00:00:01Z")]
        result, scenario = self.imported("leap.gpx", gpx(points))
        self.assertEqual(scenario.column("t"), [0.0, 1.0, 2.0])
        self.assertEqual(scenario.report["notes"], ["fixes at a leap second (23:59:60) read as 00:00:00 of the next "
                                                    "day: 1"])
        self.check_said(result, scenario)
        text = igc(*[b(t) for t in ("235959", "235960", "000001")], head=("AXXX001 test", "HFDTE311216"))
        _, scenario = self.imported("leap.igc", text, "--strict")
        self.assertEqual(scenario.column("t"), [0.0, 1.0, 2.0])

    def test_from_and_to_pick_a_window(self):
        text = igc(*moving(120))
        result, scenario = self.imported("window.igc", text, "--from", "10:00:30", "--to", "2017-07-15T10:01:00Z")
        self.assertEqual(len(scenario.track), 31)
        self.assertEqual(scenario.report["dropped"], dropped(outsideWindow=89))
        self.assertEqual(scenario.report["clock"], {"first": "2017-07-15T10:00:30Z", "last": "2017-07-15T10:01:00Z"})
        self.assertEqual(scenario.clock, "2017-07-15T10:00:30Z")
        self.assertIn("fewer than two fixes", self.refused("window.igc", text, "--from", "11:00"))
        self.assertIn("--from '25:00'", self.refused("window.igc", text, "--from", "25:00"))



if __name__ == "__main__":
    run()
