#include "report/page_columns.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const double kFixedScale = 4096.0;
// The aim errors keep 12 bits of their 23-bit mantissas: the page shows them
// to three significant digits and plots them, and the frames outside the
// tolerance are flagged from the full values. The rest is noise to deflate.
const int kAimMantissaDropped = 11;
// The largest position a "fixed" column holds: 2^31 / 4096.
const double kFixedReach = 524287.0;

enum class Field { frame, aircraft0, aircraft1, aircraft2, camera0, camera1, camera2, pitch, heading, aimPitch, aimHeading, flags, site };

struct FieldName {
    Field field;
    const char* name;
};

const FieldName kFields[] = {
    {Field::frame, "frame"},           {Field::aircraft0, "aircraftH0"}, {Field::aircraft1, "aircraftH1"},
    {Field::aircraft2, "aircraftAlt"}, {Field::camera0, "cameraH0"},     {Field::camera1, "cameraH1"},
    {Field::camera2, "cameraAlt"},     {Field::pitch, "pitch"},          {Field::heading, "heading"},
    {Field::aimPitch, "aimPitch"},     {Field::aimHeading, "aimHeading"}, {Field::flags, "flags"},
    {Field::site, "site"},
};

Field fieldNamed(const char* name)
{
    for (const FieldName& f : kFields)
        if (std::strcmp(f.name, name) == 0)
            return f.field;
    throw std::logic_error(std::string("no page column named ") + name);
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
    default: return 0.0f;
    }
}

// What a column's words are made of, decided once for the column rather
// than for each of its values.
enum class Word { integer, fixed, bits, aimBits };

Word wordKind(Field field, const char* type)
{
    if (field == Field::frame || field == Field::flags || field == Field::site)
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
        return field == Field::frame ? f.index : field == Field::flags ? f.flags : f.site;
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

// A zlib stream that hands its output on in pieces. Level 6 packs the long
// replay's columns 2% smaller than level 3, which its page needs.
const int kLevel = 6;
class Deflater {
public:
    explicit Deflater(const std::function<void(const uint8_t*, size_t)>& out) : out_(out)
    {
        std::memset(&z_, 0, sizeof z_);
        if (deflateInit(&z_, kLevel) != Z_OK)
            throw std::runtime_error("cannot start deflate");
    }
    ~Deflater() { deflateEnd(&z_); }
    void add(const uint8_t* bytes, size_t size, bool last)
    {
        z_.next_in = const_cast<Bytef*>(bytes);
        z_.avail_in = uInt(size);
        int status;
        do {
            z_.next_out = buffer_;
            z_.avail_out = sizeof buffer_;
            status = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR)
                throw std::runtime_error("deflate failed");
            if (z_.avail_out < sizeof buffer_)
                out_(buffer_, sizeof buffer_ - z_.avail_out);
        } while (z_.avail_out == 0 || (last && status != Z_STREAM_END));
    }

private:
    const std::function<void(const uint8_t*, size_t)>& out_;
    z_stream z_;
    uint8_t buffer_[1 << 16];
};

}  // namespace

std::vector<PageColumn> pageColumnsFor(const PageFrames& frames)
{
    std::vector<PageColumn> columns = {{"frame", "u32", "delta"}};
    for (const FieldName& f : {kFields[1], kFields[2], kFields[3], kFields[4], kFields[5], kFields[6]})
        columns.push_back(fitsFixed(frames, f.field) ? PageColumn{f.name, "fixed", "delta"}
                                                     : PageColumn{f.name, "f32", "plain"});
    columns.push_back({"pitch", "f32", "delta"});
    columns.push_back({"heading", "f32", "delta"});
    columns.push_back({"aimPitch", "f32", "plain"});
    columns.push_back({"aimHeading", "f32", "plain"});
    columns.push_back({"flags", "u8", "plain"});
    bool wideSites = false;
    for (size_t i = 0; i < frames.count; ++i)
        wideSites = wideSites || frames.frameAt(i).site > 0xFFFF;
    columns.push_back({"site", wideSites ? "u32" : "u16", "plain"});
    return columns;
}

void packColumns(const PageFrames& frames, const std::vector<PageColumn>& columns,
                 const std::function<void(const uint8_t*, size_t)>& out)
{
    Deflater deflater(out);
    std::vector<uint8_t> bytes;
    for (const PageColumn& column : columns) {
        columnBytes(frames, column, &bytes);
        deflater.add(bytes.data(), bytes.size(), false);
    }
    deflater.add(nullptr, 0, true);
}

std::vector<uint8_t> packedColumns(const PageFrames& frames, const std::vector<PageColumn>& columns)
{
    std::vector<uint8_t> stream;
    packColumns(frames, columns, [&](const uint8_t* bytes, size_t size) { stream.insert(stream.end(), bytes, bytes + size); });
    return stream;
}
