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

// Reads and checks the whole file, holding its heights once (4 bytes a
// post). Throws InputError naming the file (and the header's line) at the
// first fault; one that cannot be opened, or is no plain file, is named at
// `namedAtLine` of `namedIn` when it was named there.
TerrainGrid readTerrainGrid(const std::string& file, const std::string& namedIn = std::string(),
                            int namedAtLine = 0);

// The bilinear height of the four posts around (h0, h1); `outside` beyond
// the grid.
double terrainHeightAt(const TerrainGrid& grid, double h0, double h1, double outside);
