#include "report/thinning.h"

#include <algorithm>
#include <cmath>

std::vector<Point> thinByColumn(const std::vector<Point>& points)
{
    std::vector<Point> kept;
    size_t i = 0;
    while (i < points.size()) {
        const double column = std::floor(points[i].x);
        size_t first = i, low = i, high = i, last = i;
        for (; i < points.size() && std::floor(points[i].x) == column; ++i) {
            if (points[i].y < points[low].y)
                low = i;
            if (points[i].y > points[high].y)
                high = i;
            last = i;
        }
        size_t chosen[4] = {first, low, high, last};
        std::sort(chosen, chosen + 4);
        for (int c = 0; c < 4; ++c)
            if (c == 0 || chosen[c] != chosen[c - 1])
                kept.push_back(points[chosen[c]]);
    }
    return kept;
}

std::vector<Point> thinByDistance(const std::vector<Point>& points, double tolerance)
{
    std::vector<Point> kept;
    if (points.empty())
        return kept;
    kept.push_back(points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const Point& last = kept.back();
        if (std::hypot(points[i].x - last.x, points[i].y - last.y) >= tolerance)
            kept.push_back(points[i]);
    }
    if (points.size() > 1)
        kept.push_back(points.back());
    return kept;
}
