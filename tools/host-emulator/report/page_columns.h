// The replay page's kept frames, packed as the page reads them
// (viewer/payload.js): every column's bytes in turn, through one zlib
// stream. Each column is stored byte plane by byte plane (every value's
// lowest byte, then every value's next byte, ...), so that deflate finds the
// slowly changing high bytes of smooth numbers; a "delta" column holds each
// 32-bit value's difference from the one before, zigzagged, and a "fixed"
// column holds positions as 32-bit integers in 1/4096ths, as fine as single
// precision is at 2048. The browser inflates the stream natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// One kept frame's values, as the page receives them.
struct PageFrame {
    uint32_t index;
    float aircraft[3], camera[3];
    float pitch, heading;        // exactly as the plug-in set them
    float aimPitch, aimHeading;  // the aim check's errors; 0 where unchecked
    uint32_t site;
    uint8_t flags;
};

struct PageColumn {
    const char* name;
    const char* type;      // "u8", "u16", "u32", "f32" or "fixed"
    const char* encoding;  // "plain" or "delta"
};

// The kept frames, `count` of them, frame `i` as `frameAt(i)` gives it.
struct PageFrames {
    size_t count;
    std::function<PageFrame(size_t)> frameAt;
};

// The columns for `frames`, in the order packColumns writes them. A
// position column is "fixed" unless one of its values is not finite or too
// large for it; it is then single precision, as it stands.
std::vector<PageColumn> pageColumnsFor(const PageFrames& frames);

// Packs the columns and hands the zlib stream to `out` in pieces.
void packColumns(const PageFrames& frames, const std::vector<PageColumn>& columns,
                 const std::function<void(const uint8_t*, size_t)>& out);

// The same stream into memory, for tests.
std::vector<uint8_t> packedColumns(const PageFrames& frames, const std::vector<PageColumn>& columns);
