/*
 * Reads a terrain file into memory and gives the height at any point of it. The file is a text
 * header, taken line by line until "heights", followed by raw four-byte floats, row after row.
 * Everything is checked while reading, so terrainHeightAt can index the grid without further tests
 * on its size.
 */
#include "world/terrain_grid.h"

#include "scenario/input_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

const long kMostPosts = 16777216;
const double kLargestHeight = 1e15;

// Which header lines have been met: each must come exactly once, in any order.
struct Header {
    bool origin = false, spacing = false, size = false;
};

// One header line; false at "heights", the header's last.
bool readHeaderLine(const std::string& file, int number, const std::string& line, TerrainGrid* grid, Header* seen)
{
    if (line == "heights")
        return false;
    std::istringstream words(line);
    std::string word;
    words >> word;
    bool* once = nullptr;
    bool read = false;
    if (word == "origin") {
        once = &seen->origin;
        read = bool(words >> grid->originH0 >> grid->originH1);
    } else if (word == "spacing") {
        once = &seen->spacing;
        read = bool(words >> grid->spacing) && grid->spacing > 0.0 && std::isfinite(grid->spacing);
    } else if (word == "size") {
        once = &seen->size;
        // Dividing avoids a product that could overflow a long, and the rows are known to be at
        // least 2 by then. 4096 by 4096 posts just pass; 4097 by 4096 do not.
        read = bool(words >> grid->columns >> grid->rows) && grid->columns >= 2 && grid->rows >= 2 &&
               grid->columns <= kMostPosts / grid->rows;
    } else if (word.empty() || word[0] != '#') {
        // A blank line ends up here too; only lines whose first word starts with '#' are passed
        // over.
        throw InputError(file, number, "unknown header line " + echoed(line));
    } else {
        return true;
    }
    if (!read || (words >> word))
        throw InputError(file, number, "a bad " + word + " line: " + echoed(line));
    if (*once)
        throw InputError(file, number, "a second " + word + " line");
    *once = true;
    return true;
}

}  // namespace

TerrainGrid readTerrainGrid(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw InputError(file, 0, "cannot be read");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TerrainGrid grid;
    Header seen;
    size_t at = 0;
    int number = 0;
    // `number` counts from 0 while messages count from 1, hence the + 1 in them.
    for (bool more = true; more; ++number) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            throw InputError(file, number + 1, "the header ends before its \"heights\" line");
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (number == 0) {
            if (line != "orvane-terrain 1")
                throw InputError(file, 1, "not a terrain file: the first line is not \"orvane-terrain 1\"");
            continue;
        }
        more = readHeaderLine(file, number + 1, line, &grid, &seen);
    }
    if (!seen.origin || !seen.spacing || !seen.size)
        throw InputError(file, 0, "the header lacks its origin, spacing or size line");
    const size_t count = size_t(grid.columns) * size_t(grid.rows);
    // `at` now stands on the first byte after the "heights" line. The count must match exactly, so
    // both a cut file and trailing bytes are refused.
    if (bytes.size() - at != count * 4)
        throw InputError(file, 0, "holds " + std::to_string(bytes.size() - at) + " bytes of heights, not " +
                                      std::to_string(count * 4));
    grid.heights.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4 * i);
        // Put together lowest byte first, whatever the machine's own order, then copied bit for
        // bit into the float.
        const uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        std::memcpy(&grid.heights[i], &word, 4);
        if (!std::isfinite(grid.heights[i]) || std::fabs(grid.heights[i]) > kLargestHeight)
            throw InputError(file, 0, "height " + std::to_string(i) + " is not a finite number within 1e15");
    }
    return grid;
}

double terrainHeightAt(const TerrainGrid& grid, double h0, double h1, double outside)
{
    // Position in posts, not metres or degrees: with origin 100 and spacing 50, h0 = 225 gives x =
    // 2.5.
    const double x = (h0 - grid.originH0) / grid.spacing;
    const double y = (h1 - grid.originH1) / grid.spacing;
    // Written as a negated test so that a NaN, which fails every comparison, also gives `outside`.
    if (!(x >= 0.0 && y >= 0.0 && x <= double(grid.columns - 1) && y <= double(grid.rows - 1)))
        return outside;
    // On the far edge x equals columns - 1; the cell before it is used with fx = 1, so row0[1]
    // stays inside the grid.
    const long c = std::min(long(x), grid.columns - 2);
    const long r = std::min(long(y), grid.rows - 2);
    const double fx = x - double(c), fy = y - double(r);
    const float* row0 = &grid.heights[size_t(r) * size_t(grid.columns) + size_t(c)];
    const float* row1 = row0 + grid.columns;
    // Blends along the columns, then between the rows. Corners 10, 20 and 30, 40 with fx = 0.5 and
    // fy = 0.25 give 15 * 0.75 + 35 * 0.25 = 20.
    return (row0[0] * (1 - fx) + row0[1] * fx) * (1 - fy) + (row1[0] * (1 - fx) + row1[1] * fx) * fy;
}
