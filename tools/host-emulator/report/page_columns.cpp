#include "report/page_columns.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

const double kFixedScale = 4096.0;
// The aim errors keep 12 bits of their 23-bit mantissas: the page shows them
// to three significant digits and plots them, and the frames outside the
// tolerance are flagged from the full values. The rest is noise to deflate.
const int kAimMantissaDropped = 11;
// The largest position a "fixed" column holds: 2^31 / 4096.
const double kFixedReach = 524287.0;

enum class Field { frame, aircraft0, aircraft1, aircraft2, camera0, camera1, camera2, pitch, heading, aimPitch, aimHeading,
                   groundSpeed, verticalSpeed, heightAboveGround, flags, site, otherCamera0, otherCamera1,
                   otherCamera2, otherPitch, otherHeading, differs };

struct FieldName {
    Field field;
    const char* name;
};

const FieldName kFields[] = {
    {Field::frame, "frame"},           {Field::aircraft0, "aircraftH0"}, {Field::aircraft1, "aircraftH1"},
    {Field::aircraft2, "aircraftAlt"}, {Field::camera0, "cameraH0"},     {Field::camera1, "cameraH1"},
    {Field::camera2, "cameraAlt"},     {Field::pitch, "pitch"},          {Field::heading, "heading"},
    {Field::aimPitch, "aimPitch"},     {Field::aimHeading, "aimHeading"}, {Field::groundSpeed, "groundSpeed"},
    {Field::verticalSpeed, "verticalSpeed"}, {Field::heightAboveGround, "heightAboveGround"}, {Field::flags, "flags"},
    {Field::site, "site"},             {Field::otherCamera0, "otherCameraH0"}, {Field::otherCamera1, "otherCameraH1"},
    {Field::otherCamera2, "otherCameraAlt"}, {Field::otherPitch, "otherPitch"}, {Field::otherHeading, "otherHeading"},
    {Field::differs, "differs"},
};

Field fieldNamed(const char* name)
{
    for (const FieldName& f : kFields)
        if (std::strcmp(f.name, name) == 0)
            return f.field;
    throw std::logic_error(std::string("no page column named ") + name);
}

const char* nameOf(Field field)
{
    for (const FieldName& f : kFields)
        if (f.field == field)
            return f.name;
    throw std::logic_error("a page column with no name");
}

float floatOf(const PageFrame& f, Field field)
{
    switch (field) {
    case Field::aircraft0: return f.aircraft[0];
    case Field::aircraft1: return f.aircraft[1];
    case Field::aircraft2: return f.aircraft[2];
    case Field::camera0: return f.camera[0];
    case Field::camera1: return f.camera[1];
    case Field::camera2: return f.camera[2];
    case Field::pitch: return f.pitch;
    case Field::heading: return f.heading;
    case Field::aimPitch: return f.aimPitch;
    case Field::aimHeading: return f.aimHeading;
    case Field::groundSpeed: return f.groundSpeed;
    case Field::verticalSpeed: return f.verticalSpeed;
    case Field::heightAboveGround: return f.heightAboveGround;
    case Field::otherCamera0: return f.otherCamera[0];
    case Field::otherCamera1: return f.otherCamera[1];
    case Field::otherCamera2: return f.otherCamera[2];
    case Field::otherPitch: return f.otherPitch;
    case Field::otherHeading: return f.otherHeading;
    default: return 0.0f;
    }
}

// What a column's words are made of, decided once for the column rather
// than for each of its values.
enum class Word { integer, fixed, bits, aimBits };

Word wordKind(Field field, const char* type)
{
    if (field == Field::frame || field == Field::flags || field == Field::site || field == Field::differs)
        return Word::integer;
    if (std::strcmp(type, "fixed") == 0)
        return Word::fixed;
    return field == Field::aimPitch || field == Field::aimHeading ? Word::aimBits : Word::bits;
}

// std::lround's answer, half away from zero, for the values a fixed column
// holds (finite, well within 2^31): the library's call costs more than the
// rest of the column. Both steps are exact: the cast truncates, and a
// double less its whole part loses no bits.
int32_t roundedFixed(double value)
{
    int32_t whole = int32_t(value);
    const double part = value - double(whole);
    if (part >= 0.5)
        ++whole;
    else if (part <= -0.5)
        --whole;
    return whole;
}

// The value's bits as the column stores them, before any difference.
uint32_t wordOf(const PageFrame& f, Field field, Word kind)
{
    if (kind == Word::integer)
        return field == Field::frame ? f.index : field == Field::flags ? f.flags : field == Field::differs ? f.differs : f.site;
    const float value = floatOf(f, field);
    if (kind == Word::fixed)
        return uint32_t(roundedFixed(double(value) * kFixedScale));
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (kind == Word::aimBits && std::isfinite(value)) {
        // Rounded to the nearest; a carry into the exponent is the next power of two.
        bits += 1u << (kAimMantissaDropped - 1);
        bits &= ~((1u << kAimMantissaDropped) - 1);
    }
    return bits;
}

size_t widthOf(const char* type)
{
    return std::strcmp(type, "u8") == 0 ? 1 : std::strcmp(type, "u16") == 0 ? 2 : 4;
}

// One column's bytes, plane by plane.
void columnBytes(const PageFrames& frames, const PageColumn& column, std::vector<uint8_t>* out)
{
    const Field field = fieldNamed(column.name);
    const Word kind = wordKind(field, column.type);
    const size_t width = widthOf(column.type), count = frames.count;
    const bool delta = std::strcmp(column.encoding, "delta") == 0;
    out->assign(count * width, 0);
    uint8_t* planes = out->data();
    uint32_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t word = wordOf(frames.frameAt(i), field, kind);
        if (delta) {
            const int32_t step = int32_t(word - previous);
            previous = word;
            word = (uint32_t(step) << 1) ^ uint32_t(step >> 31);
        }
        for (size_t b = 0; b < width; ++b)
            planes[b * count + i] = uint8_t(word >> (8 * b));
    }
}

bool fitsFixed(const PageFrames& frames, Field field)
{
    for (size_t i = 0; i < frames.count; ++i) {
        const float v = floatOf(frames.frameAt(i), field);
        if (!std::isfinite(v) || std::fabs(v) > kFixedReach)
            return false;
    }
    return true;
}

// Each byte plane is deflated on its own, as a piece of the one zlib stream
// that ends on a byte (a sync flush) and looks back at nothing before it, so
// that the pieces can be made on several threads and still come out the same
// bytes in the same order. A long plane takes run-length matching alone: a
// high byte's runs of one value are what there is to find in it, and a low
// byte's noise is no better for a longer search. Over the one-hour replay's
// columns that packs smaller than level 6 with its search (a plane's own
// codes fit it better than a block's spanning two), at a third of the time.
// A short flight's planes repeat at any distance, and their search costs
// little: up to this many bytes a plane is searched at level 6, which packs
// the bundled scenarios' columns a fifth smaller than runs alone.
const size_t kMostSearched = 1 << 15;

// One plane's piece of raw deflate, and the adler-32 of the bytes in it.
struct Piece {
    std::vector<uint8_t> bytes;
    uLong adler = 1;
    size_t size = 0;
};

void deflatePlane(const uint8_t* plane, size_t size, Piece* piece)
{
    if (size == 0)
        return;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    const bool searched = size <= kMostSearched;
    if (deflateInit2(&z, searched ? 6 : 1, Z_DEFLATED, -15, 8, searched ? Z_DEFAULT_STRATEGY : Z_RLE) != Z_OK)
        throw std::runtime_error("cannot start deflate");
    piece->bytes.resize(deflateBound(&z, uLong(size)) + 16);
    z.next_in = const_cast<Bytef*>(plane);
    z.avail_in = uInt(size);
    z.next_out = piece->bytes.data();
    z.avail_out = uInt(piece->bytes.size());
    const int status = deflate(&z, Z_SYNC_FLUSH);
    const bool whole = status == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    piece->bytes.resize(piece->bytes.size() - z.avail_out);
    // Every piece is held until the last is made: at its size, not at the
    // bound its room was made for (a noisy plane's whole size).
    piece->bytes.shrink_to_fit();
    deflateEnd(&z);
    if (!whole)
        throw std::runtime_error("deflate failed");
    piece->adler = adler32(1, plane, uInt(size));
    piece->size = size;
}

// The threads a page's packing takes at most, its own among them: the
// columns are a dozen pieces of work, and beyond a few threads the rest of
// the replay's end waits on the last column rather than on the count.
const unsigned kMostThreads = 4;

unsigned threadsFor(size_t columns)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::min<size_t>({columns, cores, kMostThreads}));
}

// The zlib stream around the pieces: its two-byte header (deflate, a 32 KiB
// window, the fastest level, which the long planes' is), the pieces in order, a last empty block, and
// the adler-32 of everything inflated, high byte first.
void writeStream(const std::vector<std::vector<Piece>>& pieces, const std::function<void(const uint8_t*, size_t)>& out)
{
    const uint8_t header[2] = {0x78, 0x01};
    out(header, sizeof header);
    uLong adler = 1;
    for (const std::vector<Piece>& column : pieces)
        for (const Piece& piece : column) {
            out(piece.bytes.data(), piece.bytes.size());
            adler = adler32_combine(adler, piece.adler, z_off_t(piece.size));
        }
    // A final block of fixed codes holding only its end.
    const uint8_t last[6] = {0x03, 0x00, uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    out(last, sizeof last);
}

}  // namespace

std::vector<PageColumn> pageColumnsFor(const PageFrames& frames, bool compared)
{
    std::vector<PageColumn> columns = {{"frame", "u32", "delta"}};
    // A position, or a smooth readout: fixed unless one of its values does not fit.
    const auto fitting = [&](std::initializer_list<Field> fields) {
        for (Field field : fields) {
            const char* name = nameOf(field);
            columns.push_back(fitsFixed(frames, field) ? PageColumn{name, "fixed", "delta"}
                                                       : PageColumn{name, "f32", "plain"});
        }
    };
    fitting({Field::aircraft0, Field::aircraft1, Field::aircraft2, Field::camera0, Field::camera1, Field::camera2});
    columns.push_back({"pitch", "f32", "delta"});
    columns.push_back({"heading", "f32", "delta"});
    columns.push_back({"aimPitch", "f32", "plain"});
    columns.push_back({"aimHeading", "f32", "plain"});
    // Smooth, or steady along a straight leg: their differences in 1/4096ths
    // deflate to little.
    fitting({Field::groundSpeed, Field::verticalSpeed, Field::heightAboveGround});
    columns.push_back({"flags", "u8", "plain"});
    bool wideSites = false;
    for (size_t i = 0; i < frames.count; ++i)
        wideSites = wideSites || frames.frameAt(i).site > 0xFFFF;
    columns.push_back({"site", wideSites ? "u32" : "u16", "plain"});
    if (!compared)
        return columns;
    fitting({Field::otherCamera0, Field::otherCamera1, Field::otherCamera2});
    columns.push_back({"otherPitch", "f32", "delta"});
    columns.push_back({"otherHeading", "f32", "delta"});
    columns.push_back({"differs", "u8", "plain"});
    return columns;
}

void packColumns(const PageFrames& frames, const std::vector<PageColumn>& columns,
                 const std::function<void(const uint8_t*, size_t)>& out, unsigned threads)
{
    std::vector<std::vector<Piece>> pieces(columns.size());
    std::atomic<size_t> next{0};
    std::exception_ptr failed;
    std::mutex failing;
    // Each thread takes the next column not yet taken: its bytes, then its planes.
    const auto work = [&] {
        std::vector<uint8_t> bytes;
        try {
            for (size_t c; (c = next++) < columns.size();) {
                columnBytes(frames, columns[c], &bytes);
                const size_t width = widthOf(columns[c].type);
                pieces[c].resize(width);
                for (size_t b = 0; b < width; ++b)
                    deflatePlane(bytes.data() + b * frames.count, frames.count, &pieces[c][b]);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failing);
            failed = std::current_exception();
            next = columns.size();
        }
    };
    if (threads == 0)
        threads = threadsFor(columns.size());
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failed)
        std::rethrow_exception(failed);
    writeStream(pieces, out);
}

std::vector<uint8_t> packedColumns(const PageFrames& frames, const std::vector<PageColumn>& columns, unsigned threads)
{
    std::vector<uint8_t> stream;
    packColumns(
        frames, columns, [&](const uint8_t* bytes, size_t size) { stream.insert(stream.end(), bytes, bytes + size); }, threads);
    return stream;
}
