/*
 * Loads a terrain grid from a text header followed by binary floats, and interpolates heights in
 * it. readTerrainGrid owns the file handle and runs two steps that must keep their order:
 * readHeader fills in the grid's shape, then readHeights uses that shape to size and check the
 * data. The header is read in pieces, so the last piece usually holds the first heights already;
 * `head` and `at` carry those bytes from one step to the next. Any fault throws InputError, so a
 * caller gets a fully checked grid or none. terrainHeightAt needs only the finished grid.
 */
#include "scenario/terrain_grid.h"

#include "scenario/input_error.h"
#include "scenario/read_file.h"
#include "scenario/scenario.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace {

// 4096 by 4096 posts, which take 64 MiB as floats.
const long kMostPosts = 16777216;
const double kLargestHeight = 1e15;
// Bytes added to the header buffer at a time while a line's end is still being looked for.
const size_t kHeaderPiece = 4096;
// A header is a few short lines; past this the file is no terrain file.
const size_t kLongestHeader = 1 << 16;

// Which of the three required lines have been met; it serves to refuse repeats and to find missing
// ones.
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
        // The comparison and isfinite keep out zero, negative, infinite and NaN spacings, as
        // terrainHeightAt divides by this value.
        read = bool(words >> grid->spacing) && grid->spacing > 0.0 && std::isfinite(grid->spacing);
    } else if (word == "size") {
        once = &seen->size;
        // Interpolation needs two posts each way. The limit is tested by division because the
        // product could overflow a long; rows is known to be at least 2 by then. With 4096 rows,
        // 4096 columns pass and 4097 do not.
        read = bool(words >> grid->columns >> grid->rows) && grid->columns >= 2 && grid->rows >= 2 &&
               grid->columns <= kMostPosts / grid->rows;
    } else if (word.empty() || word[0] != '#') {
        // A blank line ends up here too; only lines starting with "#" are skipped.
        throw InputError(file, number, "unknown header line " + echoed(line));
    } else {
        return true;
    }
    if (!read || (words >> word))
        throw InputError(file, number, "a bad " + word + " line: " + echoed(line));
    // The same range as every coordinate of the scenario.
    if ((word == "origin" && !(std::fabs(grid->originH0) <= kLargestCoordinate &&
                               std::fabs(grid->originH1) <= kLargestCoordinate)) ||
        (word == "spacing" && !(grid->spacing <= kLargestCoordinate)))
        throw InputError(file, number, "the " + word + " " + echoed(line.substr(word.size() + 1)) +
                                           " lies outside -1e15 to 1e15");
    if (*once)
        throw InputError(file, number, "a second " + word + " line");
    *once = true;
    return true;
}

// Reads into `bytes` until it holds `size` bytes or the file ends; false on a read error.
bool readInto(void* in, char* bytes, size_t size, size_t* got)
{
    *got = 0;
    // ReadFile may deliver less than was asked for, so the loop goes on until the buffer is full
    // or nothing more comes.
    while (*got < size) {
        DWORD read = 0;
        // At most 16 MiB a call, which also keeps the size within a DWORD.
        const DWORD piece = DWORD(std::min<size_t>(size - *got, size_t(16) << 20));
        if (!ReadFile(HANDLE(in), bytes + *got, piece, &read, nullptr))
            return false;
        // The end of the file is no error: the result is still true, and the caller must compare
        // `got` with what it needed.
        if (read == 0)
            break;
        *got += read;
    }
    return true;
}

// The header's lines, up to and including "heights"; `head` holds what was
// read, and `at` is where the heights begin in it.
TerrainGrid readHeader(const std::string& file, void* in, std::string* head, size_t* at)
{
    TerrainGrid grid;
    Header seen;
    int number = 0;
    // `number` counts from 0, so messages use number + 1.
    for (bool more = true; more; ++number) {
        size_t end;
        while ((end = head->find('\n', *at)) == std::string::npos) {
            const size_t had = head->size();
            size_t got = 0;
            // Grown for a full piece, then cut back to the bytes that arrived, so `head` never
            // ends in padding that could pass for heights.
            head->resize(had + kHeaderPiece);
            if (!readInto(in, &(*head)[had], kHeaderPiece, &got))
                throw InputError(file, 0, "cannot be read");
            head->resize(had + got);
            // The size limit stops a large file without line ends from being read whole in search
            // of one.
            if (got == 0 || head->size() > kLongestHeader)
                throw InputError(file, number + 1, "the header ends before its \"heights\" line");
        }
        const std::string line = head->substr(*at, end - *at);
        *at = end + 1;
        if (number == 0) {
            if (line != "orvane-terrain 1")
                throw InputError(file, 1, "not a terrain file: the first line is not \"orvane-terrain 1\"");
            continue;
        }
        more = readHeaderLine(file, number + 1, line, &grid, &seen);
    }
    if (!seen.origin || !seen.spacing || !seen.size)
        throw InputError(file, 0, "the header lacks its origin, spacing or size line");
    // The last post is columns - 1 steps away: origin 100, spacing 10 and 5 columns reach 140.
    // Origin and spacing may each be in range while this corner is not.
    const double farH0 = grid.originH0 + grid.spacing * double(grid.columns - 1);
    const double farH1 = grid.originH1 + grid.spacing * double(grid.rows - 1);
    if (!(std::fabs(farH0) <= kLargestCoordinate && std::fabs(farH1) <= kLargestCoordinate))
        throw InputError(file, 0, "the grid's far corner lies outside -1e15 to 1e15");
    return grid;
}

// The heights, read straight into the grid (no second copy of the file),
// then taken from little-endian order in place and checked.
void readHeights(const std::string& file, void* in, const std::string& head, size_t at, TerrainGrid* grid)
{
    const size_t count = size_t(grid->columns) * size_t(grid->rows);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(HANDLE(in), &size))
        throw InputError(file, 0, "cannot be read");
    // Everything behind the header must be heights, with nothing missing or left over: 3 columns
    // by 2 rows need exactly 24 bytes. The check comes before the resize, so a wrong size in the
    // header allocates nothing.
    const unsigned long long held = (unsigned long long)size.QuadPart - at;
    if (held != count * 4ULL)
        throw InputError(file, 0, "holds " + std::to_string(held) + " bytes of heights, not " +
                                      std::to_string(count * 4));
    grid->heights.resize(count);
    char* bytes = reinterpret_cast<char*>(grid->heights.data());
    // These bytes were read along with the header and the file position is already past them, so
    // they are copied and reading goes on behind them.
    const size_t inHead = head.size() - at;
    std::memcpy(bytes, head.data() + at, inHead);
    size_t got = 0;
    if (!readInto(in, bytes + inHead, count * 4 - inHead, &got) || inHead + got != count * 4)
        throw InputError(file, 0, "cannot be read to its end");
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes + 4 * i);
        // Built by shifts, so the result does not depend on the machine's byte order. All four
        // bytes are taken before the same place is overwritten.
        const uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        std::memcpy(&grid->heights[i], &word, 4);
        if (!std::isfinite(grid->heights[i]) || std::fabs(grid->heights[i]) > kLargestHeight)
            throw InputError(file, 0, "height " + std::to_string(i) + " is not a finite number within 1e15");
    }
}

}  // namespace

TerrainGrid readTerrainGrid(const std::string& file, const std::string& namedIn, int namedAtLine)
{
    // Opened outside the try: if this throws, there is no handle here to close.
    void* in = openPlainFile(file, namedIn, namedAtLine);
    try {
        std::string head;
        size_t at = 0;
        TerrainGrid grid = readHeader(file, in, &head, &at);
        readHeights(file, in, head, at, &grid);
        CloseHandle(HANDLE(in));
        return grid;
    } catch (...) {
        // Closes the handle when either step throws, then passes the error on unchanged.
        CloseHandle(HANDLE(in));
        throw;
    }
}

double terrainHeightAt(const TerrainGrid& grid, double h0, double h1, double outside)
{
    // Position in units of posts, so the whole part selects the cell and the fraction the place
    // within it.
    const double x = (h0 - grid.originH0) / grid.spacing;
    const double y = (h1 - grid.originH1) / grid.spacing;
    // Phrased as "not inside" so that a NaN position also gives `outside`. So does a default grid
    // without posts, whose limit of -1 cannot be met.
    if (!(x >= 0.0 && y >= 0.0 && x <= double(grid.columns - 1) && y <= double(grid.rows - 1)))
        return outside;
    // The far edge belongs to the last cell. With 3 columns, x = 2 gives c = 1 and fx = 1, the
    // last post's own height, and row0[1] stays within the row.
    const long c = std::min(long(x), grid.columns - 2);
    const long r = std::min(long(y), grid.rows - 2);
    const double fx = x - double(c), fy = y - double(r);
    const float* row0 = &grid.heights[size_t(r) * size_t(grid.columns) + size_t(c)];
    const float* row1 = row0 + grid.columns;
    // Blends along h0 in both rows, then between the rows along h1. For rows 0, 10 and 20, 30 with
    // fx = 0.5 and fy = 0.25, the rows give 5 and 25 and the result is 10.
    return (row0[0] * (1 - fx) + row0[1] * fx) * (1 - fy) + (row1[0] * (1 - fx) + row1[1] * fx) * fy;
}
