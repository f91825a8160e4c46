"""A flight's top view small enough for a row of the logbook: the track,
east to the right and north up, thinned to a few dozen points and scaled
into a box of 0 to 100 with its shape kept."""
from __future__ import annotations

import csv
import math

POINTS = 48


def top_view(track_csv: str) -> list[list[float]]:
    east, north = [], []
    with open(track_csv, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            east.append(float(row["h0"]))
            north.append(float(row["h1"]))
    if not east:
        return []
    step = max(1, math.ceil(len(east) / POINTS))
    keep = list(range(0, len(east), step))
    if keep[-1] != len(east) - 1:
        keep.append(len(east) - 1)
    left, bottom = min(east), min(north)
    size = max(max(east) - left, max(north) - bottom) or 1.0
    return [[round((east[i] - left) / size * 100, 1), round(100 - (north[i] - bottom) / size * 100, 1)]
            for i in keep]
