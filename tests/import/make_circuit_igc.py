#!/usr/bin/python3
"""Writes circuit.igc, the flight that the end-to-end test imports and flies,
and that scenarios/igc-circuit.scn was made from: a glider's aerotow-style
take-off east from a field at 52.06 N, 1.05 W, a climb in a thermal 3.5 km
east, a glide out 3 km west of the field and an approach to land 800 m east
of where it started. One fix a second, GNSS and pressure altitude (the
pressure one 25 m higher, as an uncorrected barograph reads), positions to
the IGC's 0.001 minute. A little seeded noise makes it look recorded; it
always writes the same file.

usage: make_circuit_igc.py [OUTPUT]   (default: circuit.igc beside this script)"""
import math
import os
import random
import sys

import pymap3d

FIELD = (52.06, -1.05, 95.0)        # latitude, longitude, GNSS altitude of the field
START = (12, 0, 0)                  # UTC of the first fix
THERMAL = (3500.0, 320.0, 120.0)    # centre east, north and radius, metres


def straight(a, b, seconds):
    return [(a[0] + (b[0] - a[0]) * i / seconds, a[1] + (b[1] - a[1]) * i / seconds,
             a[2] + (b[2] - a[2]) * i / seconds) for i in range(seconds)]


def thermal(seconds, turns, bottom, top):
    cx, cy, r = THERMAL
    return [(cx + r * math.sin(2 * math.pi * turns * i / seconds), cy - r * math.cos(2 * math.pi * turns * i / seconds),
             bottom + (top - bottom) * i / seconds) for i in range(seconds)]


def path():
    """(east, north, height above the field) once a second."""
    ground = 0.0
    cx, cy, r = THERMAL
    legs = [
        [(0.0, 0.0, ground)] * 10,                                  # waiting on the field
        straight((0.0, 0.0, ground), (500.0, 0.0, ground), 30),     # the take-off run
        straight((500.0, 0.0, ground), (cx, cy - r, 355.0), 100),   # the climb out east
        thermal(100, 4, 355.0, 605.0),                              # four turns in a thermal
        straight((cx, cy - r, 605.0), (-3000.0, 600.0, 255.0), 217),
        straight((-3000.0, 600.0, 255.0), (-1000.0, 0.0, 55.0), 70),
        straight((-1000.0, 0.0, 55.0), (600.0, -80.0, ground), 60),
        straight((600.0, -80.0, ground), (800.0, -100.0, ground), 20),
        [(800.0, -100.0, ground)] * 11,                             # stopped
    ]
    return [p for leg in legs for p in leg]


def igc_angle(value, width, positive, negative):
    hemisphere = positive if value >= 0 else negative
    thousandths = round(abs(value) * 60000)           # of a minute
    degrees, rest = divmod(thousandths, 60000)
    return f"{degrees:0{width}d}{rest:05d}{hemisphere}"


def b_record(second_of_day, lat, lon, pressure, gnss):
    """A fix's B record: time, position, a 3D fix, pressure and GNSS altitude."""
    h, rest = divmod(second_of_day % 86400, 3600)
    m, s = divmod(rest, 60)
    return (f"B{h:02d}{m:02d}{s:02d}{igc_angle(lat, 2, 'N', 'S')}{igc_angle(lon, 3, 'E', 'W')}"
            f"A{pressure:05d}{gnss:05d}")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "circuit.igc")
    noise = random.Random(52)
    lat0, lon0, alt0 = FIELD
    lines = ["AXXX001 Orvane test logger", "HFDTE150717", "HFPLTPILOTINCHARGE:Test Pilot",
             "HFGTYGLIDERTYPE:Test Glider", "HFGIDGLIDERID:D-TEST"]
    start = START[0] * 3600 + START[1] * 60 + START[2]
    for i, (east, north, height) in enumerate(path()):
        airborne = height > 0.0
        if airborne:
            east += noise.uniform(-1.5, 1.5)
            north += noise.uniform(-1.5, 1.5)
        lat, lon, _ = pymap3d.enu2geodetic(east, north, 0.0, lat0, lon0, alt0)
        gnss = round(alt0 + height + (noise.uniform(-1.0, 1.0) if airborne else 0.0))
        pressure = gnss + 25
        lines.append(b_record(start + i, lat, lon, pressure, gnss))
    with open(out, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
