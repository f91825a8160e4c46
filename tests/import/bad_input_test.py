#!/usr/bin/python3
"""Bad input: a clear message that names the file or the option at fault,
exit status 1, and nothing written: the outputs of an earlier import stay as
they were and no temporary file is left."""
import os
import shutil
import tempfile
import unittest

from import_runner import fixture, run, run_import, run_tool


def gpx(*points):
    """A GPX 1.1 file of one segment; each point (lat, lon, ele, time), with
    None for a missing ele or time."""
    rows = []
    for lat, lon, ele, time in points:
        inner = (f"<ele>{ele}</ele>" if ele is not None else "") + (f"<time>{time}</time>" if time else "")
        rows.append(f'<trkpt lat="{lat}" lon="{lon}">{inner}</trkpt>')
    return ('<?xml version="1.0"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
            "<trk><trkseg>" + "".join(rows) + "</trkseg></trk></gpx>\n")


def igc(*records):
    return "AXXX001 test\r\nHFDTE150717\r\n" + "".join(f"B{r}\r\n" for r in records)


def at(second):
    return f"2021-05-01T10:00:{second:02d}Z"


GOOD = [(47.0, 8.0, 500, at(0)), (47.001, 8.001, 505, at(5))]


def kml_track(*altitudes):
    whens = "".join(f"<when>{at(i)}</when>" for i in range(len(altitudes)))
    coords = "".join(f"<gx:coord>8.{i:03d} 47.0 {alt}</gx:coord>" for i, alt in enumerate(altitudes))
    return ('<?xml version="1.0"?>\n<kml xmlns="http://www.opengis.net/kml/2.2" '
            'xmlns:gx="http://www.google.com/kml/ext/2.2"><Document><Placemark><gx:Track>'
            f"<altitudeMode>absolute</altitudeMode>{whens}{coords}</gx:Track></Placemark></Document></kml>\n")


def fixture_text(name):
    with open(fixture(name)) as f:
        return f.read()


def when(date, second=0):
    return f"{date}T10:00:{second:02d}Z"

# (what, file name, its text or None for a fixture or no file, extra
# arguments, words the message must hold)
CASES = [
    ("no such file", "missing.gpx", None, [], ["missing.gpx", "no such file"]),
    ("a folder, not a file", "folder.gpx", "<folder>", [], ["folder.gpx", "not a file"]),
    ("no IGC records at all", "garbage.igc", "this is no logger file\n", [],
     ["garbage.igc", "not an IGC file", "no A record and no B records"]),
    ("gpsbabel's own error", "bad-b.igc", igc("12XX005206343N00006198WA0058700558"), ["--strict"],
     ["bad-b.igc", "gpsbabel cannot read it as igc", "IGC"]),
    ("no B record readable", "bad-b.igc", igc("12XX005206343N00006198WA0058700558"), [],
     ["bad-b.igc", "no B record is in the standard's layout: 1 B records"]),
    # gpsbabel reads the file as /dev/fd/N, but its message names the file.
    ("broken XML", "broken.gpx", "<gpx><trk>", [], ["broken.gpx", "gpsbabel cannot read it as gpx",
                                                    'File: "broken.gpx" Line: 1']),
    ("no fixes at all", "empty.gpx", gpx(), [], ["empty.gpx", "no fixes"]),
    ("a fix without a time", "untimed.gpx", gpx(GOOD[0], (47.0005, 8.0005, 502, None), GOOD[1]), [],
     ["untimed.gpx", "fix 2 has no time"]),
    ("latitude out of range", "north.igc", igc("1200009506343N00006198WA0058700558",
                                               "1200015206353N00006188WA0058800560"), [],
     ["north.igc", "fix 1", "latitude 95.1"]),
    ("longitude out of range", "east.igc", igc("1200005206343N00006198WA0058700558",
                                               "1200015206353N18106188EA0058800560"), [],
     ["east.igc", "fix 2", "longitude 181.1"]),
    ("a GPX fix back in time, --strict", "back.gpx",
     gpx(GOOD[0], (47.0, 8.0, 500, at(5)), (47.0, 8.0, 500, at(1))), ["--strict"],
     ["back.gpx", "fix 3 at 10:00:01 UTC goes back in time: fix 2 before it is at 10:00:05 UTC"]),
    # gpsbabel reads an IGC time that falls back as the next day's.
    ("an IGC fix back in time, --strict", "back.igc", igc("1200005206343N00006198WA0058700558",
                                                          "1200025206353N00006188WA0058800560",
                                                          "1159005206363N00006178WA0058900561"), ["--strict"],
     ["back.igc", "fix 3 at 11:59:00 UTC goes back in time: fix 2 before it is at 12:00:02 UTC"]),
    ("a jump, --strict", "jump.gpx", gpx(GOOD[0], (47.5, 8.0, 500, at(2)), GOOD[1]), ["--strict"],
     ["jump.gpx", "fix 2 at 10:00:02 UTC lies 55", "m from fix 1, 2 s before it", "faster than 1000 m/s"]),
    ("only V records", "nofix.igc", igc("1200005206343N00006198WV0058700558", "1200015206353N00006188WV0058800560"),
     [], ["nofix.igc", "every fix is a V record (the logger had no position fix)", "2 B records"]),
    ("one fix only", "single.gpx", gpx(GOOD[0], (47.0001, 8.0, 500, at(0))), [], ["single.gpx", "only one fix"]),
    ("no altitude anywhere", "flat.gpx", gpx((47.0, 8.0, None, at(0)), (47.0, 8.001, None, at(1))), [],
     ["flat.gpx", "no fix gives an altitude"]),
    ("both IGC altitudes zero", "zero.igc", igc("1200005206343N00006198WA0000000000",
                                                "1200015206353N00006188WA0000000000"), [],
     ["zero.igc", "neither GNSS nor pressure altitude"]),
    ("GNSS asked of a file without it", "midnight.igc", "<fixture>", ["--altitude", "gnss"],
     ["midnight.igc", "--altitude gnss", "no GNSS altitude"]),
    ("--altitude for a GPX file", "g.gpx", gpx(*GOOD), ["--altitude", "pressure"], ["g.gpx", "IGC files only"]),
    ("a site 150 km away", "g.gpx", gpx(*GOOD), ["--site", "48.35,8.0,400,Far Field"],
     ["g.gpx", "'Far Field'", "150.", "km from the nearest fix"]),
    # In the tangent plane a point on the far side of the Earth lies at 0, 0.
    ("a site on the far side of the Earth", "g.gpx", gpx(*GOOD), ["--site", "-47.0,-172.0,500,Antipode"],
     ["g.gpx", "'Antipode'", "km from the nearest fix"]),
    ("an extension of no format", "flight.dat", gpx(*GOOD), [], ["flight.dat", "--format"]),
    ("a format gpsbabel lacks", "g.gpx", gpx(*GOOD), ["--format", "nosuchformat"],
     ["--format nosuchformat", "gpsbabel reads no format"]),
    ("a format with options", "g.gpx", gpx(*GOOD), ["--format", "gpx,snlen=3"], ["--format", "bare name"]),
    ("a site without a name", "g.gpx", gpx(*GOOD), ["--site", "47.0,8.0,500"], ["--site", "LAT,LON,ALT,NAME"]),
    ("a site's latitude not a number", "g.gpx", gpx(*GOOD), ["--site", "47.0x,8.0,500,A"],
     ["--site", "latitude '47.0x' is not a number"]),
    ("a site's latitude out of range", "g.gpx", gpx(*GOOD), ["--site", "91,8.0,500,A"], ["--site", "-90 to 90"]),
    ("a site's longitude out of range", "g.gpx", gpx(*GOOD), ["--site", "47,-181,500,A"],
     ["--site", "-180 to 180"]),
    ("a site's altitude not finite", "g.gpx", gpx(*GOOD), ["--site", "47,8,inf,A"], ["--site", "finite"]),
    # The name would end at "#" in the scenario, or start a directive of its own.
    ("a '#' in a site's name", "g.gpx", gpx(*GOOD), ["--site", "47,8,500,Field #2"], ["--site", "'#'"]),
    ("a line break in a site's name", "g.gpx", gpx(*GOOD), ["--site", "47,8,500,Field\nground 9000"],
     ["--site", "control characters"]),
    ("a site's name too long", "g.gpx", gpx(*GOOD), ["--site", "47,8,500," + "n" * 208], ["--site", "207"]),
    ("an unknown key", "g.gpx", gpx(*GOOD), ["--keys", "1 KP5"], ["--keys", "unknown key 'KP5'"]),
    ("a key without its time", "g.gpx", gpx(*GOOD), ["--keys", "KP8"], ["--keys", "T NAME"]),
    ("a key after the flight", "g.gpx", gpx(*GOOD), ["--keys", "1 KP8, 5 KP6"],
     ["--keys", "KP6 at 5 s lies outside the flight", "until 5 s"]),
    ("a key before the flight", "g.gpx", gpx(*GOOD), ["--keys", "-1 KP8"], ["--keys", "outside the flight"]),
    ("a name that leaves the folder", "g.gpx", gpx(*GOOD), ["--name", "../g"], ["--name", "letters, digits"]),
    ("a max gap of 0", "g.gpx", gpx(*GOOD), ["--max-gap", "0"], ["--max-gap"]),
    ("a frame rate of 0", "g.gpx", gpx(*GOOD), ["--rate", "0"], ["--rate"]),
    ("a ground not finite", "g.gpx", gpx(*GOOD), ["--ground", "nan"], ["--ground"]),
    # What the emulator would refuse is refused here.
    ("a GPX elevation NaN", "nan.gpx", gpx((47.0, 8.0, "NaN", at(0)), GOOD[1]), [],
     ["nan.gpx", "fix 1: altitude nan is not a finite number"]),
    ("a KML gx:Track elevation infinite", "inf.kml", kml_track(500, "inf", 510), [],
     ["inf.kml", "fix 2: altitude inf is not a finite number"]),
    ("an elevation of 1e20", "big.gpx", gpx(GOOD[0], (47.001, 8.001, "1e20", at(5))), [],
     ["big.gpx", "fix 2: altitude 1e+20", "-1e15 to 1e15"]),
    ("an elevation of 1e308", "huge.gpx", gpx(GOOD[0], (47.001, 8.001, "1e308", at(5))), [],
     ["huge.gpx", "fix 2: altitude 1e+308", "-1e15 to 1e15"]),
    # gpsbabel reads an altitude it cannot read as 0, without a word.
    ("a GPX elevation -Infinity", "minf.gpx", gpx(GOOD[0], (47.001, 8.001, "-Infinity", at(5))), [],
     ["minf.gpx", "line 2", "the altitude '-Infinity' is not a finite number"]),
    ("a KML gx:Track elevation not a number", "word.kml", kml_track(500, "high", 510), [],
     ["word.kml", "line 2", "the altitude 'high' is not a number"]),
    ("a KML coordinates elevation not a number", "line.kml",
     '<?xml version="1.0"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark><TimeSpan>'
     f"<begin>{at(0)}</begin><end>{at(9)}</end></TimeSpan><LineString><coordinates>\n"
     "8,47,500 8.001,47,510\n8.002,47,0x1F4</coordinates></LineString></Placemark></Document></kml>\n", [],
     ["line.kml", "line 4", "the altitude '0x1F4' is not a number"]),
    ("--ground 1e16", "g.gpx", gpx(*GOOD), ["--ground", "1e16"], ["--ground", "1e+16", "-1e15 to 1e15"]),
    ("--ground 1e300", "g.gpx", gpx(*GOOD), ["--ground", "1e300"], ["--ground", "1e+300", "-1e15 to 1e15"]),
    ("--rate 1e-300", "g.gpx", gpx(*GOOD), ["--rate", "1e-300"], ["g.gpx", "--rate 1e-300", "no frame"]),
    ("fixes in 1900 and 2100", "century.gpx", gpx((47.0, 8.0, 500, when("1900-01-01")),
                                                 (47.001, 8.0, 500, when("2100-01-01"))), ["--strict"],
     ["century.gpx", "lasts", "more than the emulator's 1e9 s"]),
    ("fixes in years 1 and 9999", "ages.gpx", gpx((47.0, 8.0, 500, when("0001-01-01")),
                                                 (47.001, 8.0, 500, when("9999-01-01"))), ["--strict"],
     ["ages.gpx", "more than the emulator's 1e9 s"]),
    ("a flight three years long", "years.gpx", gpx((47.0, 8.0, 500, when("2020-01-01")),
                                                  (47.001, 8.0, 500, when("2023-01-01"))), ["--strict"],
     ["years.gpx", "frames, more than the emulator's 2147483647", "--rate"]),
    ("an impossible IGC date", "date.igc", "AXXX001 test\r\nHFDTE999999\r\nB1200005206343N00006198WA0058700558\r\n",
     [], ["date.igc", "line 2", "'HFDTE999999'", "no such date"]),
    ("30 February", "feb.igc", "AXXX001 test\r\nHFDTEDATE:300217,01\r\nB1200005206343N00006198WA0058700558\r\n",
     [], ["feb.igc", "line 2", "'HFDTEDATE:300217,01'", "no such date (day 30, month 2)"]),
    ("a 300-character --name", "g.gpx", gpx(*GOOD), ["--name", "n" * 300], ["--name", "300 characters", "243"]),
    ("a site's name not UTF-8", "g.gpx", gpx(*GOOD), ["--site", "47,8,500,Field \udcff"],
     ["--site", "not UTF-8 text"]),
    ("--sites task and --site", "g.gpx", gpx(*GOOD), ["--sites", "task", "--site", "47,8,500,A"],
     ["--sites task", "not both"]),
    ("--sites airports and --site", "g.gpx", gpx(*GOOD), ["--sites", "airports", "--site", "47,8,500,A"],
     ["--sites airports", "not both"]),
    ("an airfield database that is not there", "g.gpx", gpx(*GOOD), ["--airfields", "no-such-apt.dat"],
     ["no-such-apt.dat", "cannot read it"]),
    ("an airfield database with no airfield", "g.gpx", gpx(*GOOD), ["--airfields", "<work>/g.gpx"],
     ["g.gpx", "no airfields in it"]),
    # Modes mixed among timed placemarks; an untimed trail's mode does not count.
    ("KML modes mixed", "mixed.kml", kml_track(500, 510).replace(
        "</Placemark>", "</Placemark><Placemark><TimeStamp><when>2021-05-01T10:00:09Z</when></TimeStamp><Point>"
                        "<altitudeMode>clampToGround</altitudeMode><coordinates>8,47</coordinates></Point>"
                        "</Placemark>"), [],
     ["mixed.kml", "mixes altitude modes (absolute, clampToGround)"]),
    ("GpsDump's times, one short", "gpsdump.kml", fixture_text("gpsdump.kml").replace("0 2 4 6 8 ", "0 2 4 6 "), [],
     ["gpsdump.kml", "GpsDump's FsInfo gives 39 times for 40 points"]),
    ("NMEA without a date", "nodate.nmea", "$GPGGA,083010.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*6E\n",
     [], ["nodate.nmea", "no RMC sentence"]),
    ("a terrain GDAL cannot read", "g.gpx", gpx(*GOOD), ["--terrain", "<fixture>"], ["GDAL cannot read it"]),
    ("--from not a time", "g.gpx", gpx(*GOOD), ["--from", "noon"], ["--from 'noon'", "HH:MM"]),
    ("--json over an output", "g.gpx", gpx(*GOOD), ["--json", "<work>/out/g-track.csv"],
     ["g-track.csv", "--json names one of the outputs"]),
    # The flight itself named as the scenario the import would write.
    ("the output over the input", "flight.scn", gpx(*GOOD), ["--format", "gpx", "--name", "flight", "--out", "<work>"],
     ["flight.scn", "replace the input"]),
]


# (arguments, words the message must hold): argparse's own errors.
OPTION_ERRORS = [
    ([fixture("gpx10.gpx"), "--out", "x", "--altitude", "baro"], ["--altitude", "invalid choice: 'baro'"]),
    ([fixture("gpx10.gpx"), "--out", "x", "--bogus"], ["unrecognized arguments: --bogus"]),
    ([fixture("gpx10.gpx"), "--out", "x", "--rate", "abc"], ["--rate", "invalid float value: 'abc'"]),
    ([fixture("gpx10.gpx")], ["required", "--out"]),
    ([fixture("gpx10.gpx"), "--out", "x", "--name", "-x"], ["--name", "expected one argument"]),
]


def prepared(work, name, text, arguments):
    """The case's flight and earlier outputs in work; returns the command
    line and the earlier outputs, {path: text}."""
    flight = os.path.join(work, name)
    if text == "<folder>":
        os.mkdir(flight)
    elif text == "<fixture>":
        shutil.copy(fixture(name), flight)
    elif text is not None:
        with open(flight, "w") as f:
            f.write(text)
    out = os.path.join(work, "out")
    stem = os.path.splitext(name)[0] if "--name" not in arguments else "flight"
    old = BadInput.earlier_outputs(out, stem) if "--out" not in arguments else {}
    arguments = [fixture("gpx10.gpx") if a == "<fixture>" else a.replace("<work>", work) for a in arguments]
    return [flight] + arguments + ([] if "--out" in arguments else ["--out", out]), old


class BadInput(unittest.TestCase):
    def test_each_is_refused_and_leaves_the_old_outputs(self):
        with tempfile.TemporaryDirectory(prefix="import-") as top:
            works = [os.path.join(top, str(i)) for i in range(len(CASES))]
            setups = []
            for work, (_, name, text, arguments, _) in zip(works, CASES):
                os.mkdir(work)
                setups.append(prepared(work, name, text, arguments) + (sorted(os.listdir(work)),))
            results = [run_import(command) for command, _, _ in setups]
            for work, (what, _, _, _, words), (_, old, before), result in zip(works, CASES, setups, results):
                with self.subTest(what):
                    self.check_refused(work, words, old, before, result)

    def check_refused(self, work, words, old, before, result):
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")
        message = result.stderr.strip()
        self.assertEqual(len(message.splitlines()), 1, message)
        self.assertTrue(message.startswith("import-track: "), message)
        for word in words:
            self.assertIn(word, message)
        for path, content in old.items():
            with open(path) as f:
                self.assertEqual(f.read(), content, path)
        if old:
            out = os.path.dirname(next(iter(old)))
            self.assertEqual(sorted(os.listdir(out)), sorted(os.path.basename(p) for p in old))
        self.assertEqual(sorted(os.listdir(work)), before)

    @staticmethod
    def earlier_outputs(out, stem):
        os.makedirs(out)
        old = {}
        for name in (stem + ".scn", stem + "-track.csv"):
            path = os.path.join(out, name)
            with open(path, "w") as f:
                f.write(f"an earlier {name}\n")
            old[path] = f"an earlier {name}\n"
        return old

    # The tool itself: the messages as its own command line gives them.
    def test_an_option_error_is_one_line_and_a_pointer_to_help(self):
        for arguments, words in OPTION_ERRORS:
            with self.subTest(arguments), tempfile.TemporaryDirectory(prefix="import-") as work:
                result = run_tool(arguments, cwd=work)
                self.assertEqual((result.returncode, result.stdout), (1, ""), result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("import-track: "), result.stderr)
                self.assertTrue(result.stderr.rstrip().endswith("; import-track --help lists the options"),
                                result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertEqual(os.listdir(work), [])


if __name__ == "__main__":
    run()
