#!/usr/bin/python3
"""--terrain: elevation rasters made here with GDAL (two GeoTIFF tiles side
by side, and an SRTM .hgt tile), each a plane in latitude and longitude, so
that the ground's height anywhere is known exactly. The terrain file must
follow docs/terrain-format.md, and each post must hold the height of the
ground point whose east and north it stands at: that point is found here
independently, with GeographicLib's CartConvert."""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from osgeo import gdal, osr

from import_runner import Scenario, run, run_import

gdal.UseExceptions()


def plane(lat, lon):
    """The ground of the GeoTIFF tiles: 1000 m at 46.9 N, 7.9 E, rising east and north as steeply
    as mountains do (0.4 and 0.2), so that a post a few metres off shows."""
    return 1000.0 + 30000.0 * (np.asarray(lon) - 7.9) + 20000.0 * (np.asarray(lat) - 46.9)


def geotiff(path, west, south, columns, rows, step):
    raster = gdal.GetDriverByName("GTiff").Create(path, columns, rows, 1, gdal.GDT_Float32)
    raster.SetGeoTransform((west, step, 0.0, south + rows * step, 0.0, -step))
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    raster.SetProjection(wgs84.ExportToWkt())
    lon, lat = np.meshgrid(west + (np.arange(columns) + 0.5) * step, south + rows * step - (np.arange(rows) + 0.5) * step)
    raster.GetRasterBand(1).WriteArray(plane(lat, lon).astype(np.float32))
    raster.FlushCache()


def hgt_height(lat, lon):
    """The .hgt tile's ground: whole metres at its posts, 3 arc-seconds apart."""
    return 500.0 + (np.asarray(lon) - 8.0) * 1200 + (47.0 - np.asarray(lat)) * 2400


def srtm_tile(folder):
    """N46E008.hgt: 1201 x 1201 posts of 3 arc-seconds."""
    posts = 1201
    memory = gdal.GetDriverByName("MEM").Create("", posts, posts, 1, gdal.GDT_Int16)
    step = 1.0 / 1200
    memory.SetGeoTransform((8.0 - step / 2, step, 0.0, 47.0 + step / 2, 0.0, -step))
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    memory.SetProjection(wgs84.ExportToWkt())
    lon, lat = np.meshgrid(8.0 + np.arange(posts) * step, 47.0 - np.arange(posts) * step)
    memory.GetRasterBand(1).WriteArray(np.rint(hgt_height(lat, lon)).astype(np.int16))
    path = os.path.join(folder, "N46E008.hgt")
    gdal.GetDriverByName("SRTMHGT").CreateCopy(path, memory)
    return path


def gpx(points, start_s=0):
    rows = "".join(f'<trkpt lat="{lat}" lon="{lon}"><ele>{ele}</ele><time>2021-05-01T10:{(start_s + 60 * i) // 60:02d}:'
                   f'{(start_s + 60 * i) % 60:02d}Z</time></trkpt>\n' for i, (lat, lon, ele) in enumerate(points))
    return ('<?xml version="1.0"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
            f"<trk><trkseg>\n{rows}</trkseg></trk></gpx>\n")


def read_terrain(path):
    """(header lines, heights as an array of rows) of a terrain file."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"\nheights\n") + len(b"\nheights\n")
    lines = data[:end].decode("utf-8").splitlines()
    fields = {line.split()[0]: line.split()[1:] for line in lines[1:] if not line.startswith("#")}
    columns, rows = map(int, fields["size"])
    heights = np.frombuffer(data[end:], dtype="<f4")
    if len(heights) * 4 != len(data) - end or len(heights) != columns * rows:
        raise AssertionError(f"{path}: {len(data) - end} bytes of heights for {columns} x {rows} posts")
    return lines, fields, heights.reshape(rows, columns)


def ground_points(origin, posts, ground):
    """For each (h0, h1), the height of the ground point with that east and
    north, solved with CartConvert: move along the plane's up until the
    point's height is the ground's there."""
    up = np.zeros(len(posts))
    for _ in range(6):
        given = "".join(f"{e:.6f} {n:.6f} {u:.6f}\n" for (e, n), u in zip(posts, up))
        done = subprocess.run(["CartConvert", "-r", "-l", *map(str, origin), "-p", "9"], input=given,
                              capture_output=True, text=True, check=True, timeout=60)
        lat, lon, height = np.array([list(map(float, line.split())) for line in done.stdout.splitlines()]).T
        up = up + ground(lat, lon) - height
    return ground(lat, lon)


def kml(mode, coords):
    whens = "".join(f"<when>2021-05-01T10:0{i}:00Z</when>" for i in range(len(coords)))
    points = "".join(f"<gx:coord>{lon} {lat} {alt}</gx:coord>" for lat, lon, alt in coords)
    return ('<?xml version="1.0"?>\n<kml xmlns="http://www.opengis.net/kml/2.2" '
            'xmlns:gx="http://www.google.com/kml/ext/2.2"><Document><Placemark><gx:Track>'
            f"<altitudeMode>{mode}</altitudeMode>{whens}{points}</gx:Track></Placemark></Document></kml>\n")


# Across the seam of the two GeoTIFF tiles, at 8.0 E.
ACROSS = [(lat, lon, round(float(plane(lat, lon))) + up)
          for lat, lon, up in ((47.0, 7.97, 5), (47.01, 7.99, 300), (47.015, 8.02, 400), (47.02, 8.04, 2))]


class Terrain(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="import-")
        self.addCleanup(folder.cleanup)
        self.work = folder.name
        self.tiles = [os.path.join(self.work, name) for name in ("west.tif", "east.tif")]
        geotiff(self.tiles[0], 7.9, 46.9, 200, 400, 0.0005)
        geotiff(self.tiles[1], 8.0, 46.9, 200, 400, 0.0005)

    def imported(self, text, *arguments, name="flight", suffix=".gpx", status=0):
        flight = os.path.join(self.work, name + suffix)
        with open(flight, "w") as f:
            f.write(text)
        # The sites at the first and last fix, on the terrain; airfields around
        # would stretch the grid beyond these small rasters.
        sites = [] if "--site" in arguments else ["--sites", "ends"]
        result = run_import([flight, "--out", os.path.join(self.work, "out")] + sites + list(arguments))
        self.assertEqual(result.returncode, status, result.stderr)
        return result, (Scenario(os.path.join(self.work, "out", name + ".scn")) if status == 0 else None)

    def check_posts(self, scenario, terrain, ground, within=0.01):
        lines, fields, heights = read_terrain(os.path.join(os.path.dirname(scenario.path), terrain))
        self.assertEqual((lines[0], lines[-1]), ("orvane-terrain 1", "heights"))
        spacing = float(fields["spacing"][0])
        h0, h1 = map(float, fields["origin"])
        rows, columns = heights.shape
        # The grid covers every fix and site.
        track_h0, track_h1 = scenario.column("h0"), scenario.column("h1")
        self.assertLessEqual(h0, min(track_h0) - 500)
        self.assertGreaterEqual(h0 + (columns - 1) * spacing, max(track_h0) + 500)
        self.assertLessEqual(h1, min(track_h1) - 500)
        self.assertGreaterEqual(h1 + (rows - 1) * spacing, max(track_h1) + 500)
        picks = np.random.default_rng(21).integers(0, [rows, columns], size=(300, 2))
        picks = np.vstack((picks, [[0, 0], [rows - 1, columns - 1]]))
        posts = [(h0 + c * spacing, h1 + r * spacing) for r, c in picks]
        origin = scenario.comments[2].split("plane at ")[1].split(" (")[0].split(", ")
        expected = ground_points((float(origin[0]), float(origin[1]), scenario.sites[0][2]), posts, ground)
        got = np.array([heights[r, c] for r, c in picks])
        self.assertLess(float(np.abs(got - expected).max()), within)
        return lines, spacing

    def test_two_geotiff_tiles_joined(self):
        _, scenario = self.imported(gpx(ACROSS), "--terrain", *self.tiles)
        self.assertIn("terrain flight-terrain.bin", open(scenario.path).read().splitlines())
        lines, spacing = self.check_posts(scenario, "flight-terrain.bin", plane)
        # 0.0005 degrees of longitude at 47 N is 38 m: coarser than 30 m.
        self.assertEqual(spacing, 38.0)
        self.assertIn("# Sampled by tools/import-track from west.tif (GTiff), east.tif (GTiff), 38 m posts.", lines)
        # The sites stand on the terrain at the first and last fix.
        for site, (lat, lon, _) in zip(scenario.sites, (ACROSS[0], ACROSS[-1])):
            self.assertAlmostEqual(site[2], float(plane(lat, lon)), delta=0.01)
        self.assertEqual(scenario.ground, min(s[2] for s in scenario.sites))

    def test_an_srtm_tile(self):
        tile = srtm_tile(self.work)
        _, scenario = self.imported(gpx([(46.5, 8.5, 1500), (46.51, 8.52, 1700), (46.52, 8.51, 1400)]),
                                    "--terrain", tile)
        lines, spacing = self.check_posts(scenario, "flight-terrain.bin", hgt_height)
        # 3 arc-seconds of longitude at 46.5 N are 64 m: the tile's own spacing.
        self.assertEqual(spacing, 64.0)
        self.assertTrue(any("N46E008.hgt (SRTMHGT)" in line for line in lines), lines)
        self.assertAlmostEqual(scenario.sites[0][2], float(hgt_height(46.5, 8.5)), delta=0.01)

    def test_beyond_the_rasters_refused_or_given_ground(self):
        beyond = ACROSS + [(47.02, 8.095, 1900)]
        result, _ = self.imported(gpx(beyond), "--terrain", *self.tiles, status=1)
        self.assertIn("--terrain", result.stderr)
        self.assertIn("outside the rasters", result.stderr)
        self.assertIn("--ground", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "out")))
        result, scenario = self.imported(gpx(beyond), "--terrain", *self.tiles, "--ground", "900")
        self.assertIn("take --ground 900", result.stderr)
        _, _, heights = read_terrain(os.path.join(self.work, "out", "flight-terrain.bin"))
        self.assertEqual(float(heights[:, -1].min()), 900.0)     # the eastmost posts lie beyond 8.1 E
        self.assertGreater(float(heights[:, 0].min()), 1000.0)

    def test_an_end_below_the_terrain_and_a_site_in_feet_are_reported(self):
        ground = float(plane(*ACROSS[0][:2]))
        low = [(ACROSS[0][0], ACROSS[0][1], ground - 200)] + ACROSS[1:]
        feet = f"{ACROSS[0][0]},{ACROSS[0][1]},{ground / 0.3048:.0f},Launch"
        result, scenario = self.imported(gpx(low), "--terrain", *self.tiles, "--site", feet)
        self.assertIn("the first fix (fix 1) lies 200 m below the terrain", result.stderr)
        self.assertIn("feet read as metres, a pressure altitude, or heights above the ellipsoid", result.stderr)
        self.assertIn("--site 'Launch': its altitude", result.stderr)
        self.assertIn("given in feet? (--site-units ft)", result.stderr)
        self.assertTrue(any(c.startswith("Warning: ") for c in scenario.comments), scenario.comments)
        result, scenario = self.imported(gpx(ACROSS), "--terrain", *self.tiles, "--site", feet,
                                         "--site-units", "ft")
        self.assertEqual(result.stderr, "")
        self.assertAlmostEqual(scenario.sites[0][2], ground, delta=0.2)

    def test_task_turnpoints_stand_on_the_terrain(self):
        task = ["C150717095500150717000101Task", "C0000000N00000000E", "C4700000N00757000EStart",
                "C4703000N00803000ETP1", "C4700000N00757000EFinish", "C0000000N00000000E"]
        fixes = [f"B10{i // 60:02d}{i % 60:02d}4700{i * 10:03d}N00757{i * 10:03d}EA0600006000" for i in range(60)]
        text = "\r\n".join(["AXXX001 test", "HFDTE150717"] + task + fixes) + "\r\n"
        _, scenario = self.imported(text, "--terrain", *self.tiles, "--sites", "task", suffix=".igc")
        self.assertEqual([s[3] for s in scenario.sites], ["take-off", "Start", "TP1", "Finish", "landing"])
        # TP1 lies 5 km from every fix, beyond the fixes' own area.
        self.assertAlmostEqual(scenario.sites[2][2], float(plane(47.05, 8.05)), delta=0.01)
        self.check_posts(scenario, "flight-terrain.bin", plane)

    def test_broken_elevation_files_are_refused(self):
        """Each names the file at fault in one line and writes nothing: a
        FIFO would hang GDAL's read, a VRT's FIFO source would read as
        flat ground at 0 m, and heights no ground has would be blamed on
        the sites."""
        os.mkfifo(os.path.join(self.work, "pipe.tif"))
        gdal.BuildVRT(os.path.join(self.work, "mosaic.vrt"), self.tiles).FlushCache()
        with open(os.path.join(self.work, "mosaic.vrt")) as f:
            vrt = f.read()
        with open(os.path.join(self.work, "piped.vrt"), "w") as f:
            f.write(vrt.replace("east.tif", "pipe.tif"))
        with open(self.tiles[1], "rb") as f:
            whole = f.read()
        with open(os.path.join(self.work, "cut.tif"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        # A patch of 1e20 in the east tile, under the flight's third fix.
        wild = os.path.join(self.work, "wild.tif")
        geotiff(wild, 8.0, 46.9, 200, 400, 0.0005)
        raster = gdal.Open(wild, gdal.GA_Update)
        heights = raster.GetRasterBand(1).ReadAsArray()
        heights[168:172, 38:42] = 1e20
        raster.GetRasterBand(1).WriteArray(heights)
        raster = None
        cases = [
            (["pipe.tif"], ["pipe.tif: it is not a regular file (a FIFO)"]),
            (["piped.vrt"], ["piped.vrt: it reads", "pipe.tif, which is not a regular file (a FIFO)"]),
            (["cut.tif"], ["cut.tif: GDAL cannot read the heights", "TIFFReadEncodedStrip"]),
            ([self.tiles[0], "wild.tif"], ["wild.tif: 16 of its heights", "lie outside -20000 to 20000 m",
                                           "the first, 1e+20 m, at 47.01575, 8.01925"]),
        ]
        for tiles, words in cases:
            with self.subTest(tiles[-1]):
                result, _ = self.imported(gpx(ACROSS), "--terrain", *(os.path.join(self.work, t) for t in tiles),
                                          status=1)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertNotIn("site", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.work, "out")))

    def test_kml_altitude_modes_over_the_terrain(self):
        coords = [(lat, lon, 100.0) for lat, lon, _ in ACROSS]
        for mode, above in (("relativeToGround", 100.0), ("clampToGround", 0.0)):
            with self.subTest(mode):
                _, scenario = self.imported(kml(mode, coords), "--terrain", *self.tiles, suffix=".kml")
                expected = [float(plane(lat, lon)) + above for lat, lon, _ in coords]
                np.testing.assert_allclose(scenario.column("alt"), expected, atol=0.002)
                self.assertIn(mode, scenario.comments[3])
                result, _ = self.imported(kml(mode, coords), suffix=".kml", status=1)
                self.assertIn(f"altitudeMode is {mode}: give --terrain", result.stderr)


if __name__ == "__main__":
    run()
