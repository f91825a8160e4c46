"""The terrain grid file (docs/terrain-format.md): a short text header, then
the heights as little-endian single-precision numbers, row by row from the
least h1, each row from the least h0."""
from __future__ import annotations

import numpy as np

from track_import import limits
from track_import.fault import ImportFault
from track_import.model import Grid
from track_import.scenario_text import plain


def terrain_bytes(grid: Grid) -> bytes:
    if not np.isfinite(grid.heights).all() or float(np.abs(grid.heights).max()) > limits.LARGEST_COORDINATE:
        raise ImportFault("the terrain holds a height that is not finite or lies outside -1e15 to 1e15")
    head = [
        "orvane-terrain 1",
        f"# Sampled by tools/import-track from {plain(', '.join(grid.sources))}, {grid.spacing:g} m posts.",
        f"origin {grid.origin_h0:.4f} {grid.origin_h1:.4f}",
        f"spacing {grid.spacing:g}",
        f"size {grid.columns} {grid.rows}",
        "heights",
    ]
    return ("\n".join(head) + "\n").encode("utf-8") + grid.heights.astype("<f4").tobytes()
