#!/usr/bin/python3
"""Exports and logs that gpsbabel does not read right, each cut down to the
few records that show it: Flightradar24's KML and CSV, Airdata's CSV, KML
whose times are spread over a TimeSpan, and NMEA that writes RMC before GGA.
What is dropped is read from the --json summary, by cause."""

from import_runner import ImportCase, dropped, run


def at(second, hour=10):
    return f"2021-05-01T{hour:02d}:{second // 60:02d}:{second % 60:02d}Z"


class Exports(ImportCase):
    def test_flightradar24_kml_waypoints_make_the_track(self):
        marks = "".join(f"<Placemark><name>p{i}</name><TimeStamp><when>{at(10 * i)}</when></TimeStamp><Point>"
                        f"<altitudeMode>absolute</altitudeMode><coordinates>8.5628,{50.0378 + i * 0.001},{111 + 30 * i}"
                        "</coordinates></Point></Placemark>" for i in range(4))
        text = (f'<?xml version="1.0"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Folder>{marks}'
                "</Folder></Document></kml>\n")
        result, scenario = self.imported("fr24.kml", text)
        self.assertEqual(scenario.column("t"), [0.0, 10.0, 20.0, 30.0])
        self.assertEqual(scenario.column("alt"), [111.0, 141.0, 171.0, 201.0])
        self.assertIn("the file has no track: its 4 timed waypoints are read as one", result.stderr)

    def test_flightradar24_csv(self):
        rows = ["Timestamp,UTC,Callsign,Position,Altitude,Speed,Direction",
                '1617262364,2021-04-01T07:32:44Z,DLH4YA,"0,0",0,0,0']
        rows += [f'{1617262370 + 5 * i},x,DLH4YA,"{50.0378 + 0.001 * i},8.5628",{1000 * i},140,0' for i in range(5)]
        result, scenario = self.imported("fr24.csv", "\r\n".join(rows) + "\r\n")
        self.assertEqual(scenario.column("t"), [0.0, 5.0, 10.0, 15.0, 20.0])
        self.assertEqual(scenario.column("alt"), [round(304.8 * i, 3) for i in range(5)])
        self.assertEqual(scenario.report["dropped"], dropped(noFix=1))
        self.assertIn("rows at 0,0 (no position yet): 1 dropped", result.stderr)
        self.assertIn("barometric, in feet", scenario.comments[3])

    def test_airdata_csv(self):
        head = ("time(millisecond),datetime(utc),latitude,longitude,height_above_takeoff(feet),"
                "altitude_above_seaLevel(feet),satellites")
        rows = [head, "0,2019-04-11 13:44:55,0.0,0.0,0,0,0", "100,2019-04-11 13:44:55,0.0,0.0,0,0,0"]
        rows += [f"{200 + 100 * i},2019-04-11 13:44:55,{46.0 + 1e-5 * i},7.0,{i},{1000 + i},12" for i in range(6)]
        _, scenario = self.imported("drone.csv", "\n".join(rows) + "\n")
        self.assertEqual(scenario.column("t"), [round(0.1 * i, 3) for i in range(6)])
        self.assertEqual(scenario.column("alt"), [round((1000 + i) * 0.3048, 3) for i in range(6)])
        self.assertEqual(scenario.report["dropped"], dropped(noFix=2))
        self.assertIn("not a Flightradar24 or Airdata", self.refused("other.csv", "a,b,c\n1,2,3\n"))

    def test_kml_times_spread_over_a_timespan_are_said_to_be_spread(self):
        text = ('<?xml version="1.0"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark>'
                "<TimeSpan><begin>2020-03-01T09:00:00Z</begin><end>2020-03-01T09:00:30Z</end></TimeSpan>"
                "<LineString><coordinates>-121.5,38.5,300 -121.498,38.5005,320 -121.496,38.501,340 "
                "-121.494,38.5015,355</coordinates></LineString></Placemark></Document></kml>\n")
        _, scenario = self.imported("span.kml", text)
        self.assertEqual(scenario.column("t"), [0.0, 10.0, 20.0, 30.0])
        self.assertTrue(scenario.report["fixes"]["timesSpread"])
        self.assertIn("4 fixes, with times spread evenly by gpsbabel over the file's TimeSpan from "
                      "2020-03-01 09:00:00 to 2020-03-01 09:00:30 UTC, 30 s.", scenario.comments)

    def test_nmea_with_rmc_before_gga_pairs_them_by_time(self):
        lines = []
        for i in range(5):
            t = f"0830{10 + i:02d}.00"
            lat = f"4807.{i * 1000:04d}"
            lines += [nmea(f"GPRMC,{t},A,{lat},N,01131.0000,E,22.4,84.4,230324,003.1,W"),
                      nmea("PFLAU,0,1,1,1,0,,0,,,"),
                      nmea(f"GPGGA,{t},{lat},N,01131.0000,E,1,08,0.9,{500 + 10 * i:.1f},M,46.9,M,,")]
        lines.insert(4, "$GPGGA,083011.00,4807.0100,N,01131.0000,E,1,08,0.9,510.0,M,46.9,M,,*00")   # bad checksum
        _, scenario = self.imported("flarm.nmea", "\r\n".join(lines) + "\r\n")
        self.assertEqual(scenario.column("alt"), [500.0, 510.0, 520.0, 530.0, 540.0])
        # Each fix north of the one before by 0.1 minute of latitude, not a step behind it.
        steps = [b["h1"] - a["h1"] for a, b in zip(scenario.track, scenario.track[1:])]
        for step in steps:
            self.assertAlmostEqual(step, 185.2, delta=0.5)
        self.assertEqual(scenario.report["dropped"], dropped(badSentence=1))
        self.assertIn("line 5: cannot read it as NMEA", self.refused("flarm.nmea", "\r\n".join(lines), "--strict"))

    def test_nmea_fixes_are_gga_of_a_fix_and_gga_past_midnight_is_the_next_day(self):
        # 23:59:59 has a GGA of quality 0 (no fix) beside a void RMC: no fix at all. The GGA
        # sentences of 00:00:00 and 00:00:01 come before the next day's first RMC.
        lines = []
        for i, (t, rmc, quality, date) in enumerate([("235958", "A", 1, "300324"), ("235959", "V", 0, "300324"),
                                                     ("000000", None, 1, None), ("000001", None, 1, None),
                                                     ("000002", "A", 1, "310324")]):
            lat = f"4807.{i * 10:04d}"
            if rmc:
                lines.append(nmea(f"GPRMC,{t}.00,{rmc},{lat},N,01131.0000,E,22.4,84.4,{date},003.1,W"))
            lines.append(nmea(f"GPGGA,{t}.00,{lat},N,01131.0000,E,{quality},08,0.9,{500 + i:.1f},M,46.9,M,,"))
        _, scenario = self.imported("midnight.nmea", "\r\n".join(lines) + "\r\n")
        self.assertEqual(scenario.column("t"), [0.0, 2.0, 3.0, 4.0])
        self.assertEqual(scenario.column("alt"), [500.0, 502.0, 503.0, 504.0])
        self.assertEqual(scenario.report["dropped"], dropped(noFix=2))
        self.assertEqual(scenario.report["clock"], {"first": "2024-03-30T23:59:58Z", "last": "2024-03-31T00:00:02Z"})


def nmea(body):
    check = 0
    for c in body.encode():
        check ^= c
    return f"${body}*{check:02X}"

if __name__ == "__main__":
    run()
