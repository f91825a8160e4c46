/*
 * Thins a terrain grid by one whole step along both axes and writes the thinned copy as JSON. The
 * writer goes through pageTerrain itself, so what it writes is bounded whatever grid it is given.
 */
#include "report/page_terrain.h"

#include <algorithm>
#include <cmath>

TerrainGrid pageTerrain(const TerrainGrid& grid)
{
    const long longest = std::max(grid.columns, grid.rows);
    // The least step with (longest - 1) / step below kPageTerrainPosts.
    const long step = (longest - 1) / kPageTerrainPosts + 1;
    TerrainGrid copy;
    copy.originH0 = grid.originH0;
    copy.originH1 = grid.originH1;
    copy.spacing = grid.spacing * double(step);
    // Counts posts, not cells: for a longest side of 1000 the step is 999 / 256 + 1 = 4, which
    // leaves 999 / 4 + 1 = 250 posts, the last read at 996.
    copy.columns = (grid.columns - 1) / step + 1;
    copy.rows = (grid.rows - 1) / step + 1;
    copy.heights.reserve(size_t(copy.columns) * size_t(copy.rows));
    for (long r = 0; r < copy.rows; ++r)
        for (long c = 0; c < copy.columns; ++c)
            copy.heights.push_back(grid.heights[size_t(r * step) * size_t(grid.columns) + size_t(c * step)]);
    return copy;
}

void writePageTerrain(JsonWriter* out, const TerrainGrid& grid)
{
    const TerrainGrid copy = pageTerrain(grid);
    out->key("terrain");
    out->beginObject();
    out->key("origin");
    out->beginArray();
    out->number(copy.originH0);
    out->number(copy.originH1);
    out->endArray();
    out->key("spacing");
    out->number(copy.spacing);
    out->key("size");
    out->beginArray();
    out->integer(copy.columns);
    out->integer(copy.rows);
    out->endArray();
    out->key("heights");
    out->beginArray();
    // Widened before scaling, so that the rounding to tenths happens in double precision.
    for (float h : copy.heights)
        out->number(std::round(double(h) * 10.0) / 10.0);
    out->endArray();
    out->endObject();
}
