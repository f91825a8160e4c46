#include "camera/camera_state.h"

#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string statusLine(double zoom, int32_t mode)
{
    char line[24];
    memset(line, 'x', sizeof line);
    formatStatusLine(line, sizeof line, zoom, mode);
    return line;
}

TEST(StatusLine, ZoomHasTwoDecimalsRoundedLikeC)
{
    struct Case {
        double zoom;
        const char* digits;
    } cases[] = {
        {0.0, "0.00"},     {0.1, "0.10"},     {0.125, "0.12"},   {0.375, "0.38"},
        {0.625, "0.62"},   {0.875, "0.88"},   {-0.125, "-0.12"}, {-1.875, "-1.88"},
        {0.999, "1.00"},   {0.994999, "0.99"}, {-2.0, "-2.00"},  {-0.001, "-0.00"},
        {-0.0, "-0.00"},   {0.005, "0.01"},   {0.015, "0.01"},   {0.025, "0.03"},
        {-1.995, "-2.00"}, {1e-300, "0.00"},  {-5e-324, "-0.00"}, {0.9999999999999999, "1.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusLine(c.zoom, 0), std::string("zoom : ") + c.digits + " - pos : do") << c.zoom;
}

TEST(StatusLine, ModeTextIsUpOnlyForElevated)
{
    EXPECT_EQ(statusLine(0.5, 1), "zoom : 0.50 - pos : up");
    for (int32_t mode : {0, 2, -1, 0x7FFFFFFF})
        EXPECT_EQ(statusLine(0.5, mode), "zoom : 0.50 - pos : do") << mode;
}

TEST(StatusLine, LongestLineFitsIn24BytesAndShorterBuffersStayTerminated)
{
    EXPECT_EQ(statusLine(-1.995, 1), "zoom : -2.00 - pos : up");
    EXPECT_EQ(statusLine(-1.995, 1).size(), 23u);

    char small[10];
    memset(small, 'x', sizeof small);
    formatStatusLine(small, sizeof small, -1.5, 1);
    EXPECT_STREQ(small, "zoom : -1");
    char one[1] = {'x'};
    formatStatusLine(one, sizeof one, 0.5, 0);
    EXPECT_EQ(one[0], '\0');
}

// Around one digit before the point, in the status line's own 24 bytes and in
// a larger buffer: lines too long for 24 bytes are cut there, and no byte
// after a line's terminator is written.
TEST(StatusLine, LinesAroundOneUnitDigitAreCutAtTheBufferAndWriteNothingBeyond)
{
    struct Case {
        double zoom;
        size_t size;
        const char* line;
    } cases[] = {
        {9.994999, 24, "zoom : 9.99 - pos : up"},        {-9.995, 24, "zoom : -9.99 - pos : up"},
        {9.996, 24, "zoom : 10.00 - pos : up"},          {-9.996, 24, "zoom : -10.00 - pos : u"},
        {-9.996, 32, "zoom : -10.00 - pos : up"},        {123.456, 24, "zoom : 123.46 - pos : u"},
        {-1048575.99, 24, "zoom : -1048575.99 - po"},    {-1048575.99, 32, "zoom : -1048575.99 - pos : up"},
        {2e6, 24, "zoom : ?.?? - pos : up"},             {-HUGE_VAL, 32, "zoom : ?.?? - pos : up"},
        {NAN, 24, "zoom : ?.?? - pos : up"},             {-0.004, 32, "zoom : -0.00 - pos : up"},
    };
    for (const Case& c : cases) {
        char buffer[40];
        memset(buffer, 'x', sizeof buffer);
        formatStatusLine(buffer, c.size, c.zoom, 1);
        EXPECT_STREQ(buffer, c.line) << c.zoom << " in " << c.size;
        const size_t end = strlen(c.line) + 1;
        EXPECT_EQ(std::string(buffer + end, sizeof buffer - end), std::string(sizeof buffer - end, 'x'))
            << c.zoom << " in " << c.size;
    }
}

#if !defined(_WIN32)
// glibc's printf rounds the exact binary value half to even, as C requires:
// the status line must agree with it on every zoom the keys can reach.
TEST(StatusLine, AgreesWithCPrintfAcrossTheZoomRange)
{
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> zoomRange(-2.0, 1.0);
    auto check = [](double zoom) {
        char expected[32];
        snprintf(expected, sizeof expected, "zoom : %.2f - pos : do", zoom);
        ASSERT_EQ(statusLine(zoom, 0), expected) << zoom;
    };
    for (int k = -1600; k < 800; ++k) {
        check(k / 800.0);                       // every tie there is, and its neighbours
        check(nextafter(k / 800.0, -3.0));
        check(nextafter(k / 800.0, 3.0));
        check(k / 1000.0 + 0.0005);             // near-ties that are not exact
    }
    for (int i = 0; i < 200000; ++i)
        check(zoomRange(random));
}
#endif

// The host may run under a locale whose decimal separator is a comma; the
// status line keeps its point.
TEST(StatusLine, KeepsItsPointUnderACommaLocale)
{
    const char* names[] = {"German_Germany.1252", "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"};
    const char* found = nullptr;
    for (const char* name : names)
        if (setlocale(LC_ALL, name) != nullptr) {
            found = name;
            break;
        }
    if (found == nullptr)
        GTEST_SKIP() << "no comma locale on this machine";

    char printed[16];
    snprintf(printed, sizeof printed, "%.2f", 0.5);
    const std::string line = statusLine(0.5, 1);
    setlocale(LC_ALL, "C");
    ASSERT_STREQ(printed, "0,50") << "the locale " << found << " should print a comma";
    EXPECT_EQ(line, "zoom : 0.50 - pos : up");
}

}  // namespace
