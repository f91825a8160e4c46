#!/usr/bin/env python3
"""A table of broken inputs: each must stop the emulator with its own message,
naming the file (and, for a scenario or track, the line) at fault, a non-zero
exit status, and no output written at all."""
import os
import shutil
import sys
import unittest

from emulator_harness import Emulator, emulator_arguments

# A good scenario; every case below breaks one thing in it.
GOOD = """# a short flight past one field
site 0 0 10 Field
waypoint 0 -300 0 100
waypoint 10 300 0 100
"""

HEADER = "t,h0,h1,alt\n"

# (name, files to write, extra arguments, exit status, message)
CASES = [
    ("unknown directive", {"a.scn": GOOD + "sight 1 2\n"}, [], 1,
     'a.scn:5: unknown directive "sight"'),
    ("bad number", {"a.scn": GOOD.replace("waypoint 10 300 0 100", "waypoint 10 3OO 0 100")}, [], 1,
     'a.scn:4: bad number "3OO" for the waypoint\'s h0'),
    ("number with a comma", {"a.scn": GOOD + "rate 29,97\n"}, [], 1,
     'a.scn:5: bad number "29,97" for the frame rate'),
    ("too few fields", {"a.scn": GOOD + "hill 1 2 3\n"}, [], 1,
     'a.scn:5: "hill" takes H0 H1 RADIUS HEIGHT'),
    ("waypoints out of time order", {"a.scn": GOOD + "waypoint 5 400 0 100\n"}, [], 1,
     "a.scn:5: waypoint at time 5 is out of time order: it must come after the previous one at line 4"),
    ("two waypoints at one time", {"a.scn": GOOD + "waypoint 10 400 0 100\n"}, [], 1,
     "a.scn:5: waypoint at time 10 is out of time order"),
    ("unknown key name", {"a.scn": GOOD + "key 2 KP5\n"}, [], 1,
     'a.scn:5: unknown key "KP5"'),
    ("raw key code without its word", {"a.scn": GOOD + "key 2 76\n"}, [], 1,
     "a.scn:5: a raw key code needs its word"),
    ("key after the end", {"a.scn": GOOD + "key 12 KP6\n"}, [], 1,
     "a.scn:5: the key's time lies outside the flight, which runs from 0 until 10"),
    ("camera tag of three characters", {"a.scn": GOOD + "camera 1 2 cam\n"}, [], 1,
     'a.scn:5: a camera tag has four characters, not "cam"'),
    ("a directive given twice", {"a.scn": GOOD + "rate 30\nrate 60\n"}, [], 1,
     'a.scn:6: "rate" given twice (first at line 5)'),
    ("no site", {"a.scn": GOOD.replace("site 0 0 10 Field\n", "")}, [], 1,
     "a.scn:3: the scenario gives no site"),
    ("no path", {"a.scn": "site 0 0 10 Field\nrate 30\n"}, [], 1,
     "a.scn:2: the scenario gives neither waypoints nor a track"),
    ("waypoints and a track", {"a.scn": GOOD + "track t.csv\n", "t.csv": HEADER + "0,0,0,0\n1,1,1,1\n"}, [], 1,
     "a.scn:5: a scenario flies waypoints or a track, not both (first waypoint at line 3)"),
    ("missing track", {"b.scn": "site 0 0 10 Field\ntrack gone.csv\n"}, [], 1,
     'b.scn:2: cannot open "gone.csv"'),
    ("empty track", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n", "t.csv": ""}, [], 1,
     'b.scn:2: the track file "t.csv" is empty'),
    ("track with a header only", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n", "t.csv": HEADER}, [], 1,
     'b.scn:2: the track file "t.csv" has a header but no rows'),
    ("track without its header", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n", "t.csv": "0,0,0,0\n1,1,1,1\n"},
     [], 1, 't.csv:1: the first line must be the header "t,h0,h1,alt", not "0,0,0,0"'),
    ("bad number in a track", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n",
                               "t.csv": HEADER + "0,0,0,0\n1,1,1,high\n"}, [], 1,
     't.csv:3: bad number "high" in column alt'),
    ("short row in a track", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n",
                              "t.csv": HEADER + "0,0,0,0\n1,1,1\n"}, [], 1,
     "t.csv:3: 3 columns; a row holds t,h0,h1,alt"),
    ("track out of time order", {"b.scn": "site 0 0 10 Field\ntrack t.csv\n",
                                 "t.csv": HEADER + "0,0,0,0\n2,1,1,1\n1.5,2,2,2\n"}, [], 1,
     "t.csv:4: time 1.5 is out of order: it must come after the row at line 3"),
    ("missing scenario", {}, [], 1, "nowhere.scn: cannot open"),
    ("missing plug-in", {"a.scn": GOOD}, ["--dll", "gone.dll"], 1, "gone.dll: no such plug-in file"),
    ("plug-in that is no DLL", {"a.scn": GOOD, "text.dll": "not a library\n"}, ["--dll", "text.dll"], 1,
     "text.dll: the plug-in does not load"),
    ("plug-in lacking exports", {"a.scn": GOOD}, ["--dll", "{partial}"], 1,
     "the plug-in lacks the exports DLLGetReferenceNumber, DLLInit, DLLKill"),
    ("plug-in calling a service it may not", {"a.scn": GOOD}, ["--dll", "{trap}"], 3,
     "the plug-in called host service slot 3 (byte 12)"),
    ("plug-in of another interface version", {"a.scn": GOOD}, ["--dll", "{trap}"], 3,
     "warning: DLLGetSDKVersion answered 199, not the host's interface version 200"),
    ("unknown option", {"a.scn": GOOD}, ["--fast"], 1, "unknown option --fast"),
    ("trace over its own track", {"b.scn": "site 0 0 10 Field\ntrack b.csv\n", "b.csv": HEADER + "0,0,0,0\n1,1,1,1\n"},
     ["--trace", "b.csv"], 1, 'b.csv: the output would overwrite the input "b.csv"'),
    ("replay page over its own scenario", {"a.scn": GOOD}, ["--html", "a.scn"], 1,
     'a.scn: the output would overwrite the input "a.scn"'),
    ("replay page and trace as one file", {"a.scn": GOOD}, ["--html", "x.csv", "--trace", "x.csv"], 1,
     "x.csv: the replay page cannot be one file with the trace or the picture"),
]

options = None


class BrokenInput(unittest.TestCase):
    def run_case(self, name, files, arguments, status, message):
        folder = os.path.join(options.work, name.replace(" ", "-"))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for file, text in files.items():
            with open(os.path.join(folder, file), "w", newline="\n") as f:
                f.write(text)
        scenario = next((f for f in files if f.endswith(".scn")), "nowhere.scn")
        arguments = [a.format(partial=options.partial_dll, trap=options.trap_dll) for a in arguments]
        if "--dll" not in arguments:
            arguments += ["--dll", options.dll]
        result = Emulator(options).run([scenario, "--out", "out"] + arguments, cwd=folder)
        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
        self.assertIn(message, result.stderr)
        self.assertEqual(result.stdout, "", "no summary for a flight that did not end")
        self.assertFalse(os.path.exists(os.path.join(folder, "out")), "nothing written")
        self.assertEqual(sorted(os.listdir(folder)), sorted(files), "nothing written beside the inputs")
        for file, text in files.items():
            with open(os.path.join(folder, file), newline="\n") as f:
                self.assertEqual(f.read(), text, f"{file} left as it was")

    def test_the_good_scenario_flies(self):
        folder = os.path.join(options.work, "good")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(os.path.join(folder, "a.scn"), "w") as f:
            f.write(GOOD)
        result = Emulator(options).run(["a.scn", "--out", "out", "--dll", options.dll], cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "out"))), ["a.csv", "a.html", "a.svg"])

    def test_each_broken_input_gets_its_own_message(self):
        for case in CASES:
            with self.subTest(case[0]):
                self.run_case(*case)

    def test_messages_are_distinct(self):
        messages = [case[4] for case in CASES]
        self.assertEqual(len(messages), len(set(messages)))


def main():
    global options
    parser = emulator_arguments()
    parser.add_argument("--partial-dll", required=True)
    parser.add_argument("--trap-dll", required=True)
    parser.add_argument("--work", required=True)
    options, rest = parser.parse_known_args()
    os.makedirs(options.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
