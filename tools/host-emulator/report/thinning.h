// Thinning a long track for drawing. The trace keeps every frame; the picture
// needs only as many points as a reader can tell apart, so that an hour's
// replay still makes a small file.
#pragma once

#include <cstddef>
#include <vector>

struct Point {
    double x, y;
};

// For a line over time (x increasing): in each 1-unit column keeps the first,
// lowest, highest and last point, in their order. Spikes survive; the drawn
// line looks the same at one unit per pixel.
std::vector<Point> thinByColumn(const std::vector<Point>& points);

// For a track in the plane: keeps a point once it lies `tolerance` or more
// from the last kept one, and always the first and the last.
std::vector<Point> thinByDistance(const std::vector<Point>& points, double tolerance);
