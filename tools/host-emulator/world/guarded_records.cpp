// Each record has a region of its own from VirtualAlloc: a page that may not
// be touched, the zone before, the record, the zone after, and a second
// such page. The table of records is fixed, so that the fault handler can
// read it.
#include "world/guarded_records.h"

#include <windows.h>

#include <cstring>

namespace {

const uint8_t kPattern = 0xA5;
const size_t kPage = 4096;
const size_t kMostRecords = 272;  // the host's own records and its bounded objects

struct Region {
    const char* name;
    uint8_t* base;  // of the whole region, its first untouchable page
    size_t length;
    uint8_t* record;
    size_t size;
    size_t after;  // bytes of the zone after the record
    bool eachFrame;
};

Region regions[kMostRecords];
size_t regionCount = 0;
// The regions of the records written each frame, checked after every frame's call.
uint16_t frameRegions[kMostRecords];
size_t frameRegionCount = 0;
const uint64_t kPatternWord = 0xA5A5A5A5A5A5A5A5ull;

size_t roundUp(size_t n)
{
    return (n + kPage - 1) / kPage * kPage;
}

// The offset of the first byte from `from` (counting away from the record)
// that differs from the pattern, and its distance; 0 when whole.
size_t farthestChange(const uint8_t* zone, size_t length, bool backwards)
{
    for (size_t i = length; i-- > 0;) {
        const uint8_t byte = backwards ? zone[length - 1 - i] : zone[i];
        if (byte != kPattern)
            return i + 1;
    }
    return 0;
}

// Eight bytes at a time: this is the check after every frame's call.
bool nearBytesWhole(const Region& r)
{
    uint64_t words[2 * kNearBytes / 8];
    std::memcpy(words, r.record - kNearBytes, kNearBytes);
    std::memcpy(words + kNearBytes / 8, r.record + r.size, kNearBytes);
    uint64_t changed = 0;
    for (uint64_t word : words)
        changed |= word ^ kPatternWord;
    return changed == 0;
}

// Every byte of one record's zones; true and the overrun when written,
// with the zones filled again.
bool zonesWritten(Region& r, Overrun* found)
{
    const size_t after = farthestChange(r.record + r.size, r.after, false);
    const size_t before = farthestChange(r.record - kGuardBytesBefore, kGuardBytesBefore, true);
    if (after == 0 && before == 0)
        return false;
    *found = {r.name, after == 0, after != 0 ? after : before};
    std::memset(r.record + r.size, kPattern, r.after);
    std::memset(r.record - kGuardBytesBefore, kPattern, kGuardBytesBefore);
    return true;
}

}  // namespace

uint8_t* newGuardedRecord(const char* name, size_t size, uint8_t fill, bool eachFrame)
{
    if (regionCount == kMostRecords)
        return nullptr;
    const size_t middle = roundUp(kGuardBytesBefore + size + kGuardBytesAfter);
    const size_t length = kPage + middle + kPage;
    uint8_t* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, length, MEM_RESERVE, PAGE_NOACCESS));
    if (base == nullptr || VirtualAlloc(base + kPage, middle, MEM_COMMIT, PAGE_READWRITE) == nullptr)
        return nullptr;
    Region& r = regions[regionCount++];
    r = {name, base, length, base + kPage + kGuardBytesBefore, size, middle - kGuardBytesBefore - size, eachFrame};
    std::memset(base + kPage, kPattern, middle);
    std::memset(r.record, fill, size);
    if (eachFrame)
        frameRegions[frameRegionCount++] = uint16_t(regionCount - 1);
    return r.record;
}

void releaseGuardedRecords()
{
    for (size_t i = 0; i < regionCount; ++i)
        VirtualFree(regions[i].base, 0, MEM_RELEASE);
    regionCount = 0;
    frameRegionCount = 0;
}

bool findOverrun(bool everyByte, Overrun* found)
{
    if (!everyByte) {
        for (size_t i = 0; i < frameRegionCount; ++i)
            if (!nearBytesWhole(regions[frameRegions[i]]) && zonesWritten(regions[frameRegions[i]], found))
                return true;
        return false;
    }
    for (size_t i = 0; i < regionCount; ++i)
        if (zonesWritten(regions[i], found))
            return true;
    return false;
}

const char* recordAround(uintptr_t address, bool* before)
{
    for (size_t i = 0; i < regionCount; ++i) {
        const Region& r = regions[i];
        const uintptr_t start = uintptr_t(r.base), record = uintptr_t(r.record);
        if (address >= start && address < start + r.length &&
            (address < record || address >= record + r.size)) {
            *before = address < record;
            return r.name;
        }
    }
    return nullptr;
}
