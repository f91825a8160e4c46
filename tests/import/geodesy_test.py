#!/usr/bin/python3
"""The importer's east and north against GeographicLib's CartConvert, an
independent implementation of the same local frame (CartConvert -l LAT0
LON0 H0 gives east, north and up from the origin). A few hundred fixes on
rings out to 50 km all round, at heights from 0 to 3000 m, must agree
within 1 mm. This pins the order of the axes, of latitude and longitude,
and the units. It prints the largest difference it measured."""
import math
import os
import subprocess
import tempfile
import unittest

from import_runner import Scenario, run, run_import

RINGS_KM = (0.2, 1.0, 5.0, 12.0, 25.0, 40.0, 50.0)
BEARINGS = 45
WITHIN_M = 0.001

# (where, the first fix, the site that is the origin or None for the first fix)
PLACES = [
    ("Iceland, origin at the first fix", (64.1, -21.9, 40.0), None),
    ("Cape Town, origin at a site", (-33.9, 18.4, 20.0), "-33.95,18.45,1080.5,Table Mountain"),
]


def sample_fixes(lat0, lon0, alt0):
    """(lat, lon, alt) texts as the GPX gives them: the first fix, then rings
    around it. Placed with a round Earth: only their spread matters here."""
    fixes = [(f"{lat0:.9f}", f"{lon0:.9f}", f"{alt0:.3f}")]
    for ring, km in enumerate(RINGS_KM):
        for b in range(BEARINGS):
            bearing = 2 * math.pi * (b + 0.5 * ring) / BEARINGS
            north, east = 1000 * km * math.cos(bearing), 1000 * km * math.sin(bearing)
            lat = lat0 + math.degrees(north / 6371000.0)
            lon = lon0 + math.degrees(east / (6371000.0 * math.cos(math.radians(lat0))))
            alt = alt0 + (ring * 997 + b * 131) % 3000
            fixes.append((f"{lat:.9f}", f"{lon:.9f}", f"{alt:.3f}"))
    return fixes


def gpx(fixes):
    # Four minutes apart, so that no step between rings is faster than an
    # aircraft flies (the importer drops such jumps).
    times = [i * 240 for i in range(len(fixes))]
    points = "".join(f'<trkpt lat="{lat}" lon="{lon}"><ele>{alt}</ele><time>2024-04-01T{t // 3600:02d}:'
                     f'{t // 60 % 60:02d}:{t % 60:02d}Z</time></trkpt>\n' for t, (lat, lon, alt) in zip(times, fixes))
    return ('<?xml version="1.0"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
            f"<trk><trkseg>\n{points}</trkseg></trk></gpx>\n")


def cart_convert(origin, fixes):
    done = subprocess.run(["CartConvert", "-l", *origin, "-p", "9"], input="".join(f"{' '.join(f)}\n" for f in fixes),
                          capture_output=True, text=True, check=True, timeout=60)
    return [tuple(map(float, line.split())) for line in done.stdout.splitlines()]


class AgainstCartConvert(unittest.TestCase):
    def test_east_and_north_agree_within_a_millimetre(self):
        largest = 0.0
        for where, first, site in PLACES:
            with self.subTest(where), tempfile.TemporaryDirectory(prefix="import-") as work:
                fixes = sample_fixes(*first)
                flight = os.path.join(work, "rings.gpx")
                with open(flight, "w") as f:
                    f.write(gpx(fixes))
                result = run_import([flight, "--out", work] + (["--site", site] if site else ["--sites", "ends"]))
                self.assertEqual(result.returncode, 0, result.stderr)
                track = Scenario(os.path.join(work, "rings.scn")).track
                self.assertEqual(len(track), len(fixes))

                origin = site.split(",")[:3] if site else fixes[0]
                expected = cart_convert(origin, fixes)
                self.assertGreater(max(math.hypot(e, n) for e, n, _ in expected), 49000.0, "out to 50 km")
                for row, (lat, lon, alt), (east, north, up) in zip(track, fixes, expected):
                    largest = max(largest, abs(row["h0"] - east), abs(row["h1"] - north))
                    self.assertAlmostEqual(row["h0"], east, delta=WITHIN_M, msg=f"east of {lat} {lon}")
                    self.assertAlmostEqual(row["h1"], north, delta=WITHIN_M, msg=f"north of {lat} {lon}")
                    # The altitude stays the file's, not the tangent plane's up.
                    self.assertEqual(row["alt"], float(alt))
                far = max(range(len(expected)), key=lambda i: math.hypot(*expected[i][:2]))
                self.assertGreater(float(fixes[far][2]) - float(origin[2]) - expected[far][2], 150.0,
                                   "at 50 km the plane's up lies far below the altitude")
        print(f"largest difference from CartConvert: {largest:.6f} m over {2 * len(fixes)} fixes")


if __name__ == "__main__":
    run()
