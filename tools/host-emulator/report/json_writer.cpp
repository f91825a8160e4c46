/*
 * Builds JSON text in one buffer from a caller's sequence of begin, key, value and end calls, and
 * writes the buffer to the file once it holds 64 KB. Each value and each opening bracket goes
 * through separate(), which picks the comma from the state of the current depth. Pairing is left
 * to the caller: a begin without its end, or a member without its key, goes unnoticed.
 */
#include "report/json_writer.h"

#include "report/number_text.h"
#include "scenario/text_fields.h"

#include <cmath>
#include <cstdlib>

namespace {

const size_t kFlushBytes = 1 << 16;

const char kHexDigits[] = "0123456789abcdef";

void appendEscape(std::string* out, unsigned value)
{
    const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[(value >> 4) & 15], kHexDigits[value & 15]};
    out->append(escape, sizeof escape);
}

}  // namespace

JsonWriter::JsonWriter(FILE* file) : file_(file)
{
    // The extra room lets short values run past the flush limit without a reallocation.
    out_.reserve(kFlushBytes + 1024);
    first_[0] = true;
}

JsonWriter::~JsonWriter()
{
    // The file must still be open here, so the writer has to end before its owner closes the file.
    flush();
}

void JsonWriter::separate()
{
    // key() has already placed the comma before the name, so the value after it takes none. In
    // [1,2] the 1 finds first_ true and clears it, and the 2 then gets its comma.
    if (afterKey_)
        afterKey_ = false;
    else if (!first_[depth_])
        out_ += ',';
    first_[depth_] = false;
}

void JsonWriter::more()
{
    if (out_.size() >= kFlushBytes)
        flush();
}

void JsonWriter::open(char bracket)
{
    separate();
    out_ += bracket;
    // Deeper than any shape the emulator writes: a fault of the caller's.
    if (depth_ == kMostDepth)
        std::abort();
    // separate() ran at the outer depth, where the bracket counts as a value; only then does the
    // new depth start empty.
    first_[++depth_] = true;
}

void JsonWriter::close(char bracket)
{
    out_ += bracket;
    --depth_;
    more();
}

void JsonWriter::beginObject()
{
    open('{');
}

void JsonWriter::endObject()
{
    close('}');
}

void JsonWriter::beginArray()
{
    open('[');
}

void JsonWriter::endArray()
{
    close(']');
}

void JsonWriter::key(std::string_view name)
{
    string(name);
    out_ += ':';
    afterKey_ = true;
}

void JsonWriter::string(std::string_view s)
{
    separate();
    out_ += '"';
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        const size_t length = c >= 0x80 ? utf8Length(s, i) : 0;
        if (length > 0) {
            out_.append(s, i, length);
            i += length;
        } else if (c == 0xC2 && i + 1 < s.size() && (unsigned char)s[i + 1] >= 0x80 &&
                   (unsigned char)s[i + 1] <= 0x9F) {
            appendEscape(&out_, (unsigned char)s[i + 1]);  // a C1 control: the same character, escaped
            i += 2;
        } else {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += char(c);
            } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c >= 0x7F) {
                appendEscape(&out_, c);
            } else {
                out_ += char(c);
            }
            ++i;
        }
    }
    out_ += '"';
    more();
}

void JsonWriter::number(double value)
{
    separate();
    if (std::isfinite(value))
        appendShortest(&out_, value);
    else
        out_ += "null";
    more();
}

void JsonWriter::integer(long long value)
{
    separate();
    appendInteger(&out_, value);
    more();
}

void JsonWriter::boolean(bool value)
{
    separate();
    out_ += value ? "true" : "false";
}

void JsonWriter::null()
{
    separate();
    out_ += "null";
}

void JsonWriter::beginBase64()
{
    separate();
    out_ += '"';
}

void JsonWriter::base64(const uint8_t* bytes, size_t size)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A few thousand characters made at a time, then appended at once: an
    // append for every four of the page's millions costs more than the encoding.
    char text[4096];
    size_t i = 0;
    while (i + 3 <= size) {
        char* p = text;
        // One pass fills the 4096 characters from 3072 bytes.
        for (; i + 3 <= size && p < text + sizeof text; i += 3, p += 4) {
            const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
            p[0] = kAlphabet[v >> 18];
            p[1] = kAlphabet[(v >> 12) & 63];
            p[2] = kAlphabet[(v >> 6) & 63];
            p[3] = kAlphabet[v & 63];
        }
        out_.append(text, size_t(p - text));
        more();
    }
    // One byte left gives two characters and "==", two give three and "=": a lone 0xFF ends as
    // "/w==".
    if (i < size) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | (i + 1 < size ? uint32_t(bytes[i + 1]) << 8 : 0);
        out_ += kAlphabet[v >> 18];
        out_ += kAlphabet[(v >> 12) & 63];
        out_ += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out_ += '=';
    }
}

void JsonWriter::endBase64()
{
    out_ += '"';
    more();
}

void JsonWriter::flush()
{
    // A failed write shows only in the stream's error flag, for the file's owner to test.
    std::fwrite(out_.data(), 1, out_.size(), file_);
    out_.clear();
}
