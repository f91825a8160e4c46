// The replay page's copy of a terrain grid: coarse enough that the page
// stays small and quick to open whatever the grid's size, fine enough to
// draw the ground's shape.
#pragma once

#include "report/json_writer.h"
#include "scenario/terrain_grid.h"

// Posts along each axis at most: 65,536 in all, about 450 KB of page.
const long kPageTerrainPosts = 256;

// Every k-th post of the grid along each axis, the least k that keeps
// within kPageTerrainPosts; the posts of a last partial cell at the high
// edges are left out, a strip narrower than one of the copy's cells.
TerrainGrid pageTerrain(const TerrainGrid& grid);

// The copy as the page's "terrain": origin, spacing, size, and the heights
// row by row to a tenth of a unit.
void writePageTerrain(JsonWriter* out, const TerrainGrid& grid);
