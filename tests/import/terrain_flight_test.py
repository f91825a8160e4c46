#!/usr/bin/python3
"""End to end under Wine, over terrain: a GeoTIFF mountain made here with
GDAL, a paraglider's GPX track launching from its slope, imported with
--terrain and flown by the host emulator with the real plug-in. The ground
the emulator answers under the camera in every frame (the trace's
ground_under_camera) must be the terrain file's bilinear height there, worked
out here from the file itself, and the plug-in's ground check must lift the
camera onto that ground."""
import csv
import os
import shutil
import sys
import unittest

import numpy as np
from osgeo import gdal, osr

from import_runner import Scenario, run_tool
from terrain_test import gpx, read_terrain

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "emulator"))
from emulator_harness import EMULATOR, Emulator, options, run  # noqa: E402

gdal.UseExceptions()

# A round mountain, 1,700 m high on a 600 m valley floor, at 46.4 N 8.0 E.
PEAK = (46.4, 8.0)


def mountain(lat, lon):
    north = (np.asarray(lat) - PEAK[0]) * 111_200.0
    east = (np.asarray(lon) - PEAK[1]) * 111_200.0 * np.cos(np.radians(PEAK[0]))
    return 600.0 + 1100.0 * np.exp(-(north ** 2 + east ** 2) / (2 * 1500.0 ** 2))


def mountain_tiff(path, step=1.0 / 3600):
    """One-arc-second posts, about 9 km by 13 km around the peak."""
    posts = 440
    west, north = PEAK[1] - posts / 2 * step, PEAK[0] + posts / 2 * step
    raster = gdal.GetDriverByName("GTiff").Create(path, posts, posts, 1, gdal.GDT_Float32)
    raster.SetGeoTransform((west, step, 0.0, north, 0.0, -step))
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    raster.SetProjection(wgs84.ExportToWkt())
    lon, lat = np.meshgrid(west + (np.arange(posts) + 0.5) * step, north - (np.arange(posts) + 0.5) * step)
    raster.GetRasterBand(1).WriteArray(mountain(lat, lon).astype(np.float32))
    raster.FlushCache()


def launch_track():
    """Launch on the east slope 800 m from the peak at 1,552 m, then a glide
    east at 10 m/s sinking 1.2 m/s, a fix a minute for five minutes."""
    metre = 1.0 / (111_200.0 * np.cos(np.radians(PEAK[0])))
    return [(PEAK[0], PEAK[1] + (800 + 600 * i) * metre, round(1552 - 72 * i, 1)) for i in range(6)]


def bilinear(origin, spacing, heights, flat, h0, h1):
    x, y = (h0 - origin[0]) / spacing, (h1 - origin[1]) / spacing
    rows, columns = heights.shape
    if not (0 <= x <= columns - 1 and 0 <= y <= rows - 1):
        return flat
    c, r = min(int(x), columns - 2), min(int(y), rows - 2)
    fx, fy = x - c, y - r
    h = heights.astype(np.float64)
    return ((h[r, c] * (1 - fx) + h[r, c + 1] * fx) * (1 - fy) +
            (h[r + 1, c] * (1 - fx) + h[r + 1, c + 1] * fx) * fy)


class FlightOverTerrain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = os.path.abspath(options.work)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(os.path.join(work, "flown"))
        mountain_tiff(os.path.join(work, "mountain.tif"))
        with open(os.path.join(work, "launch.gpx"), "w") as f:
            f.write(gpx(launch_track()))
        imported = os.path.join(work, "imported")
        # The launch and the landing as its sites, on the mountain's terrain.
        cls.imported = run_tool([os.path.join(work, "launch.gpx"), "--terrain", os.path.join(work, "mountain.tif"),
                                 "--sites", "ends", "--out", imported])
        cls.scenario = Scenario(os.path.join(imported, "launch.scn"))
        cls.flown, cls.report = Emulator(options).fly(
            [cls.scenario.path, "--dll", options.dll, "--out", os.path.join(work, "flown")],
            os.path.join(work, "summary.json"))
        cls.trace = []
        if cls.report is not None:
            with open(cls.report["outputs"]["trace"], newline="") as f:
                cls.trace = list(csv.DictReader(f))

    def test_imports_with_terrain_and_flies(self):
        self.assertEqual(self.imported.returncode, 0, self.imported.stderr)
        self.assertEqual(self.scenario.terrain_file, "launch-terrain.bin")
        self.assertEqual(self.flown.returncode, 0, self.flown.stderr)
        self.assertEqual(self.report["verdict"], "pass")
        self.assertEqual(len(self.trace), self.report["frames"]["count"])

    def test_the_ground_under_the_camera_is_the_grids_bilinear_height(self):
        _, fields, heights = read_terrain(os.path.join(os.path.dirname(self.scenario.path), "launch-terrain.bin"))
        origin = tuple(map(float, fields["origin"]))
        spacing = float(fields["spacing"][0])
        flat = float(self.scenario.ground)
        worst, grounds = 0.0, set()
        for row in self.trace:
            if row["placement"] == "none":
                continue
            want = bilinear(origin, spacing, heights, flat, float(row["camera_h0"]), float(row["camera_h1"]))
            worst = max(worst, abs(float(row["ground_under_camera"]) - want))
            grounds.add(round(want))
        # The trace's positions and ground are written to 4 decimals.
        self.assertLess(worst, 2e-3)
        self.assertGreater(len(grounds), 100, "the camera moved over the mountain's slope")

    def test_the_ground_check_lifts_the_camera_onto_the_terrain(self):
        lifted = [row for row in self.trace if row["lifted"] == "1"]
        # Near the take-off, on the ground mode's first zooms, the camera stands
        # under the slope until the aircraft has glided far enough below it.
        self.assertGreater(len(lifted), 2000)
        for row in lifted:
            self.assertAlmostEqual(float(row["camera_alt"]), float(row["ground_under_camera"]) + 5, delta=1e-3)
        launch = self.trace[0]
        self.assertGreater(float(launch["camera_alt"]), 1500, "the camera at launch stands on the slope")


class RidgeBetween(unittest.TestCase):
    """A ridge 300 high across the way from the site's camera to an aircraft
    flying 100 high behind it: every near frame's sight line passes under the
    terrain, which the emulator counts from the grid itself."""

    def test_the_aircraft_behind_a_ridge_is_hidden_by_terrain(self):
        work = os.path.join(os.path.abspath(options.work), "ridge")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        posts = 201  # 2 km square, 10 m apart, the ridge 30 m wide at h0 = 500
        heights = np.zeros((posts, posts), dtype="<f4")
        heights[:, 149:152] = 300.0
        with open(os.path.join(work, "ridge.bin"), "wb") as f:
            f.write(b"orvane-terrain 1\norigin -1000 -1000\nspacing 10\nsize 201 201\nheights\n" + heights.tobytes())
        with open(os.path.join(work, "ridge.scn"), "w") as f:
            f.write("site 0 0 0 Field\nterrain ridge.bin\nwaypoint 0 900 -300 100\nwaypoint 4 900 300 100\n")
        flown, report = Emulator(options).fly(["ridge.scn", "--dll", options.dll, "--out", "out"], "summary.json",
                                              cwd=work)
        self.assertEqual(flown.returncode, 0, flown.stderr)
        self.assertEqual(report["frames"]["near"], 120)
        self.assertEqual(report["aim"]["hiddenByTerrain"], 120)


if __name__ == "__main__":
    run(EMULATOR + [("--work", "a folder for the mountain, the import and the flight")])
