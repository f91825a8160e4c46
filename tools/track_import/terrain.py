"""The ground under the flight from elevation rasters, through GDAL: any
format it reads (SRTM .hgt, GeoTIFF such as Copernicus DEM tiles, DTED).
Several tiles are joined into one mosaic. The terrain grid's posts stand in
the scenario's frame as the fixes do: a post at (h0, h1) is the point of the
ground whose tangent-plane east and north are h0 and h1."""
from __future__ import annotations

import math
import os
import stat
from dataclasses import dataclass
from typing import Any, Optional

import numpy as np
import numpy.typing as npt

from track_import import local_frame
from track_import.fault import ImportFault
from track_import.model import Floats

# The raster is read over the flight's area and this much around it.
MARGIN_M = 500.0
METRES_A_DEGREE = 111320.0


@dataclass(frozen=True, kw_only=True)
class Dem:
    """The joined rasters over the flight's area: heights (NaN for a void
    or no data), and where their posts stand in the rasters' coordinates."""
    heights: npt.NDArray[np.float32]
    x0: float          # the first post's x and y (longitude and latitude for a geographic raster)
    y0: float
    dx: float
    dy: float
    to_raster: Any     # a pyproj transformer from longitude and latitude, or None for a geographic raster
    paths: tuple[str, ...]
    sources: tuple[str, ...]   # each file's name and GDAL's name of its format
    post_m: float      # the rasters' own spacing, the finer axis, in metres


def gdal_module() -> Any:
    from osgeo import gdal  # type: ignore[import]
    gdal.UseExceptions()
    return gdal


def check_regular(path: str, named: str) -> None:
    """A FIFO, a device or a folder would hang GDAL's read or give it no
    heights, which a VRT then fills with zeros without a word."""
    try:
        mode = os.stat(named).st_mode
    except OSError as e:
        raise ImportFault(f"{path}: cannot read {'it' if named == path else named}: {e.strerror}") from None
    if not stat.S_ISREG(mode):
        raise ImportFault(f"{path}: {'it' if named == path else 'it reads ' + named + ', which'} is not a "
                          "regular file" + (" (a FIFO)" if stat.S_ISFIFO(mode) else ""))


def opened(gdal: Any, path: str) -> Any:
    check_regular(path, path)
    try:
        raster = gdal.Open(path)
    except RuntimeError as e:
        raise ImportFault(f"{path}: GDAL cannot read it as an elevation raster: {e}") from None
    for named in raster.GetFileList() or []:
        if not named.startswith("/vsi"):
            check_regular(path, named)
    if raster is None or raster.RasterCount < 1:
        raise ImportFault(f"{path}: GDAL finds no band of heights in it")
    if raster.GetSpatialRef() is None:
        raise ImportFault(f"{path}: the raster does not say where it lies (no coordinate system)")
    transform = raster.GetGeoTransform()
    if transform[2] != 0.0 or transform[4] != 0.0:
        raise ImportFault(f"{path}: the raster is rotated; gdalwarp it into north-up rows first")
    return raster


def raster_transformer(reference: Any) -> Any:
    """None where the rasters' coordinates are WGS84 longitude and latitude."""
    if reference.IsGeographic() and reference.GetAttrValue("DATUM") in ("WGS_1984", "World Geodetic System 1984"):
        return None
    import pyproj
    return pyproj.Transformer.from_crs("EPSG:4326", pyproj.CRS.from_wkt(reference.ExportToWkt()), always_xy=True)


def to_raster(dem_transformer: Any, lat: Floats, lon: Floats) -> tuple[Floats, Floats]:
    if dem_transformer is None:
        return lon, lat
    x, y = dem_transformer.transform(lon, lat)
    return np.asarray(x, np.float64), np.asarray(y, np.float64)


def mosaic(gdal: Any, paths: tuple[str, ...]) -> Any:
    """One raster of all the tiles, which must share a coordinate system."""
    rasters = [opened(gdal, path) for path in paths]
    first = rasters[0].GetSpatialRef()
    for path, raster in zip(paths[1:], rasters[1:]):
        if not raster.GetSpatialRef().IsSame(first):
            raise ImportFault(f"{path}: its coordinate system is not that of {paths[0]}; "
                              "gdalwarp the tiles into one first")
    return gdal.BuildVRT("/vsimem/import-track-terrain.vrt", list(paths)) if len(paths) > 1 else rasters[0]


def open_dem(paths: tuple[str, ...], lat: Floats, lon: Floats) -> Dem:
    """The rasters' heights over the points given (the flight and its sites)
    and MARGIN_M around them."""
    gdal = gdal_module()
    raster = mosaic(gdal, paths)
    reference = raster.GetSpatialRef()
    transformer = raster_transformer(reference)
    x0, dx, _, y0, _, dy = raster.GetGeoTransform()
    mid_lat = float(np.mean(lat))
    # The grid's edges are straight in the tangent plane, and curve away from
    # the parallels and meridians by up to the square of the area's size
    # over the Earth's radius.
    size_m = math.hypot(float(lat.max() - lat.min()) * METRES_A_DEGREE,
                        float(lon.max() - lon.min()) * METRES_A_DEGREE * math.cos(math.radians(mid_lat)))
    pad_lat = (MARGIN_M + 1000.0 + size_m ** 2 / 6.371e6) / METRES_A_DEGREE
    pad_lon = pad_lat / max(math.cos(math.radians(mid_lat)), 0.01)
    corners_lat = np.array([lat.min() - pad_lat, lat.max() + pad_lat] * 2)
    corners_lon = np.repeat([lon.min() - pad_lon, lon.max() + pad_lon], 2)
    x, y = to_raster(transformer, corners_lat, corners_lon)
    columns = sorted(((x - x0) / dx).tolist())
    rows = sorted(((y - y0) / dy).tolist())
    c0, c1 = max(int(math.floor(columns[0])) - 2, 0), min(int(math.ceil(columns[-1])) + 2, raster.RasterXSize)
    r0, r1 = max(int(math.floor(rows[0])) - 2, 0), min(int(math.ceil(rows[-1])) + 2, raster.RasterYSize)
    if c1 - c0 < 2 or r1 - r0 < 2:
        raise ImportFault(f"{paths[0]}: the rasters do not cover the flight, which lies near {mid_lat:.4f}, "
                          f"{float(np.mean(lon)):.4f}")
    band = raster.GetRasterBand(1)
    try:
        heights = band.ReadAsArray(c0, r0, c1 - c0, r1 - r0).astype(np.float32)
    except RuntimeError as e:
        raise ImportFault(f"{' '.join(paths)}: GDAL cannot read the heights (truncated or damaged?): {e}") from None
    nodata = band.GetNoDataValue()
    if nodata is not None:
        heights[heights == np.float32(nodata)] = np.nan
    heights = heights * np.float32(band.GetScale() or 1.0) + np.float32(band.GetOffset() or 0.0)
    check_heights(gdal, paths, heights, (x0 + (c0 + 0.5) * dx, dx, y0 + (r0 + 0.5) * dy, dy), transformer)
    if reference.IsGeographic():
        post_m = min(abs(dx) * METRES_A_DEGREE * math.cos(math.radians(mid_lat)), abs(dy) * METRES_A_DEGREE)
    else:
        post_m = min(abs(dx), abs(dy)) * reference.GetLinearUnits()
    sources = tuple(f"{p.rsplit('/', 1)[-1]} ({opened(gdal, p).GetDriver().ShortName})" for p in paths)
    # Heights stand at the pixels' centres.
    return Dem(heights=heights, x0=x0 + (c0 + 0.5) * dx, y0=y0 + (r0 + 0.5) * dy, dx=dx, dy=dy, to_raster=transformer,
               paths=paths, sources=sources, post_m=post_m)


# No ground on Earth lies outside these, twice the deepest trench and the
# highest peak; a height beyond them is a void the raster does not declare
# (-32767, -99999), or a broken file.
LOWEST_GROUND_M = -20000.0
HIGHEST_GROUND_M = 20000.0


def check_heights(gdal: Any, paths: tuple[str, ...], heights: npt.NDArray[np.float32],
                  posts: tuple[float, float, float, float], transformer: Any) -> None:
    """Refuses heights that no ground has, naming the tile that holds the first."""
    with np.errstate(invalid="ignore"):
        wrong = (heights < LOWEST_GROUND_M) | (heights > HIGHEST_GROUND_M) | np.isinf(heights)
    if not wrong.any():
        return
    row, column = (int(i[0]) for i in np.nonzero(wrong))
    x, y = posts[0] + column * posts[1], posts[2] + row * posts[3]
    lon, lat = (x, y) if transformer is None else transformer.transform(x, y, direction="INVERSE")
    holder = paths[0]
    for path in paths:
        raster = opened(gdal, path)
        gx, gdx, _, gy, _, gdy = raster.GetGeoTransform()
        if 0 <= (x - gx) / gdx < raster.RasterXSize and 0 <= (y - gy) / gdy < raster.RasterYSize:
            holder = path
            break
    raise ImportFault(f"{holder}: {int(wrong.sum())} of its heights near the flight lie outside "
                      f"{LOWEST_GROUND_M:g} to {HIGHEST_GROUND_M:g} m, where no ground is: the first, "
                      f"{float(heights[row, column]):g} m, at {lat:.5f}, {lon:.5f}; "
                      "declare its voids as no data, or give another raster")


def heights_at(dem: Dem, lat: Floats, lon: Floats) -> Floats:
    """The ground's height at each point, bilinear between the four posts
    around it; NaN outside the rasters or next to a void."""
    x, y = to_raster(dem.to_raster, lat, lon)
    rows, columns = dem.heights.shape
    fc = (x - dem.x0) / dem.dx
    fr = (y - dem.y0) / dem.dy
    inside = (fc >= 0) & (fc <= columns - 1) & (fr >= 0) & (fr <= rows - 1)
    c = np.clip(np.floor(np.where(inside, fc, 0)), 0, columns - 2).astype(np.intp)
    r = np.clip(np.floor(np.where(inside, fr, 0)), 0, rows - 2).astype(np.intp)
    fx, fy = fc - c, fr - r
    flat = dem.heights.ravel()
    at = r * columns + c
    this_row = flat[at] * (1 - fx) + flat[at + 1] * fx
    next_row = flat[at + columns] * (1 - fx) + flat[at + columns + 1] * fx
    ground: Floats = this_row * (1 - fy) + next_row * fy
    ground[~inside] = np.nan
    return ground


# At most this many posts in a grid file (docs/terrain-format.md).
MOST_POSTS = 16777216
FINEST_SPACING_M = 30.0
ROWS_AT_ONCE = 128


def spacing_for(dem: Dem, width: float, depth: float) -> tuple[float, list[str]]:
    """30 m, or the rasters' own spacing where coarser, in whole metres; more
    where the area would take more than MOST_POSTS posts."""
    spacing = max(FINEST_SPACING_M, float(math.ceil(dem.post_m - 1e-6)))
    notes = []
    while (math.floor(width / spacing) + 2) * (math.floor(depth / spacing) + 2) > MOST_POSTS:
        spacing += 1.0
        notes = [f"posts {spacing:g} m apart, so that the area fits in {MOST_POSTS} of them"]
    return spacing, notes


def surface(dem: Dem, east: Floats, north: Floats, origin: tuple[float, float, float]) -> Floats:
    """The ground's height at posts given by east and north: the height g of
    the ground point whose east and north they are. Along the plane's "up"
    at a post, latitude, longitude and height change in proportion (to well
    under a millimetre over the ground's range), so two conversions and a
    few samplings of the rasters find it."""
    low = float(np.nanmin(dem.heights)) - origin[2] - (east ** 2 + north ** 2) / (2 * 6.371e6)
    lat_a, lon_a, h_a = local_frame.geodetic(east, north, low, origin)
    lat_b, lon_b, h_b = local_frame.geodetic(east, north, low + 1000.0, origin)
    ground = heights_at(dem, lat_a, lon_a)
    for _ in range(5):
        share = (ground - h_a) / (h_b - h_a)
        again = heights_at(dem, lat_a + share * (lat_b - lat_a), lon_a + share * (lon_b - lon_a))
        converged = bool(np.nanmax(np.abs(again - ground), initial=0.0) < 1e-4)
        ground = again
        if converged:
            break
    return ground


def grid_posts(dem: Dem, origin: tuple[float, float, float], h0: Floats, h1: Floats,
               ground: Optional[float]) -> tuple[float, float, float, npt.NDArray[np.float32], list[str]]:
    """The grid over the flight's east and north and MARGIN_M around them:
    its first post, spacing and heights (rows from the least h1). Posts that
    the rasters do not cover take --ground, or stop the import."""
    spacing, notes = spacing_for(dem, float(h0.max() - h0.min()) + 2 * MARGIN_M,
                                 float(h1.max() - h1.min()) + 2 * MARGIN_M)
    first_h0 = math.floor((float(h0.min()) - MARGIN_M) / spacing) * spacing
    first_h1 = math.floor((float(h1.min()) - MARGIN_M) / spacing) * spacing
    columns = math.ceil((float(h0.max()) + MARGIN_M - first_h0) / spacing) + 1
    rows = math.ceil((float(h1.max()) + MARGIN_M - first_h1) / spacing) + 1
    heights = np.empty((rows, columns), np.float32)
    east = first_h0 + np.arange(columns) * spacing
    for r in range(0, rows, ROWS_AT_ONCE):
        north = first_h1 + np.arange(r, min(r + ROWS_AT_ONCE, rows)) * spacing
        e, n = np.meshgrid(east, north)
        heights[r:r + len(north)] = surface(dem, e.ravel(), n.ravel(), origin).reshape(len(north), columns)
    missing = np.isnan(heights)
    if missing.any():
        row, column = (int(i[0]) for i in np.nonzero(missing))
        where = (f"{int(missing.sum())} of {heights.size} posts lie outside the rasters or on voids, the first at "
                 f"h0 {first_h0 + column * spacing:.0f}, h1 {first_h1 + row * spacing:.0f}")
        if ground is None:
            raise ImportFault(f"--terrain {' '.join(dem.paths)}: {where}; give tiles that cover the flight and "
                              f"{MARGIN_M:g} m around it, or --ground to stand in for the rest")
        heights[missing] = np.float32(ground)
        notes.append(f"{where}: they take --ground {ground:g}")
    return first_h0, first_h1, spacing, heights, notes
