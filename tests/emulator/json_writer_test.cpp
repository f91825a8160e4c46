// The emulator's one JSON writer: commas and nesting placed by the writer,
// texts of any bytes made into JSON strings that cannot close an HTML
// element, numbers that read back exactly, and base64 in pieces.
#include "tools/host-emulator/report/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// What `write` makes the writer put in a file.
template <typename Write>
std::string written(Write write)
{
    // The temporary file has no name to clash with another test's and is removed when closed.
    FILE* file = std::tmpfile();
    {
        // The writer's scope ends before the file is read, so that anything it still holds is
        // written by then.
        JsonWriter out(file);
        write(out);
    }
    std::string text;
    std::rewind(file);
    char buffer[4096];
    // The text is appended by length, not as a C string, so a NUL byte in the output would show in
    // the comparison.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The string is written as the whole document, with no array or object around it, so the text
// holds nothing but the string's own form.
std::string stringOf(const std::string& bytes)
{
    return written([&](JsonWriter& out) { out.string(bytes); });
}

}  // namespace

TEST(JsonWriter, PlacesCommasBetweenValuesAndMembersOnly)
{
    const std::string text = written([](JsonWriter& out) {
        out.beginObject();
        out.key("a");
        out.integer(1);
        out.key("b");
        out.beginArray();
        // The empty array comes first and takes no comma, yet the string after it needs one:
        // closing an inner array must bring back the outer one's place in its list.
        out.beginArray();
        out.endArray();
        out.string("x");
        out.number(0.1);
        out.boolean(true);
        out.null();
        out.beginObject();
        out.endObject();
        out.endArray();
        // This key follows an array that has just closed, and it still takes the comma between
        // members. The value after a key takes none.
        out.key("c");
        out.boolean(false);
        out.endObject();
    });
    EXPECT_EQ(text, R"({"a":1,"b":[[],"x",0.1,true,null,{}],"c":false})");
}

TEST(JsonWriter, NumbersReadBackExactlyAndNonFiniteOnesAreNull)
{
    const std::string text = written([](JsonWriter& out) {
        out.beginArray();
        // 0.1 and its like must come out in few digits that still read back as the same double,
        // and -0 keeps its sign. JSON has no form for infinity or NaN, so these become null.
        for (double v : {1.0 / 3.0, -0.0, 1e300, 87.83333333333333, double(INFINITY), double(NAN), -double(INFINITY)})
            out.number(v);
        // This is one beyond 2 to the 53rd, the first whole number that a double cannot hold. An
        // integer sent through a double would end in 992.
        out.integer(-9007199254740993LL);
        out.endArray();
    });
    EXPECT_EQ(text, "[0.3333333333333333,-0,1e+300,87.83333333333333,null,null,null,-9007199254740993]");
}

TEST(JsonWriter, TextsOfAnyBytesBecomeStringsThatCannotCloseTheirElement)
{
    // The bytes are a std::string so that a text can hold a NUL; those cases give the length
    // explicitly.
    struct Case {
        const char* name;
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "Kestrel Field", "\"Kestrel Field\""},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"markup", "</script><!--&", R"("\u003c/script\u003e\u003c!--\u0026")"},
        {"C0 controls and DEL", std::string("\x01\n\x1b\x7f", 4), R"("\u0001\u000a\u001b\u007f")"},
        {"a NUL byte", std::string("a\0b", 3), R"("a\u0000b")"},
        {"UTF-8 text as it stands", "K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x9B\xA9", "\"K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x9B\xA9\""},
        {"a C1 control is the same character, escaped", "a\xC2\x85z", R"("a\u0085z")"},
        {"Latin-1 bytes", "Z\xFCrich", R"("Z\u00fcrich")"},
        {"an overlong form", "\xC0\xAF", R"("\u00c0\u00af")"},
        {"a surrogate", "\xED\xA0\x80", R"("\u00ed\u00a0\u0080")"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
        {"cut short at the end", "ab\xE2\x82", R"("ab\u00e2\u0082")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringOf(c.bytes), c.json) << c.name;
}

TEST(JsonWriter, Base64InPiecesIsTheWholeInBase64)
{
    const std::string text = written([](JsonWriter& out) {
        out.beginArray();
        // The first piece is a full group of three bytes and gives TWFu. The two left over give
        // TWE=, so the padding comes at the end of the whole and not after a piece.
        const uint8_t bytes[] = {'M', 'a', 'n', 'M', 'a'};
        out.beginBase64();
        out.base64(bytes, 3);
        out.base64(bytes + 3, 2);
        out.endBase64();
        out.beginBase64();
        out.base64(bytes, 1);
        out.endBase64();
        // A base64 text with no pieces is still a value: an empty string with its own comma before
        // it.
        out.beginBase64();
        out.endBase64();
        out.endArray();
    });
    EXPECT_EQ(text, R"(["TWFuTWE=","TQ==",""])");
}

TEST(JsonWriter, StreamsALargeDocumentWhole)
{
    // The document comes to 1,300,001 bytes: 12 for each string, 99,999 commas and two brackets.
    // That is far more than a usual file buffer, so a loss where one buffer follows another would
    // show.
    const size_t count = 100000;
    const std::string text = written([&](JsonWriter& out) {
        out.beginArray();
        for (size_t i = 0; i < count; ++i)
            out.string("0123456789");
        out.endArray();
    });
    std::string expected = "[";
    for (size_t i = 0; i < count; ++i)
        expected += i == 0 ? "\"0123456789\"" : ",\"0123456789\"";
    EXPECT_EQ(text, expected + "]");
}
