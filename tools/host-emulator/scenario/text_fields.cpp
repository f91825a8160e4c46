#include "scenario/text_fields.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

const size_t kLongestEcho = 80;  // characters

}  // namespace

// `at` must lie inside `text`, since the lead byte is read unchecked. The lead byte fixes the
// length and the least code point allowed for it; any failure answers 0.
size_t utf8Length(std::string_view text, size_t at)
{
    const unsigned char lead = (unsigned char)text[at];
    size_t length;
    unsigned min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0xA0;  // above the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
    // starts as 2, becomes 0x82, then 0x20AC.
    unsigned code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = (unsigned char)text[at + i];
        if ((c & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3F);
    }
    // `min` catches overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string numberText(double value)
{
    // The longest result, such as "-1.234567891e-308", has 17 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string_view withoutComment(std::string_view line)
{
    // An escaped "\#" needs no case of its own: the character before its "#" is a backslash, not a
    // blank.
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || isBlank(line[i - 1])))
            return line.substr(0, i);
    return line;
}

std::string unescapeHash(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the backslash is skipped; the next round appends the "#". A backslash before
        // anything else stays.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '#')
            continue;
        out += text[i];
    }
    return out;
}

std::vector<std::string> splitFields(std::string_view line)
{
    // The comment must go before unescaping, or a field written "\#5" would be taken for one.
    line = withoutComment(line);
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (isBlank(line[at]) || line[at] == '\r'))
            ++at;
        size_t end = at;
        while (end < line.size() && !isBlank(line[end]) && line[end] != '\r')
            ++end;
        if (end > at)
            fields.push_back(unescapeHash(line.substr(at, end - at)));
        at = end;
    }
    return fields;
}

namespace {

const double kExactPowersOf10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The usual shape of a track's numbers, "-1234.56": at most 9 digits, with
// or without a point. Their digits and the power of ten are exact doubles,
// so one division, rounded once in SSE2 double precision (not in the x87's
// wider registers, which would round twice), is the correctly rounded value,
// the same as from_chars gives. False for any other shape, which from_chars
// then reads.
}  // namespace

__attribute__((target("sse2,fpmath=sse"))) size_t readPlainNumberAt(std::string_view text, double* value)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative;
    // Nine digits at most, in 32 bits, which SSE2 makes a double of in one instruction.
    uint32_t digits = 0;
    const char* const first = p;
    // A long run of digits may wrap `digits`, which is harmless in unsigned arithmetic because the
    // count of digits is checked before the value is used.
    while (p < end && unsigned(*p - '0') < 10)
        digits = digits * 10 + unsigned(*p++ - '0');
    const long whole = long(p - first);
    long decimals = 0;
    if (p < end && *p == '.') {
        const char* const point = ++p;
        while (p < end && unsigned(*p - '0') < 10)
            digits = digits * 10 + unsigned(*p++ - '0');
        decimals = long(p - point);
        if (decimals == 0)
            return 0;
    }
    // ".5" has no whole digits and is left to from_chars, as is "5." above.
    if (whole == 0 || whole + decimals > 9)
        return 0;
    // Nine digits stay below 2^31, so the signed cast keeps the value. "-1234.56" gives digits
    // 123456 and decimals 2, hence 123456 / 100, negated next.
    const double magnitude = double(int32_t(digits)) / kExactPowersOf10[decimals];
    *value = negative ? -magnitude : magnitude;
    return size_t(p - text.data());
}

bool readPlainNumber(std::string_view field, double* value)
{
    double read = 0.0;
    const size_t used = readPlainNumberAt(field, &read);
    if (used == 0 || used != field.size())
        return false;
    *value = read;
    return true;
}

bool readNumber(std::string_view field, double* value)
{
    if (field.empty())
        return false;
    // from_chars takes no leading '+'; a scenario writer may well put one.
    if (field[0] == '+') {
        // Without the second test "+-5" would be read as -5.
        field.remove_prefix(1);
        if (field.empty() || field[0] == '-')
            return false;
    }
    if (readPlainNumber(field, value))
        return true;
    const char* end = field.data() + field.size();
    // from_chars also accepts "inf" and "nan", hence the isfinite test. `*value` may be written
    // even when the answer is false: "12m" stores 12.
    const auto [stop, error] = std::from_chars(field.data(), end, *value);
    return error == std::errc() && stop == end && std::isfinite(*value);
}

namespace {

// Characters that a terminal shows as nothing, or that turn the text around
// it: byte-order marks, zero-width spaces and joiners, the bidirectional
// marks and overrides, and the like. Echoed as bytes, they show what the file
// holds ("\xEF\xBB\xBF" for a second byte-order mark).
bool printsNothing(std::string_view text, size_t at, size_t length)
{
    unsigned code = (unsigned char)text[at] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        code = (code << 6) | ((unsigned char)text[at + i] & 0x3F);
    return code == 0xAD || code == 0x34F || code == 0x61C || code == 0x180E || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF ||
           (code >= 0xFFF0 && code <= 0xFFFB) || (code >= 0xFE00 && code <= 0xFE0F) ||
           (code >= 0xE0000 && code <= 0xE0FFF) || (code & 0xFFFE) == 0xFFFE;
}

// Appends `text`, escaped, up to `most` characters; answers the bytes taken.
size_t appendPrintable(std::string* out, std::string_view text, size_t most)
{
    size_t characters = 0;
    size_t at = 0;
    while (at < text.size() && characters < most) {
        const unsigned char c = (unsigned char)text[at];
        if (c >= 0x20 && c < 0x7F) {
            *out += char(c);
            ++at;
        } else if (const size_t length = c >= 0x80 ? utf8Length(text, at) : 0;
                   length != 0 && !printsNothing(text, at, length)) {
            out->append(text, at, length);
            at += length;
        } else if (length != 0) {
            for (size_t end = at + length; at < end; ++at) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", (unsigned char)text[at]);
                *out += escaped;
            }
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            *out += escaped;
            ++at;
        }
        ++characters;
    }
    return at;
}

}  // namespace

std::string printable(std::string_view text)
{
    std::string out;
    // Characters never outnumber bytes, so this limit cuts nothing.
    appendPrintable(&out, text, text.size());
    return out;
}

std::string echoed(std::string_view text)
{
    std::string out = "\"";
    const size_t at = appendPrintable(&out, text, kLongestEcho);
    out += '"';
    // The dots go inside the closing quote: 100 letters become 80 and "...", the quote, then "
    // (100 bytes in all)".
    if (at < text.size())
        out.insert(out.size() - 1, "...").append(" (" + std::to_string(text.size()) + " bytes in all)");
    return out;
}
