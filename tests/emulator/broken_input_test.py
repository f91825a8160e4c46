#!/usr/bin/env python3
"""A table of broken inputs: each must stop the emulator with its own message,
naming the file (and, for a scenario or track, the line) at fault, a non-zero
exit status, and no output written at all, the JSON summary included. Then
inputs that are odd but good (other line ends, a byte-order mark, "#" inside a
name, a file name after --), outputs that cannot all be put in place, and
files left from an earlier run. What a flight that ends reports is read from
its JSON summary."""
import concurrent.futures
import csv
import json
import os
import re
import shutil
import struct
import subprocess
import unittest

from emulator_harness import EMULATOR, EXIT, WORK, Emulator, check, options, read_report, run

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# A good scenario; every case below breaks one thing in it.
GOOD = """# a short flight past one field
site 0 0 10 Field
waypoint 0 -300 0 100
waypoint 10 300 0 100
"""

HEADER = "t,h0,h1,alt\n"
# A terrain grid of 2 x 2 posts, and the same cut short.
GRID_HEADER = b"orvane-terrain 1\norigin -500 -500\nspacing 1000\nsize 2 2\nheights\n"
GRID = GRID_HEADER + struct.pack("<4f", 10, 20, 30, 40)
FIFO = object()  # a named pipe in place of a file

# (name, files to write, extra arguments, exit status, message)
CASES = [
    ("unknown directive", {"a.scn": GOOD + "sight 1 2\n"}, [], EXIT.badInput,
     'a.scn:5: unknown directive "sight"'),
    ("bad number", {"a.scn": GOOD.replace("waypoint 10 300 0 100", "waypoint 10 3OO 0 100")}, [], EXIT.badInput,
     'a.scn:4: bad number "3OO" for the waypoint\'s h0'),
    ("number with a comma", {"a.scn": GOOD + "rate 29,97\n"}, [], EXIT.badInput,
     'a.scn:5: bad number "29,97" for the frame rate'),
    ("too few fields", {"a.scn": GOOD + "hill 1 2 3\n"}, [], EXIT.badInput,
     'a.scn:5: "hill" takes H0 H1 RADIUS HEIGHT'),
    ("waypoints out of time order", {"a.scn": GOOD + "waypoint 5 400 0 100\n"}, [], EXIT.badInput,
     "a.scn:5: waypoint at time 5 is out of time order: it must come after the previous one at line 4"),
    ("two waypoints at one time", {"a.scn": GOOD + "waypoint 10 400 0 100\n"}, [], EXIT.badInput,
     "a.scn:5: waypoint at time 10 is out of time order"),
    ("unknown key name", {"a.scn": GOOD + "key 2 KP5\n"}, [], EXIT.badInput,
     'a.scn:5: unknown key "KP5"'),
    ("raw key code without its word", {"a.scn": GOOD + "key 2 76\n"}, [], EXIT.badInput,
     "a.scn:5: a raw key code needs its word"),
    ("key after the end", {"a.scn": GOOD + "key 12 KP6\n"}, [], EXIT.badInput,
     "a.scn:5: the key's time lies outside the flight, which runs from 0 until 10"),
    ("camera tag of three characters", {"a.scn": GOOD + "camera 1 2 cam\n"}, [], EXIT.badInput,
     'a.scn:5: a camera tag has four characters, not "cam"'),
    ("a frame rate above 1000", {"a.scn": GOOD + "rate 1000.5\n"}, [], EXIT.badInput,
     "a.scn:5: the frame rate must lie above 0 and at most 1000 frames a second"),
    # The bound on sites is met at the start, at the first one too many: the 100,000 before it are read.
    ("a million sites", {"a.scn": "".join(f"site {i} {i % 977} 10 S{i}\n" for i in range(10**6)) + GOOD}, [],
     EXIT.badInput,
     "a.scn:100001: one site more than the 100,000 a scenario may give"),
    ("a directive given twice", {"a.scn": GOOD + "rate 30\nrate 60\n"}, [], EXIT.badInput,
     'a.scn:6: "rate" given twice (first at line 5)'),
    ("missing terrain", {"a.scn": GOOD + "terrain gone.bin\n"}, [], EXIT.badInput, 'a.scn:5: cannot open "gone.bin"'),
    ("terrain at a device", {"a.scn": GOOD + "terrain /dev/zero\n"}, [], EXIT.badInput,
     'a.scn:5: cannot read "/dev/zero": it is a device or a pipe'),
    ("terrain of another format", {"a.scn": GOOD + "terrain t.bin\n", "t.bin": GRID.replace(b" 1\n", b" 2\n", 1)},
     [], EXIT.badInput, 't.bin:1: not a terrain file: the first line is not "orvane-terrain 1"'),
    ("terrain with a bad header line", {"a.scn": GOOD + "terrain t.bin\n",
                                        "t.bin": GRID.replace(b"size 2 2", b"size 2 1")}, [], EXIT.badInput,
     't.bin:4: a bad size line: "size 2 1"'),
    ("terrain at 1e300", {"a.scn": GOOD + "terrain t.bin\n", "t.bin": GRID.replace(b"origin -500", b"origin 1e300")},
     [], EXIT.badInput, 't.bin:2: the origin "1e300 -500" lies outside -1e15 to 1e15'),
    ("terrain posts 1e300 apart", {"a.scn": GOOD + "terrain t.bin\n",
                                   "t.bin": GRID.replace(b"spacing 1000", b"spacing 1e300")},
     [], EXIT.badInput, 't.bin:3: the spacing "1e300" lies outside -1e15 to 1e15'),
    ("terrain reaching past 1e15", {"a.scn": GOOD + "terrain t.bin\n",
                                    "t.bin": GRID.replace(b"origin -500 -500", b"origin 0 999999999999500")},
     [], EXIT.badInput, "t.bin: the grid's far corner lies outside -1e15 to 1e15"),
    ("terrain cut short", {"a.scn": GOOD + "terrain t.bin\n", "t.bin": GRID[:-4]}, [], EXIT.badInput,
     "t.bin: holds 12 bytes of heights, not 16"),
    ("terrain given twice", {"a.scn": GOOD + "terrain t.bin\nterrain t.bin\n", "t.bin": GRID}, [], EXIT.badInput,
     'a.scn:6: "terrain" given twice (first at line 5)'),
    ("terrain without its file", {"a.scn": GOOD + "terrain\n"}, [], EXIT.badInput, 'a.scn:5: "terrain" takes one file'),
    # A fault of the whole file names no line.
    ("no site", {"a.scn": GOOD.replace("site 0 0 10 Field\n", "")}, [], EXIT.badInput,
     "a.scn: the scenario gives no site"),
    ("no path", {"a.scn": "site 0 0 10 Field\nrate 30\n"}, [], EXIT.badInput,
     "a.scn: the scenario gives neither waypoints nor a track"),
    # No frame at all, or more than a 32-bit frame number counts.
    ("end a hair after the start", {"a.scn": GOOD + "end 0.00000000001\n"}, [], EXIT.badInput,
     "a.scn:5: the flight from t = 0 while before 1e-11 at 30 frames a second has no frame"),
    ("a frame rate next to nothing", {"a.scn": GOOD + "rate 1e-12\n"}, [], EXIT.badInput,
     "a.scn:5: the flight from t = 0 while before 10 at 1e-12 frames a second has no frame"),
    ("more frames than 32 bits count", {"a.scn": GOOD + "end 2e8\n"}, [], EXIT.badInput,
     "a.scn:5: the flight from t = 0 while before 200000000 at 30 frames a second has 6000000000 frames"),
    # Values beyond the documented ranges.
    ("a position beyond 1e15", {"a.scn": GOOD.replace("waypoint 10 300 0 100", "waypoint 10 300 0 1e16")}, [],
     EXIT.badInput,
     'a.scn:4: the waypoint\'s altitude "1e16" lies outside -1e15 to 1e15'),
    ("a time beyond 1e9", {"a.scn": GOOD + "waypoint 1e17 300 0 100\n"}, [], EXIT.badInput,
     'a.scn:5: the waypoint\'s time "1e17" lies outside -1e9 to 1e9 s'),
    ("a track value that overflows between rows", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n",
                                                   "t.csv": HEADER + "0,0,0,-1e308\n1,1,1,1e308\n"}, [], EXIT.badInput,
     't.csv:2: the alt "-1e308" lies outside -1e15 to 1e15'),
    ("a track time beyond 1e9", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n",
                                 "t.csv": HEADER + "1e17,0,0,0\n1e17+32,1,1,1\n"}, [], EXIT.badInput,
     't.csv:2: the t "1e17" lies outside -1e9 to 1e9 s'),
    # What a message echoes is short and cannot drive a terminal.
    ("a number of a million digits", {"a.scn": GOOD.replace("waypoint 10 300", "waypoint 10 " + "9" * 10**6 + "x")},
     [], EXIT.badInput, 'a.scn:4: bad number "' + "9" * 80 + '..." (1000001 bytes in all) for the waypoint\'s h0'),
    ("terminal escapes in a directive", {"a.scn": GOOD + "\x1b]0;owned\x07\x1b[2J 1\n"}, [], EXIT.badInput,
     'a.scn:5: unknown directive "\\x1B]0;owned\\x07\\x1B[2J"'),
    ("bytes that are no text", {"a.scn": GOOD + "key 2 KP\udcff\udcc2\udc9b\n"}, [], EXIT.badInput,
     'a.scn:5: unknown key "KP\\xFF\\xC2\\x9B"'),
    # A second byte-order mark is no directive's first letter, and what shows as nothing is shown as bytes.
    ("a double byte-order mark", {"a.scn": "\ufeff\ufeff" + GOOD}, [], EXIT.badInput,
     'a.scn:1: unknown directive "\\xEF\\xBB\\xBF#"'),
    ("text turned around and hidden", {"a.scn": GOOD + "key 2 KP\u202e8\u200b\u00e9\n"}, [], EXIT.badInput,
     'a.scn:5: unknown key "KP\\xE2\\x80\\xAE8\\xE2\\x80\\x8B\u00e9"'),
    ("a CR-only file counts its lines", {"a.scn": (GOOD + "sought 1\n").replace("\n", "\r")}, [], EXIT.badInput,
     'a.scn:5: unknown directive "sought"'),
    ("waypoints and a track", {"a.scn": GOOD + "track t.csv\n", "t.csv": HEADER + "0,0,0,0\n1,1,1,1\n"}, [],
     EXIT.badInput,
     "a.scn:5: a scenario flies waypoints or a track, not both (first waypoint at line 3)"),
    ("missing track", {"b.scn": "site 0 0 10 Field\ntrack gone.csv\n"}, [], EXIT.badInput,
     'b.scn:2: cannot open "gone.csv"'),
    ("empty track", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n", "t.csv": ""}, [], EXIT.badInput,
     'b.scn:2: the track file "t.csv" is empty'),
    ("track with a header only", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n", "t.csv": HEADER}, [], EXIT.badInput,
     'b.scn:2: the track file "t.csv" has a header but no rows'),
    ("track without its header", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n", "t.csv": "0,0,0,0\n1,1,1,1\n"},
     [], EXIT.badInput, 't.csv:1: the first line must be the header "t,h0,h1,alt", not "0,0,0,0"'),
    ("bad number in a track", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n",
                               "t.csv": HEADER + "0,0,0,0\n1,1,1,high\n"}, [], EXIT.badInput,
     't.csv:3: bad number "high" in column alt'),
    ("short row in a track", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n",
                              "t.csv": HEADER + "0,0,0,0\n1,1,1\n"}, [], EXIT.badInput,
     "t.csv:3: 3 columns; a row holds t,h0,h1,alt"),
    ("track out of time order", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n",
                                 "t.csv": HEADER + "0,0,0,0\n2,1,1,1\n1.5,2,2,2\n"}, [], EXIT.badInput,
     "t.csv:4: time 1.5 is out of order: it must come after the row at line 3"),
    ("missing scenario", {}, [], EXIT.badInput, "nowhere.scn: cannot open"),
    ("missing plug-in", {"a.scn": GOOD}, ["--dll", "gone.dll"], EXIT.badInput,
     "gone.dll: no such plug-in file; name the plug-in with --dll FILE"),
    ("plug-in that is no DLL", {"a.scn": GOOD, "text.dll": "not a library\n"}, ["--dll", "text.dll"], EXIT.badInput,
     "text.dll: the plug-in does not load"),
    ("plug-in cut short", {"a.scn": GOOD, "cut.dll": "{orvane_head}"}, ["--dll", "cut.dll"], EXIT.badInput,
     "cut.dll: the plug-in does not load"),
    # A plug-in that faults or hangs: misbehaviour_test.py's table.
    ("plug-in that imports a DLL no one has", {"a.scn": GOOD}, ["--dll", "{missing_import}"], EXIT.badInput,
     'the plug-in does not load: it needs "nowhere_helper.dll", which is not to be found'),
    # What never ends is no file to read, and a NUL byte is no text.
    ("track at a device", {"b.scn": "site 0 0 10 Field\ntrack /dev/zero\n"}, [], EXIT.badInput,
     'b.scn:2: cannot read "/dev/zero": it is a device or a pipe, not a plain file'),
    ("track at a pipe", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n", "t.csv": FIFO}, [], EXIT.badInput,
     'b.scn:2: cannot read "t.csv": it is a device or a pipe, not a plain file'),
    ("plug-in at a device", {"a.scn": GOOD}, ["--dll", "/dev/urandom"], EXIT.badInput,
     "/dev/urandom: a device or a pipe, not a plug-in file; name the plug-in with --dll FILE"),
    ("plug-in at a pipe", {"a.scn": GOOD, "p.dll": FIFO}, ["--dll", "p.dll"], EXIT.badInput,
     "p.dll: a device or a pipe, not a plug-in file"),
    ("a NUL byte in a site's name", {"a.scn": GOOD.replace("Field", "Kes\0trel")}, [], EXIT.badInput,
     "a.scn:2: a NUL byte, which no line of a scenario or track may hold"),
    ("a NUL byte in a track", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n", "t.csv": HEADER + "0,0,0,0\n1,\0,1,1\n"},
     [], EXIT.badInput, "t.csv:3: a NUL byte, which no line of a scenario or track may hold"),
    ("plug-in lacking exports", {"a.scn": GOOD}, ["--dll", "{partial}"], EXIT.badInput,
     "the plug-in lacks the exports DLLGetReferenceNumber, DLLInit, DLLKill"),
    ("plug-in calling a service it may not", {"a.scn": GOOD}, ["--dll", "{trap}"], EXIT.foreignSlot,
     "the plug-in called host service slot 3 (byte 12)"),
    ("plug-in of another interface version", {"a.scn": GOOD}, ["--dll", "{trap}"], EXIT.foreignSlot,
     "warning: DLLGetSDKVersion answered 199, not the host's interface version 200"),
    ("unknown option", {"a.scn": GOOD}, ["--fast"], EXIT.badInput, "unknown option --fast"),
    ("a file name like an option, without --", {"-x.scn": GOOD}, ["-x.scn"], EXIT.badInput, "unknown option -x.scn"),
    ("a clock time with an offset", {"a.scn": GOOD + "clock 2024-05-01T10:20:30+02:00\n"}, [], EXIT.badInput,
     'a.scn:5: the clock time "2024-05-01T10:20:30+02:00" is no UTC time of the form YYYY-MM-DDTHH:MM:SS[.fff]Z'),
    ("a clock on no calendar's day", {"a.scn": GOOD + "clock 2023-02-29T10:20:30Z\n"}, [], EXIT.badInput,
     'a.scn:5: the clock time "2023-02-29T10:20:30Z" is no UTC time'),
    ("a clock without its time", {"a.scn": GOOD + "clock\n"}, [], EXIT.badInput, 'a.scn:5: "clock" takes one time'),
    ("a gap that ends before it starts", {"a.scn": GOOD + "gap 5 4\n"}, [], EXIT.badInput,
     "a.scn:5: a gap's end must come after its start"),
    ("gaps out of time order", {"a.scn": GOOD + "gap 5 6\ngap 2 3\n"}, [], EXIT.badInput,
     "a.scn:6: gaps must come in time order, each after the one before"),
    ("a gap without its end", {"a.scn": GOOD + "gap 5\n"}, [], EXIT.badInput,
     'a.scn:5: "gap" takes FROM TO: the log has no fix from time FROM until TO'),
    ("a site source without its words", {"a.scn": GOOD + "site-source # none\n"}, [], EXIT.badInput,
     'a.scn:5: "site-source" takes the words that say where the sites came from'),
    ("an aircraft of no known kind", {"a.scn": GOOD + "aircraft balloon from the pilot\n"}, [], EXIT.badInput,
     'a.scn:5: unknown aircraft "balloon": KIND is one of light, sailplane, paraglider, hangglider, airliner, helicopter, drone'),
    ("an aircraft line without its kind", {"a.scn": GOOD + "aircraft # none\n"}, [], EXIT.badInput,
     'a.scn:5: "aircraft" takes KIND [SOURCE], KIND one of light, sailplane, paraglider, hangglider, airliner, helicopter, drone'),
    ("an aircraft given twice", {"a.scn": GOOD + "aircraft drone\naircraft light\n"}, [], EXIT.badInput,
     'a.scn:6: "aircraft" given twice (first at line 5)'),
    ("a site source given twice", {"a.scn": GOOD + "site-source here\nsite-source there\n"}, [], EXIT.badInput,
     'a.scn:6: "site-source" given twice (first at line 5)'),
    ("unknown expectation", {"a.scn": GOOD + "expect nothing\n"}, [], EXIT.badInput,
     'a.scn:5: unknown expectation "nothing"; the checks are aim-error, block-leak, non-finite and warning'),
    ("expectation of two words", {"a.scn": GOOD + "expect aim error\n"}, [], EXIT.badInput,
     'a.scn:5: "expect" takes one word: the check expected to fail'),
    # An output that cannot be written is not bad input: status 5.
    ("outputs under a file", {"a.scn": GOOD, "f": "a file\n"}, ["--out", "f/out"], EXIT.outputNotWritten,
     "host-emulator: f/out/a.csv: cannot write"),
    ("the JSON summary under a file", {"a.scn": GOOD, "f": "a file\n"}, ["--json", "f/summary.json"],
     EXIT.outputNotWritten,
     "host-emulator: f/summary.json: cannot write"),
    ("trace over its own track", {"b.scn": "site 0 0 10 Field\ntrack b.csv\n", "b.csv": HEADER + "0,0,0,0\n1,1,1,1\n"},
     ["--trace", "b.csv"], EXIT.badInput, 'b.csv: the output would overwrite the input "b.csv"'),
    ("replay page over its own scenario", {"a.scn": GOOD}, ["--html", "a.scn"], EXIT.badInput,
     'a.scn: the output would overwrite the input "a.scn";'),
    ("replay page and trace as one file", {"a.scn": GOOD}, ["--html", "x.csv", "--trace", "x.csv"], EXIT.badInput,
     "x.csv: the replay page cannot be one file with the trace or the picture"),
    ("JSON summary and picture as one file", {"a.scn": GOOD}, ["--json", "x.svg", "--svg", "x.svg"], EXIT.badInput,
     "x.svg: the JSON summary cannot be one file with another output"),
    ("JSON summary over its own scenario", {"a.scn": GOOD}, ["--json", "a.scn"], EXIT.badInput,
     'a.scn: the output would overwrite the input "a.scn"; name another with --out, --trace, --svg, --html or --json'),
]

# Inputs the emulator must take: (name, scenario, the site's name in the trace, frames).
GOOD_VARIANTS = [
    ("CRLF line ends", GOOD.replace("\n", "\r\n"), "Field", 300),
    ("CR line ends", GOOD.replace("\n", "\r"), "Field", 300),
    ("a byte-order mark", "\ufeff" + "title Notepad's\n" + GOOD, "Field", 300),
    ("a comment after a blank", GOOD.replace("Field", "Field #2 north"), "Field", 300),
    ("a hash inside a word", GOOD.replace("Field", "Field#2 north"), "Field#2 north", 300),
    ("an escaped hash", GOOD.replace("Field", "Field \\#2 north # the north one"), "Field #2 north", 300),
    ("the highest frame rate", GOOD + "rate 1000\nend 0.5\n", "Field", 500),
]



def fresh_folder(name):
    folder = os.path.join(options.work, name.replace(" ", "-"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def as_bytes(content):
    return content if isinstance(content, bytes) else content.encode("utf-8", "surrogateescape")


def write_files(folder, files):
    for file, content in files.items():
        if content is FIFO:
            os.mkfifo(os.path.join(folder, file))
            continue
        with open(os.path.join(folder, file), "wb") as f:
            f.write(as_bytes(content))


def run_raw(arguments, cwd, misbehave=None):
    """Runs the emulator and reads what it printed as it wrote it: no line
    ends translated, bytes that are not UTF-8 kept as U+FFFD. `misbehave`
    names the mode of the misbehaving fixture."""
    emulator = Emulator(options)
    env = dict(os.environ, ORVANE_MISBEHAVE=misbehave or "none")
    with open(os.path.join(cwd, "..", os.path.basename(cwd) + ".out"), "w+b") as out, \
            open(os.path.join(cwd, "..", os.path.basename(cwd) + ".err"), "w+b") as err:
        done = subprocess.run(emulator.command + list(arguments), cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=err, timeout=120, env=env)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(done.args, done.returncode, out.read().decode("utf-8", "replace"),
                                           err.read().decode("utf-8", "replace"))


def trace_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def fly_case(name, files, arguments):
    """Writes a case's files in a folder of its own and runs the emulator on
    them: the folder, the files as written, and the run."""
    folder = fresh_folder(name)
    files = dict(files)
    if files.get("cut.dll") == "{orvane_head}":
        with open(options.dll, "rb") as f:
            files["cut.dll"] = f.read(3000)
    write_files(folder, files)
    scenario = next((f for f in files if f.endswith(".scn")), "nowhere.scn")
    arguments = [a.format(partial=options.partial_dll, trap=options.trap_dll,
                          missing_import=options.missing_import_dll) for a in arguments]
    if "--dll" not in arguments:
        arguments += ["--dll", options.dll]
    # A name like an option the case places itself.
    scenario = [] if scenario.startswith("-") else [scenario]
    return folder, files, run_raw(scenario + ["--out", "out", "--json", "out/summary.json"] + arguments, cwd=folder)


class BrokenInput(unittest.TestCase):
    def check_case(self, flown, status, message):
        folder, files, result = flown
        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
        self.assertIn(message, result.stderr)
        self.assertNotIn("%1", result.stderr, "the system's message with its insert filled in")
        self.assertLess(len(result.stderr), 2000, "a short message")
        self.assertIsNone(re.search(r"[\x00-\x09\x0b-\x1f\x7f\x80-\x9f\ufffd]", result.stderr),
                          "no control character or non-text byte on the terminal: " + ascii(result.stderr))
        self.assertEqual(result.stdout, "", "no summary for a flight that did not end")
        self.assertFalse(os.path.exists(os.path.join(folder, "out")), "nothing written")
        self.assertEqual(sorted(os.listdir(folder)), sorted(files), "nothing written beside the inputs")
        for file, content in files.items():
            if content is FIFO:
                continue
            with open(os.path.join(folder, file), "rb") as f:
                self.assertEqual(f.read(), as_bytes(content), f"{file} left as it was")

    def fly(self, folder, arguments):
        """A run that must end: the run, and its JSON summary."""
        result = run_raw(["--json", "summary.json"] + arguments, cwd=folder)
        report = read_report(os.path.join(folder, "summary.json"))
        self.assertIsNotNone(report, result.stderr[-2000:])
        return result, report

    def test_the_good_scenario_flies(self):
        folder = fresh_folder("good")
        write_files(folder, {"a.scn": GOOD})
        result, report = self.fly(folder, ["a.scn", "--out", "out", "--dll", options.dll])
        self.assertEqual(result.returncode, EXIT.flown, result.stderr)
        self.assertEqual(report["exitStatus"], EXIT.flown)
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "out"))), ["a.csv", "a.html", "a.svg"])
        self.assertNotIn("\r", result.stdout, "LF only into a file or a pipe")
        self.assertEqual(report["outputs"], {"page": "out/a.html", "trace": "out/a.csv", "picture": "out/a.svg",
                                             "json": "summary.json"})

    def test_a_file_name_after_double_dash_is_the_scenario(self):
        folder = fresh_folder("double dash")
        write_files(folder, {"-x.scn": GOOD})
        result, report = self.fly(folder, ["--out", "out", "--dll", options.dll, "--", "-x.scn"])
        self.assertEqual(result.returncode, EXIT.flown, result.stderr)
        self.assertEqual(report["scenario"], "-x.scn")
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "out"))), ["-x.csv", "-x.html", "-x.svg"])

    def test_by_default_the_plugin_and_scenario_of_the_emulators_own_tree(self):
        """From any folder: orvane.dll beside the emulator's program, and the
        tree's scenarios/approach.scn, named in full (a drive letter under Wine)."""
        folder = fresh_folder("defaults from elsewhere")
        result, report = self.fly(folder, ["--out", "out"])
        self.assertEqual(result.returncode, EXIT.flown, result.stderr)

        def unix(path):
            return re.sub(r"^[A-Za-z]:", "", path)
        self.assertTrue(os.path.samefile(unix(report["plugin"]["file"]),
                                         os.path.join(os.path.dirname(options.emulator), "orvane.dll")))
        self.assertTrue(os.path.samefile(unix(report["scenario"]),
                                         os.path.join(SOURCE, "scenarios", "approach.scn")))

    def test_a_summary_that_cannot_be_written_is_status_5(self):
        folder = fresh_folder("standard output full")
        write_files(folder, {"a.scn": GOOD})
        with open("/dev/full", "w") as full, open(os.path.join(folder, "..", "full.err"), "w+") as err:
            done = subprocess.run(Emulator(options).command + ["a.scn", "--out", "out", "--dll", options.dll],
                                  cwd=folder, stdin=subprocess.DEVNULL, stdout=full, stderr=err, timeout=120)
            err.seek(0)
            message = err.read()
        self.assertEqual(done.returncode, EXIT.outputNotWritten, message)
        self.assertIn("host-emulator: standard output: cannot write the summary", message)
        # Written last of all: the files were put in place before it.
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "out"))), ["a.csv", "a.html", "a.svg"])

    def test_json_on_standard_output_in_place_of_the_text(self):
        folder = fresh_folder("json on stdout")
        write_files(folder, {"a.scn": GOOD})
        result = run_raw(["a.scn", "--out", "out", "--dll", options.dll, "--json", "-"], cwd=folder)
        self.assertEqual(result.returncode, EXIT.flown, result.stderr)
        self.assertTrue(result.stdout.endswith("}\n"), result.stdout[-200:])
        report = json.loads(result.stdout)
        self.assertEqual(report["outputs"], {"page": "out/a.html", "trace": "out/a.csv", "picture": "out/a.svg"})
        self.assertEqual(report["frames"]["count"], 300)

    def test_odd_but_good_inputs_fly(self):
        for name, text, site, frames in GOOD_VARIANTS:
            with self.subTest(name):
                folder = fresh_folder("good " + name)
                write_files(folder, {"a.scn": text})
                result, report = self.fly(folder, ["a.scn", "--out", "out", "--dll", options.dll])
                self.assertEqual(result.returncode, EXIT.flown, result.stderr)
                rows = trace_rows(os.path.join(folder, report["outputs"]["trace"]))
                self.assertEqual(len(rows), frames)
                self.assertEqual({r["site"] for r in rows}, {site})

    def test_trace_names_each_key_and_the_camera_shown(self):
        folder = fresh_folder("keys in the trace")
        write_files(folder, {"a.scn": GOOD + "key 2 KP6\nkey 2 KP8\ncamera 4 5 cock\nkey 4.5 KP2\nkey 6 76 3\n"})
        result, report = self.fly(folder, ["a.scn", "--out", "out", "--dll", options.dll])
        self.assertEqual(result.returncode, EXIT.flown, result.stderr)
        rows = trace_rows(os.path.join(folder, report["outputs"]["trace"]))
        keyed = {int(r["frame"]): (r["key"], r["key_code"], r["key_word"], r["key_answer"]) for r in rows if r["key"]}
        self.assertEqual(keyed, {60: ("KP6 / KP8", "77 / 72", "1 / 1", "1 / 1"),
                                 135: ("KP2", "80", "1", "0"),
                                 180: ("code 76 word 3", "76", "3", "0")})
        shown = {r["active_camera"] for r in rows[120:150]}
        self.assertEqual(shown, {"cock"})
        self.assertEqual(rows[0]["active_camera"], "orvn")

    def test_what_the_host_keeps_of_texts_is_bounded(self):
        folder = fresh_folder("chatty plug-in")
        write_files(folder, {"a.scn": GOOD})
        result, report = self.fly(folder, ["a.scn", "--out", "out", "--dll", options.chatty_dll])
        self.assertEqual(result.returncode, EXIT.flown, result.stderr[-2000:])
        texts = report["texts"]
        self.assertEqual((texts["cutShort"], texts["droppedInTheirFrame"]), (270, 9720))
        # Each frame shows the same long text, then 63 new ones: past the
        # store's first 4095 every new text is counted as one.
        self.assertEqual(texts["beyondTheStore"], 1 + 270 * 63 - 4095)
        self.assertEqual(texts["shown"], 270 * 64)
        self.assertLessEqual(len(texts["distinct"]), 4096)
        # The host's bounds are told, not warned of: the plug-in's manners pass.
        self.assertIn("note: 270 texts longer than 1024 bytes were kept cut short", result.stderr)
        self.assertEqual(check(report, "manners")["result"], "passed")
        rows = trace_rows(os.path.join(folder, report["outputs"]["trace"]))
        texts = rows[100]["texts"].split(" / ")
        self.assertEqual(len(texts), 64)
        self.assertEqual(texts[0], "[2] " + "x" * 1024 + "...")

    def test_a_nan_altitude_is_not_lifted_and_shows_in_the_aim_check(self):
        folder = fresh_folder("nan plug-in")
        write_files(folder, {"a.scn": GOOD})
        result, report = self.fly(folder, ["a.scn", "--out", "out", "--dll", options.nan_altitude_dll])
        rows = trace_rows(os.path.join(folder, report["outputs"]["trace"]))
        self.assertEqual(len(rows), 300, result.stderr)
        for r in rows[30:]:
            self.assertEqual((r["placement"], r["camera_alt"], r["lifted"]), ("near", "nan", "0"))
            if abs(float(r["aircraft_h0"])) > 1:  # not straight above the camera
                self.assertEqual(r["aim_pitch_error"], "nan", r)
        self.assertGreater(report["aim"]["checked"], 0)
        self.assertIsNone(report["aim"]["largest"], "a NaN error: an infinite miss")
        self.assertTrue(check(report, "aim")["reason"].startswith("a NaN or infinite error, beyond the tolerance"))
        self.assertEqual(report["exitStatus"], result.returncode)

    def test_outputs_appear_together_or_not_at_all(self):
        # A folder stands where the picture must go: the trace must not appear alone.
        folder = fresh_folder("picture blocked")
        write_files(folder, {"a.scn": GOOD})
        os.makedirs(os.path.join(folder, "out", "a.svg"))
        result = run_raw(["a.scn", "--out", "out", "--dll", options.dll], cwd=folder)
        self.assertEqual(result.returncode, EXIT.outputNotWritten, result.stderr)
        self.assertIn("out/a.svg: cannot put the output in place", result.stderr)
        self.assertEqual(os.listdir(os.path.join(folder, "out")), ["a.svg"], "no trace, no temporary file")

    def test_a_failed_run_says_which_files_are_from_an_earlier_run(self):
        folder = fresh_folder("older outputs")
        write_files(folder, {"a.scn": GOOD})
        first = run_raw(["a.scn", "--out", "out", "--dll", options.dll], cwd=folder)
        self.assertEqual(first.returncode, EXIT.flown, first.stderr)
        for broken, arguments in [(GOOD + "sight\n", []), (GOOD, ["--dll", options.misbehaving_dll])]:
            with self.subTest(arguments=arguments):
                write_files(folder, {"a.scn": broken})
                result = run_raw(["a.scn", "--out", "out", "--dll", options.dll] + arguments, cwd=folder,
                                 misbehave="fault")
                self.assertNotEqual(result.returncode, EXIT.flown)
                self.assertIn("this run wrote nothing", result.stderr)
                self.assertIn("out/a.csv", result.stderr.split("this run wrote nothing")[1])
                self.assertIn("out/a.svg", result.stderr.split("this run wrote nothing")[1])
                self.assertIn("out/a.html", result.stderr.split("this run wrote nothing")[1])
                self.assertEqual(sorted(os.listdir(os.path.join(folder, "out"))), ["a.csv", "a.html", "a.svg"])

    def test_each_broken_input_gets_its_own_message(self):
        # Four at a time: each run starts two processes under Wine.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            flown = list(pool.map(lambda case: fly_case(*case[:3]), CASES))
        for case, run in zip(CASES, flown):
            with self.subTest(case[0]):
                self.check_case(run, *case[3:])

    def test_the_emulator_may_use_more_than_2_gb(self):
        with open(options.emulator, "rb") as f:
            image = f.read(4096)
        header = int.from_bytes(image[0x3C:0x40], "little")
        self.assertEqual(image[header:header + 4], b"PE\0\0")
        characteristics = int.from_bytes(image[header + 22:header + 24], "little")
        self.assertTrue(characteristics & 0x0020, "linked large-address-aware")

    def test_names_beyond_ascii_name_the_same_files(self):
        """A scenario, its track and the outputs under names that the
        system's 8-bit code page cannot hold."""
        folder = fresh_folder("names beyond ascii")
        os.makedirs(os.path.join(folder, "日"))
        write_files(folder, {"ü.scn": "site 0 0 10 Field\ntrack 日/€.csv\n",
                             "日/€.csv": HEADER + "0,-300,0,100\n10,300,0,100\n"})
        for out in ["aüb", "日", "€"]:
            with self.subTest(out=out):
                result, report = self.fly(folder, ["ü.scn", "--out", out, "--dll", options.dll])
                self.assertEqual(result.returncode, EXIT.flown, result.stderr)
                self.assertEqual(report["outputs"]["trace"], out + "/ü.csv")
                self.assertTrue({"ü.csv", "ü.svg", "ü.html"} <= set(os.listdir(os.path.join(folder, out))))
                self.assertEqual(len(trace_rows(os.path.join(folder, out, "ü.csv"))), 300)

    def test_messages_are_distinct(self):
        messages = [case[4] for case in CASES]
        self.assertEqual(len(messages), len(set(messages)))


if __name__ == "__main__":
    run(EMULATOR + [
        ("--partial-dll", "the plug-in that lacks exports"),
        ("--trap-dll", "the plug-in that calls a foreign slot"),
        ("--misbehaving-dll", "the table of misbehaviours, as one plug-in"),
        ("--missing-import-dll", "the plug-in that imports a missing DLL"),
        ("--chatty-dll", "the plug-in that shows very many texts"),
        ("--nan-altitude-dll", "the plug-in that hands back a NaN altitude"),
        WORK,
    ])
