// A terrain grid in the file format of docs/terrain-format.md: the ground's
// height at posts spaced evenly along h0 and h1.
#pragma once

#include <string>
#include <vector>

struct TerrainGrid {
    double originH0 = 0.0, originH1 = 0.0;  // the post of least h0 and h1
    double spacing = 0.0;
    long columns = 0, rows = 0;  // along h0, along h1
    std::vector<float> heights;  // row by row from the least h1, each from the least h0
};

// Reads and checks the whole file. Throws InputError naming the file (and
// the header's line) at the first fault.
TerrainGrid readTerrainGrid(const std::string& file);

// The bilinear height of the four posts around (h0, h1); `outside` beyond
// the grid.
double terrainHeightAt(const TerrainGrid& grid, double h0, double h1, double outside);
