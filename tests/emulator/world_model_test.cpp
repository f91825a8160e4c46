// The emulated host's world and the checks built on it: what the picture and
// the aim check say is only as true as these.
#include "tools/host-emulator/flight/aim_check.h"
#include "tools/host-emulator/report/number_text.h"
#include "tools/host-emulator/scenario/read_file.h"
#include "tools/host-emulator/scenario/text_fields.h"
#include "tools/host-emulator/report/thinning.h"
#include "tools/host-emulator/world/world.h"

#include "host/host_services.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace {


Scenario twoLegs()
{
    Scenario s;
    s.sites = {{"West", {-1000, 0, 0}}, {"East", {1000, 0, 0}}};
    s.path = {{10, {0, 0, 100}}, {20, {1000, 500, 200}}, {30, {1000, 500, 0}}};
    s.groundElevation = 20;
    s.hills = {{0, 0, 100, 50}, {150, 0, 100, 30}};
    s.otherCameras = {{5, 8, makeFourCharTag("cock"), "cock"}};
    return s;
}

TEST(WorldModel, AircraftMovesInStraightLinesBetweenPathPoints)
{
    const Scenario s = twoLegs();
    ScenarioWorld world(s);
    struct Case {
        double t;
        Position expected;
    };
    const Case cases[] = {
        {0, {0, 0, 100}},       // before the path: held at its start
        {10, {0, 0, 100}},
        {15, {500, 250, 150}},  // halfway along the first leg
        {20, {1000, 500, 200}},
        {27.5, {1000, 500, 50}},
        {40, {1000, 500, 0}},   // after the path: held at its end
        {12, {200, 100, 120}},  // back in time, as a second run would ask
    };
    for (const Case& c : cases) {
        const Position p = world.aircraftAt(c.t);
        EXPECT_DOUBLE_EQ(p.h0, c.expected.h0) << "t = " << c.t;
        EXPECT_DOUBLE_EQ(p.h1, c.expected.h1) << "t = " << c.t;
        EXPECT_DOUBLE_EQ(p.alt, c.expected.alt) << "t = " << c.t;
    }
}

TEST(WorldModel, NearestSiteIsByHorizontalDistanceAndTheFirstWinsATie)
{
    Scenario s = twoLegs();
    // A site straight under a high aircraft is nearest, however high it flies.
    s.sites = {{"Low", {0, 300, -5000}}, {"Level", {0, 310, 0}}, {"Twin", {0, -300, -5000}}};
    ScenarioWorld world(s);
    EXPECT_EQ(world.nearestSite({0, 302, 0}), 0u) << "2 across and 5000 down beats 8 across";
    EXPECT_EQ(world.nearestSite({0, 308, 0}), 1u);
    EXPECT_EQ(world.nearestSite({0, 0, 0}), 0u) << "Low and Twin tie; Low is listed first";
}

TEST(WorldModel, HillsRiseSmoothlyFromTheFlatGroundAndAddUp)
{
    const Scenario s = twoLegs();
    ScenarioWorld world(s);
    const double threeQuarters = 0.5 * (1 + std::cos(kPi * 0.75));  // 75 out of a radius of 100
    EXPECT_DOUBLE_EQ(world.groundAt(0, 0), 20 + 50);    // the first hill's top; the second is 150 away
    EXPECT_DOUBLE_EQ(world.groundAt(0, 50), 20 + 25);   // half way down the first hill
    EXPECT_DOUBLE_EQ(world.groundAt(0, 500), 20);       // on the flat
    EXPECT_DOUBLE_EQ(world.groundAt(75, 0), 20 + 50 * threeQuarters + 30 * threeQuarters);  // between the two
    // No step at the rim: just inside is as good as flat.
    EXPECT_NEAR(world.groundAt(0, 99.999), 20, 1e-6);
    EXPECT_EQ(hillHeight({0, 0, 100, 50}, 100), 0.0);
    EXPECT_EQ(hillHeight({0, 0, 100, 50}, 0), 50.0);
}

TEST(WorldModel, DistanceIsHorizontalUnlessTheScenarioSaysSlant)
{
    Scenario s = twoLegs();
    const Position a = {0, 0, 0}, b = {3, 4, 12};
    EXPECT_DOUBLE_EQ(ScenarioWorld(s).distance(a, b), 5);
    s.distance = DistanceKind::slant;
    EXPECT_DOUBLE_EQ(ScenarioWorld(s).distance(a, b), 13);
}

TEST(WorldModel, AnotherCameraIsShownFromItsStartUntilItsEnd)
{
    const Scenario s = twoLegs();
    ScenarioWorld world(s);
    EXPECT_EQ(world.activeCameraAt(4.99), kCameraSignature);
    EXPECT_EQ(world.activeCameraAt(5), makeFourCharTag("cock"));
    EXPECT_EQ(world.activeCameraAt(7.99), makeFourCharTag("cock"));
    EXPECT_EQ(world.activeCameraAt(8), kCameraSignature);
}

TEST(ScenarioNumbers, OnlyWholeFiniteDecimalsAreNumbers)
{
    struct Case {
        const char* text;
        bool isNumber;
        double value;
    };
    const Case cases[] = {
        {"12", true, 12},   {"-0.25", true, -0.25}, {"+2", true, 2},     {"1e3", true, 1000},
        {"1,5", false, 0},  {"12m", false, 0},      {"", false, 0},      {"inf", false, 0},
        {"nan", false, 0},  {"+-1", false, 0},      {"+", false, 0},     {"1e999", false, 0},
    };
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_EQ(readNumber(c.text, &value), c.isNumber) << '"' << c.text << '"';
        if (c.isNumber) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(ScenarioFields, CommentsAndBlanksDoNotCount)
{
    const std::vector<std::string> fields = splitFields("  key\t12.5  KP6 # zoom in\r");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "key");
    EXPECT_EQ(fields[1], "12.5");
    EXPECT_EQ(fields[2], "KP6");
    EXPECT_TRUE(splitFields("# only a comment").empty());
}

TEST(ScenarioFields, AHashStartsACommentOnlyAtTheStartOrAfterABlank)
{
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"site 0 0 12 Site #2 north", {"site", "0", "0", "12", "Site"}},
        {"site 0 0 12 Site#2 north", {"site", "0", "0", "12", "Site#2", "north"}},
        {"site 0 0 12 Site \\#2 north", {"site", "0", "0", "12", "Site", "#2", "north"}},
        {"#site 0 0 12", {}},
        {"site\t#tab", {"site"}},
        {"a\\#b\\x", {"a#b\\x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitFields(c.line), c.fields) << c.line;
    EXPECT_EQ(withoutComment("title Site #2 \\# x # note"), "title Site ");
    EXPECT_EQ(unescapeHash("No \\#1, x#y"), "No #1, x#y");
}

TEST(ScenarioFields, AnEchoedTokenIsShortAndCannotDriveATerminal)
{
    EXPECT_EQ(echoed("3OO"), "\"3OO\"");
    EXPECT_EQ(echoed("\x1b[31mred\x07"), "\"\\x1B[31mred\\x07\"");
    EXPECT_EQ(echoed("Z\xC3\xBCrich"), "\"Z\xC3\xBCrich\"") << "UTF-8 text stays as it is";
    EXPECT_EQ(echoed("\xC2\x9B" "2J"), "\"\\xC2\\x9B2J\"") << "a C1 control is no text";
    EXPECT_EQ(echoed("\xFF\xC3"), "\"\\xFF\\xC3\"") << "broken UTF-8 is no text";
    const std::string big(1 << 20, '9');
    const std::string e = echoed(big);
    EXPECT_EQ(e, "\"" + std::string(80, '9') + "...\" (1048576 bytes in all)");
}

TEST(NumberText, FixedDecimalsAreToCharsExactly)
{
    std::mt19937_64 random(12345);
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, 0.03125, 0.00005, -0.00004, 1e-300,
                                  4.9e-324, 999999999999999.9, -999999999999999.9, 1e15, 1e16, 1e300,
                                  INFINITY, -INFINITY, NAN, 7512.000049999999, 0.00015, 12.34565};
    for (int i = 0; i < 50000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        // Values of the size a flight has, and ties of every kind.
        values.push_back(std::ldexp(double(random() % (uint64_t(1) << 40)), -int(random() % 40)) *
                         (random() % 2 ? 1 : -1));
        values.push_back(double(int64_t(random() % 2000000000) - 1000000000) / 10000.0 + 0.00005);
    }
    for (double value : values)
        for (int decimals = 0; decimals <= 5; ++decimals) {
            char expected[400];
            const auto end =
                std::to_chars(expected, expected + sizeof expected, value, std::chars_format::fixed, decimals).ptr;
            std::string got;
            appendFixed(&got, value, decimals);
            ASSERT_EQ(got, std::string(expected, end)) << value << " with " << decimals << " decimals";
        }
}

TEST(NumberText, IntegersAreToCharsExactly)
{
    std::mt19937_64 random(6789);
    std::vector<long long> values = {0, 9, 10, 99, 100, 4294967295ll, 4294967296ll, -1, -4294967295ll,
                                     9223372036854775807ll, -9223372036854775807ll - 1};
    // Each power of ten up to 10^18, and a step to either side.
    for (long long power = 1;; power *= 10) {
        for (long long v : {power - 1, power, power + 1})
            values.push_back(v), values.push_back(-v);
        if (power > 100000000000000000ll)
            break;
    }
    for (int i = 0; i < 100000; ++i) {
        values.push_back((long long)random());
        values.push_back((long long)(random() % 5000000000ull));
    }
    for (long long value : values) {
        char expected[32], got[32];
        const char* const end = std::to_chars(expected, expected + sizeof expected, value).ptr;
        const char* const gotEnd = writeInteger(got, value);
        ASSERT_EQ(std::string(got, size_t(gotEnd - got)), std::string(expected, size_t(end - expected))) << value;
    }
}

// A file of `bytes`, read back line by line.
std::vector<std::string> linesOf(const std::string& bytes)
{
    const char* const file = "line_reader_test.txt";
    FILE* out = std::fopen(file, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    std::vector<std::string> lines;
    {
        LineReader in(file);
        std::string_view line;
        while (in.next(&line)) {
            lines.emplace_back(line);
            EXPECT_EQ(in.lineNumber(), int(lines.size()));
        }
    }
    std::remove(file);
    return lines;
}

TEST(LineReader, TakesEveryEndOfLineAndABom)
{
    typedef std::vector<std::string> Lines;
    EXPECT_EQ(linesOf("a\nb\n"), (Lines{"a", "b"}));
    EXPECT_EQ(linesOf("a\r\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(linesOf("a\rb\r\rc\r"), (Lines{"a", "b", "", "c"}));
    EXPECT_EQ(linesOf("\xEF\xBB\xBFtitle x\n"), (Lines{"title x"}));
    EXPECT_EQ(linesOf(""), Lines{});
    EXPECT_EQ(linesOf("\xEF\xBB\xBF"), Lines{});
    // Across the reader's pieces of 1 MB, with a CRLF split between two.
    std::string big(1 << 20, 'x');
    big[(1 << 20) - 1] = '\r';
    const Lines read = linesOf(big + "\nnext\r\nlast");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], std::string((1 << 20) - 1, 'x'));
    EXPECT_EQ(read[1], "next");
    EXPECT_EQ(read[2], "last");
}

TEST(Thinning, AColumnKeepsItsSpikeAndItsEnds)
{
    std::vector<Point> points;
    for (int i = 0; i < 1000; ++i)
        points.push_back({i / 100.0, i == 437 ? 90.0 : 1.0});  // ten columns, one spike
    const std::vector<Point> thin = thinByColumn(points);
    EXPECT_LE(thin.size(), 40u);
    bool spike = false;
    for (const Point& p : thin)
        spike = spike || p.y == 90.0;
    EXPECT_TRUE(spike);
    EXPECT_EQ(thin.front().x, points.front().x);
    EXPECT_EQ(thin.back().x, points.back().x);
    for (size_t i = 1; i < thin.size(); ++i)
        EXPECT_LT(thin[i - 1].x, thin[i].x) << "kept in their order";
}

TEST(Thinning, ATrackKeepsAPointPerToleranceAndBothEnds)
{
    std::vector<Point> points;
    for (int i = 0; i <= 1000; ++i)
        points.push_back({i * 0.01, 0});
    const std::vector<Point> thin = thinByDistance(points, 1.0);
    EXPECT_EQ(thin.size(), 11u);  // 0, 1, ... 9, and the end at 10
    EXPECT_EQ(thin.back().x, 10.0);
}

AimSummary summarizeAim(const std::vector<FrameRecord>& frames)
{
    AimSummary s;
    for (const FrameRecord& f : frames)
        addToAimSummary(&s, f);
    return s;
}

FrameRecord nearFrame(Position camera, Position aircraft, float pitch, float heading)
{
    FrameRecord f = {};
    f.camera = camera;
    f.aircraft = aircraft;
    f.pitch = pitch;
    f.heading = heading;
    f.placement = Placement::near;
    return f;
}

TEST(AimCheck, ComparesWithTheDirectionFromTheReportedCameraToTheAircraft)
{
    // Aircraft 100 along h1 and 100 below: heading pi/2, pitch pi/4 down.
    const FrameRecord f = nearFrame({0, 0, 200}, {0, 100, 100}, float(kPi / 4), float(kPi / 2));
    const AimError e = aimError(f);
    ASSERT_TRUE(e.checked);
    EXPECT_NEAR(e.pitch, 0, 1e-7);
    EXPECT_NEAR(e.heading, 0, 1e-7);

    const AimError off = aimError(nearFrame({0, 0, 200}, {100, 0, 100}, float(kPi / 4), float(kPi / 2)));
    EXPECT_NEAR(off.heading, kPi / 2, 1e-6) << "looking along h1 at an aircraft along h0";
}

TEST(AimCheck, HeadingsEitherSideOfTheBackwardDirectionAreClose)
{
    // Geometric heading just below -pi... seen as just above pi by the plug-in.
    const FrameRecord f = nearFrame({0, 0, 0}, {-100, -1e-5, 0}, 0, float(kPi));
    EXPECT_LT(std::fabs(aimError(f).heading), 1e-6);
}

TEST(AimCheck, LeavesOutFarLiftedAndDirectionlessFramesButNeverANaN)
{
    std::vector<FrameRecord> frames = {nearFrame({0, 0, 10}, {100, 0, 10}, 0, 0)};
    FrameRecord far = nearFrame({0, 0, 7500}, {5000, 0, 10}, 1.57f, 1.0f);
    far.placement = Placement::far;
    FrameRecord lifted = nearFrame({0, 0, 300}, {100, 0, 10}, 0, 0);
    lifted.lifted = true;
    FrameRecord above = nearFrame({5, 5, 10}, {5, 5, 500}, 0, 0);
    frames.insert(frames.end(), {far, lifted, above});

    AimSummary s = summarizeAim(frames);
    EXPECT_EQ(s.checked, 1u);
    EXPECT_EQ(s.lifted, 1u);
    EXPECT_EQ(s.noDirection, 1u);
    EXPECT_LT(s.largest, 1e-9);

    frames.push_back(nearFrame({0, 0, 10}, {100, 0, 10}, NAN, 0));
    s = summarizeAim(frames);
    EXPECT_TRUE(std::isinf(s.largest)) << "a NaN pitch is the largest error of all";
}

}  // namespace
