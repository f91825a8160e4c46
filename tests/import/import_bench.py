#!/usr/bin/python3
"""The importer's cost against its floor: a 10-hour IGC flight (36,000
fixes, one a second) imported by tools/import-track, beside gpsbabel alone
reading the same file and writing it as GPX. Prints each one's wall clock
(the best of RUNS runs) and peak resident memory, and the ratio of the two
times. A benchmark, not a test: nothing here fails on a slow machine.

With --terrain it times instead an import over a 100 km x 100 km area with
a terrain raster of 1 arc-second (about 30 m) made here with GDAL: 11
million posts of 30 m in the terrain grid.

usage: tests/import/import_bench.py [--hours H] [--runs N] [--tool PATH] [--terrain]

--tool times another checkout's tools/import-track (for a before and after)."""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True     # no compiled helpers left beside the sources
from make_circuit_igc import b_record  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def write_igc(path: str, hours: float) -> int:
    """A cross-country flight: slow circles drifting east and back, one fix
    a second, GNSS and pressure altitude. Returns the number of fixes."""
    fixes = int(hours * 3600)
    lines = ["AXXX001 Orvane bench logger", "HFDTE150717", "HFALGALTGPS:GEO"]
    start = 8 * 3600
    for i in range(fixes):
        a = 2 * math.pi * i / 40.0
        lat = 47.0 + 0.0005 * math.sin(a) + 0.2 * math.sin(2 * math.pi * i / fixes)
        lon = 8.0 + 0.0007 * math.cos(a) + 0.3 * math.sin(math.pi * i / fixes)
        gnss = 1500 + int(800 * math.sin(2 * math.pi * i / 1800.0) ** 2)
        lines.append(b_record(start + i, lat, lon, gnss + 20, gnss))
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return fixes


def timed(command: list) -> tuple:
    """(seconds, peak resident MB of the process and the children it waited for)."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    error = child.stderr.read().decode(errors="replace") if child.stderr else ""
    if child.returncode != 0:
        sys.exit(f"import_bench: {' '.join(command)} failed ({child.returncode}): {error}")
    return seconds, usage.ru_maxrss / 1024.0


def best(command: list, runs: int) -> tuple:
    results = [timed(command) for _ in range(runs)]
    return min(s for s, _ in results), max(m for _, m in results)


def write_dem(path: str) -> None:
    """A GeoTIFF of 1 arc-second over 46.5 to 47.5 N, 7.2 to 8.8 E: ridges
    and valleys, 400 to 3400 m."""
    import numpy as np
    from osgeo import gdal, osr
    gdal.UseExceptions()
    step = 1.0 / 3600
    columns, rows = int(1.6 / step), int(1.0 / step)
    raster = gdal.GetDriverByName("GTiff").Create(path, columns, rows, 1, gdal.GDT_Int16)
    raster.SetGeoTransform((7.2, step, 0.0, 47.5, 0.0, -step))
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    raster.SetProjection(wgs84.ExportToWkt())
    lon = np.arange(columns) * step
    for r in range(0, rows, 400):
        lat = (np.arange(r, min(r + 400, rows)) * step)[:, None]
        heights = 1900 + 1500 * np.sin(lon * 40) * np.cos(lat * 55)
        raster.GetRasterBand(1).WriteArray(heights.astype(np.int16), 0, r)
    raster.FlushCache()


def write_wide_igc(path: str) -> None:
    """A flight from corner to corner of a 100 km square around 47 N, 8 E."""
    lines = ["AXXX001 Orvane bench logger", "HFDTE150717"]
    corners = [(-1, -1), (1, 1), (-1, 1), (1, -1)]
    for i in range(3600):
        leg, f = divmod(i * 3 / 3600, 1.0)
        (a, b), (c, d) = corners[int(leg)], corners[int(leg) + 1]
        lat = 47.0 + 0.4475 * (a + (c - a) * f)
        lon = 8.0 + 0.656 * (b + (d - b) * f)
        lines.append(b_record(8 * 3600 + 10 * i, lat, lon, 4000, 4000))
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def terrain_bench(options: argparse.Namespace) -> None:
    with tempfile.TemporaryDirectory(prefix="import-bench-") as work:
        dem, flight = os.path.join(work, "dem.tif"), os.path.join(work, "wide.igc")
        write_dem(dem)
        write_wide_igc(flight)
        seconds, peak = best([options.tool, flight, "--out", os.path.join(work, "out"), "--terrain", dem],
                             options.runs)
        with open(os.path.join(work, "out", "wide-terrain.bin"), "rb") as f:
            head = f.read(400).split(b"\nheights\n")[0].decode()
    print(f"terrain, best of {options.runs}: {seconds:.2f} s, peak {peak:.0f} MB")
    print("\n".join("  " + line for line in head.splitlines()))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hours", type=float, default=10.0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tool", default=os.path.join(REPO, "tools", "import-track"))
    parser.add_argument("--terrain", action="store_true")
    options = parser.parse_args()
    if options.terrain:
        terrain_bench(options)
        return
    with tempfile.TemporaryDirectory(prefix="import-bench-") as work:
        flight = os.path.join(work, "long.igc")
        fixes = write_igc(flight, options.hours)
        babel_s, babel_mb = best(["gpsbabel", "-i", "igc", "-f", flight, "-o", "gpx", "-F",
                                  os.path.join(work, "long.gpx")], options.runs)
        import_s, import_mb = best([options.tool, flight, "--out", os.path.join(work, "out")], options.runs)
    print(f"{options.hours:g} hours, {fixes} fixes, best of {options.runs}:")
    print(f"  gpsbabel igc to gpx  {babel_s:6.3f} s  peak {babel_mb:6.1f} MB")
    print(f"  import-track         {import_s:6.3f} s  peak {import_mb:6.1f} MB")
    print(f"  import / gpsbabel    {import_s / babel_s:6.2f}")


if __name__ == "__main__":
    main()
