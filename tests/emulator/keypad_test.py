#!/usr/bin/env python3
"""The keypad's names in the emulator's scenarios against the plug-in's own
key codes: each name that a scenario may give is delivered with the scan code
that the plug-in's key table (camera/keypad_control.cpp) gives that key, and
the real plug-in does with it what the name says. Read from the trace's key
columns and the camera's height, and from the JSON summary."""
import csv
import os
import re
import unittest

from emulator_harness import EMULATOR, EXIT, WORK, Emulator, options, run


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# Flat ground, the aircraft level at 300 and near its site all along.
FLIGHT = """site 0 0 10 Kestrel Field
ground 10
waypoint 0 -1500 200 300
waypoint 20 -1000 200 300
"""

# Elevated mode puts the camera 5 above the aircraft, plus the raised height:
# (time, key, the camera's height above the aircraft after it).
HEIGHTS = [(1, "KP8", 5.0), (2, "KP9", 5.25), (3, "KP9", 5.5), (4, "KP3", 5.25), (5, "KP3", 5.0),
           (6, "KP3", 4.75)]


def plugin_key_codes():
    """The plug-in's key table: {"KP7": 0x47, ...}, from its rows
    `{0x47, showSiteName},    // keypad 7 (Home)`."""
    with open(os.path.join(SOURCE, "camera", "keypad_control.cpp")) as f:
        rows = re.findall(r"\{(0x[0-9A-Fa-f]+),\s*\w+\},\s*//\s*keypad (\w+)", f.read())
    return {"KP" + key.upper(): int(code, 16) for code, key in rows}


class Keypad(unittest.TestCase):
    def fly(self, name, scenario):
        folder = os.path.join(options.work, name)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "keys.scn")
        with open(path, "w") as f:
            f.write(scenario)
        result, report = Emulator(options).fly([path, "--dll", options.dll, "--out", folder],
                                               os.path.join(folder, "summary.json"))
        self.assertEqual(result.returncode, EXIT.flown, result.stderr)
        with open(report["outputs"]["trace"], newline="") as f:
            return report, list(csv.DictReader(f))

    def test_every_name_is_the_plugins_code_for_its_key(self):
        codes = plugin_key_codes()
        self.assertEqual(len(codes), 9, codes)
        keys = "".join(f"key {1 + i} {name}\n" for i, name in enumerate(sorted(codes)))
        _, rows = self.fly("names", FLIGHT + keys)
        delivered = {r["key"]: int(r["key_code"]) for r in rows if r["key"]}
        self.assertEqual(delivered, codes)
        # And the scenario takes no other name: its message lists them all.
        folder = os.path.join(options.work, "names")
        with open(os.path.join(folder, "unknown.scn"), "w") as f:
            f.write(FLIGHT + "key 1 KP5\n")
        refused = Emulator(options).run([os.path.join(folder, "unknown.scn"), "--dll", options.dll,
                                         "--out", folder])
        self.assertEqual(refused.returncode, EXIT.badInput)
        names = re.search(r"the names are ((?:\w+ )+\w+), or give", refused.stderr)
        self.assertIsNotNone(names, refused.stderr)
        self.assertEqual(sorted(names.group(1).split()), sorted(codes))

    def test_nine_and_three_raise_and_lower_the_elevated_camera(self):
        keys = "".join(f"key {t} {name}\n" for t, name, _ in HEIGHTS)
        report, rows = self.fly("heights", FLIGHT + keys)
        self.assertEqual(report["verdict"], "pass")
        by_frame = {int(r["frame"]): r for r in rows}
        for t, name, height in HEIGHTS:
            keyed = by_frame[int(t * 30)]
            self.assertEqual(keyed["key"], name)
            self.assertEqual(keyed["key_answer"], "1", keyed)
            above = float(keyed["camera_alt"]) - float(keyed["aircraft_alt"])
            self.assertAlmostEqual(above, height, delta=1e-3, msg=f"after {name} at t = {t}")
        # The status line tells the mode, not the height.
        self.assertIn("[1] zoom : 0.00 - pos : up", by_frame[30]["texts"])


if __name__ == "__main__":
    run(EMULATOR + [
        WORK,
    ])
