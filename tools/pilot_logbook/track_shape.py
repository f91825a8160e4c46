"""What the logbook takes of a flight's track: where it began and ended, in
the scenario's plane (east and north of the first site, in metres), and its
top view small enough for a row of the page: east to the right and north up,
thinned to a few dozen points and scaled into a box of 0 to 100 with its
shape kept."""
from __future__ import annotations

import csv
import math
from typing import Any

POINTS = 48


def read(track_csv: str) -> dict[str, Any]:
    east, north = [], []
    with open(track_csv, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            east.append(float(row["h0"]))
            north.append(float(row["h1"]))
    if not east:
        return {"first": None, "last": None, "thumbnail": []}
    step = max(1, math.ceil(len(east) / POINTS))
    keep = list(range(0, len(east), step))
    if keep[-1] != len(east) - 1:
        keep.append(len(east) - 1)
    left, bottom = min(east), min(north)
    size = max(max(east) - left, max(north) - bottom) or 1.0
    return {"first": [east[0], north[0]], "last": [east[-1], north[-1]],
            "thumbnail": [[round((east[i] - left) / size * 100, 1), round(100 - (north[i] - bottom) / size * 100, 1)]
                          for i in keep]}
