// The replay page's kept frames, packed as the page reads them
// (viewer/payload.js): every column's bytes in turn, through one zlib
// stream, each byte plane deflated apart. Each column is stored byte plane by byte plane (every value's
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
    // The aircraft's readouts, in the scenario's units, to a sixteenth,
    // worked out twice a second and held between: its speed over the ground
    // and its climb (negative sinking), a second, over the second before
    // (the first frame takes the second's); its height above the emulator's
    // ground under it.
    float groundSpeed, verticalSpeed, heightAboveGround;
    uint32_t site;
    uint8_t flags;
    // With --compare: the other build's camera at this frame, and 1 where
    // the two builds' frames differ in any bit (placement, position, angles
    // or texts), else 0. Columns of the page only when compared.
    float otherCamera[3], otherPitch, otherHeading;
    uint8_t differs;
};

struct PageColumn {
    const char* name;
    const char* type;      // "u8", "u16", "u32", "f32" or "fixed"
    const char* encoding;  // "plain" or "delta"
};

// The kept frames, `count` of them, `stride` bytes apart from `first` on:
// read in place from the records that hold them (a kept frame carries more
// than the page's values), since every column reads every frame.
struct PageFrames {
    const PageFrame* first;
    size_t count;
    size_t stride;
    const PageFrame& frameAt(size_t i) const
    {
        return *reinterpret_cast<const PageFrame*>(reinterpret_cast<const char*>(first) + i * stride);
    }
};

// The columns for `frames`, in the order packColumns writes them, with the
// other build's when `compared`. A position column is "fixed" unless one of
// its values is not finite or too large for it; it is then single
// precision, as it stands.
std::vector<PageColumn> pageColumnsFor(const PageFrames& frames, bool compared = false);

// Packs the columns and hands the zlib stream to `out` in pieces, on
// `threads` threads (the calling one among them; 0 for as many as the
// machine's cores and the work suit). The stream's bytes are the same
// whatever the number of threads.
void packColumns(const PageFrames& frames, const std::vector<PageColumn>& columns,
                 const std::function<void(const uint8_t*, size_t)>& out, unsigned threads = 0);

// The same stream into memory, for tests.
std::vector<uint8_t> packedColumns(const PageFrames& frames, const std::vector<PageColumn>& columns,
                                   unsigned threads = 0);
