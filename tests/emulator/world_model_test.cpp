// The emulated host's world and the checks built on it: what the picture and
// the aim check say is only as true as these.
#include "tools/host-emulator/flight/aim_check.h"
#include "tools/host-emulator/report/number_text.h"
#include "tools/host-emulator/report/page_terrain.h"
#include "tools/host-emulator/scenario/clock_time.h"
#include "tools/host-emulator/scenario/read_file.h"
#include "tools/host-emulator/scenario/text_fields.h"
#include "tools/host-emulator/report/thinning.h"
#include "tools/host-emulator/world/world.h"

#include "host/host_interface.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace {


// The scene the world tests share. They change just the fields they are about, so a new number
// here also shifts expected values elsewhere, such as the flat ground of 20 in the hill and
// terrain tests.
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
        // Worked: t = 12 is 2 of the first leg's 10 seconds, a fifth of the way, so (200, 100,
        // 120); t = 27.5 is three quarters down the second leg, so 200 - 150 = 50.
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
    // Level is 310 away and the other two 300; a search that replaced its best on an equal
    // distance would answer 2.
    EXPECT_EQ(world.nearestSite({0, 0, 0}), 0u) << "Low and Twin tie; Low is listed first";
}

TEST(WorldModel, HillsRiseSmoothlyFromTheFlatGroundAndAddUp)
{
    const Scenario s = twoLegs();
    ScenarioWorld world(s);
    // The slope is half a cosine wave: height times (1 + cos(pi * distance / radius)) / 2. At 75
    // out of 100 this leaves about 0.146 of the height.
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

// Three by three posts, 10 apart from (100, 200), no two cells alike, so that
// a weight taken along the wrong axis or from the wrong corner shows.
std::shared_ptr<const TerrainGrid> smallGrid()
{
    TerrainGrid g;
    g.originH0 = 100, g.originH1 = 200, g.spacing = 10, g.columns = 3, g.rows = 3;
    // Listed row by row: h0 grows within a row and h1 from row to row, so the post at column c and
    // row r is heights[r * columns + c].
    g.heights = {0, 10, 40,    // h1 = 200
                 5, 20, 60,    // h1 = 210
                 7, 30, 100};  // h1 = 220
    return std::make_shared<const TerrainGrid>(g);
}

TEST(WorldModel, TerrainIsBilinearBetweenItsPostsAndFlatBeyondThem)
{
    Scenario s = twoLegs();
    s.hills = {{1000, 1000, 100, 50}};  // out of the way but for one case
    s.terrain = smallGrid();
    ScenarioWorld world(s);
    struct Case {
        double h0, h1, ground;
    };
    // Inside a cell the four posts are weighted by nearness along both axes. (102.5, 207.5) is a
    // quarter along h0 and three quarters along h1, so posts 0, 10, 5 and 20 weigh 3/16, 1/16,
    // 9/16 and 3/16, which gives 7.1875; the post at 0 drops out of the sum as written.
    const Case cases[] = {
        {100, 200, 0},   {110, 200, 10},  {120, 220, 100},  // at posts, the far corner included
        {110, 210, 20},  {100, 220, 7},
        {105, 200, 5},                    // along h0 between two posts
        {120, 215, 80},                   // along h1 on the grid's last column
        {102.5, 207.5, 0.25 * 0.25 * 10 + 0.75 * 0.75 * 5 + 0.25 * 0.75 * 20},  // inside a cell, off its centre
        {117.5, 212.5, 0.25 * 0.75 * 20 + 0.75 * 0.75 * 60 + 0.25 * 0.25 * 30 + 0.75 * 0.25 * 100},
        {99.9, 210, 20}, {121, 210, 20}, {110, 199, 20}, {110, 230, 20},  // beyond: the flat ground
        {1000, 1000, 20 + 50},            // a hill beyond the grid stands on the flat
    };
    // At the four points just beyond the grid, stretching its edge outwards would give 5, 60, 10
    // and 30, so the 20 expected there has to come from the flat ground.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(world.groundAt(c.h0, c.h1), c.ground) << c.h0 << ", " << c.h1;
    // A hill on the grid stands on the terrain.
    s.hills = {{110, 210, 10, 8}};
    EXPECT_DOUBLE_EQ(ScenarioWorld(s).groundAt(110, 210), 20 + 8);
    EXPECT_DOUBLE_EQ(ScenarioWorld(s).groundDetail(), 10.0 / 16);
    s.hills.clear();
    EXPECT_DOUBLE_EQ(ScenarioWorld(s).groundDetail(), 10.0 / 4) << "a sight line samples a cell four times";
}

TEST(WorldModel, ATerrainRidgeBetweenCameraAndAircraftHidesIt)
{
    // A ridge 300 high along h1 = 0, 30 m wide, on ground at 0; the
    // camera and the aircraft stand 100 high on either side of it.
    TerrainGrid g;
    g.originH0 = -1000, g.originH1 = -1000, g.spacing = 10, g.columns = 201, g.rows = 201;
    g.heights.assign(201 * 201, 0.0f);
    // Columns count along h0 and column 100 is h0 = 0, so these three are h0 = -10, 0 and 10 in
    // each row: the wall runs the whole length of h1. Bilinear blending takes it down to 0 at h0 =
    // -20 and 20.
    for (long r = 0; r < 201; ++r)
        for (long c = 99; c <= 101; ++c)
            g.heights[size_t(r * 201 + c)] = 300;
    Scenario s = twoLegs();
    s.hills.clear();
    s.groundElevation = 0;
    const Position camera = {-500, 0, 100}, aircraft = {500, 0, 100}, beside = {-200, 300, 100};
    EXPECT_FALSE(sightLineUnderGround(ScenarioWorld(s), camera, aircraft)) << "no terrain: flat ground";
    s.terrain = std::make_shared<const TerrainGrid>(g);
    ScenarioWorld world(s);
    EXPECT_TRUE(sightLineUnderGround(world, camera, aircraft));
    EXPECT_FALSE(sightLineUnderGround(world, camera, beside)) << "on the same side of the ridge";
    EXPECT_TRUE(sightLineUnderGround(world, camera, {500, 0, -1})) << "an aircraft under the ground";
}

// On flat ground only the line's ends are looked at: each of them under the
// ground hides the aircraft, one on it or within the margin does not.
TEST(WorldModel, OnFlatGroundEitherEndUnderItHidesTheAircraft)
{
    Scenario s = twoLegs();
    s.hills.clear();
    s.groundElevation = 0;
    const ScenarioWorld world(s);
    const struct {
        Position camera, aircraft;
        bool hidden;
        const char* why;
    } cases[] = {
        {{-500, 0, 100}, {500, 0, 100}, false, "both above"},
        {{-500, 0, 100}, {500, 0, -1}, true, "the aircraft under the ground"},
        {{-500, 0, -1}, {500, 0, 100}, true, "the camera under the ground"},
        {{-500, 0, 100}, {500, 0, -0.4}, false, "the aircraft within the margin"},
        {{-500, 0, -0.4}, {500, 0, 100}, false, "the camera within the margin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sightLineUnderGround(world, c.camera, c.aircraft), c.hidden) << c.why;
}

// Ten thousand hills of many sizes, two of them wide, on a ground of
// -0: the ground through the hills' grid is that of every hill, to the last
// bit, anywhere, on the hills' rims, beyond them all and at points that are
// not finite; and a lookup looks at a few dozen hills, not all of them.
TEST(WorldModel, TheHillsGridGivesTheGroundOfEveryHillToTheBitLookingAtAFew)
{
    std::mt19937 random(11);
    Scenario s = twoLegs();
    s.groundElevation = -0.0;
    s.hills.clear();
    std::uniform_real_distribution<double> place(-15000, 15000), radius(50, 400), height(-60, 60);
    for (int i = 0; i < 10000; ++i)
        s.hills.push_back({place(random), place(random), radius(random), height(random)});
    s.hills.insert(s.hills.begin() + 7000, Hill{0, 0, 25000, 3});
    s.hills.push_back({5000, -5000, 12000, -7});
    const ScenarioWorld world(s);
    std::vector<std::pair<double, double>> points = {{20999, 20999}, {-1e6, 3}, {NAN, 0}, {0, INFINITY}};
    std::uniform_real_distribution<double> anywhere(-21000, 21000), turn(0, 2 * kPi);
    for (int i = 0; i < 500; ++i)
        points.emplace_back(anywhere(random), anywhere(random));
    for (int i = 0; i < 500; ++i) {
        const Hill& h = s.hills[size_t(random() % s.hills.size())];
        const double a = turn(random), r = h.radius * (i % 2 == 0 ? 1 - 1e-15 : 1 + 1e-15);
        points.emplace_back(h.h0 + r * std::cos(a), h.h1 + r * std::sin(a));
    }
    for (const auto& [h0, h1] : points) {
        const double every = groundOf(s, nullptr, h0, h1), near = world.groundAt(h0, h1);
        EXPECT_EQ(std::memcmp(&every, &near, sizeof every), 0) << h0 << ", " << h1 << ": " << every << " " << near;
    }
    EXPECT_EQ(std::signbit(world.groundAt(20999, 20999)), std::signbit(groundOf(s, nullptr, 20999, 20999)));
    EXPECT_LT(world.hillGrid().looked(), (points.size() - 2) * 40) << world.hillGrid().looked();
}

TEST(PageTerrain, EveryKthPostWithinTheCopysPostsAlongEachAxis)
{
    struct Case {
        long columns, rows;
        long step, copyColumns, copyRows;
    };
    // The step is the smallest that leaves at most 256 posts on both axes, where an axis keeps
    // (posts - 1) / step + 1, rounded down. For 3334 posts, step 13 would keep 257 and step 14
    // keeps 239. Both axes share the step, so 10 rows shrink to 5 because of the 257 columns
    // beside them.
    const Case cases[] = {
        {3, 3, 1, 3, 3},            // small grids go whole
        {256, 2, 1, 256, 2},
        {257, 10, 2, 129, 5},       // one post too many halves it
        {600, 300, 3, 200, 100},
        {3334, 3334, 14, 239, 239},  // 100 km at 30 m
    };
    for (const Case& c : cases) {
        TerrainGrid g;
        g.originH0 = -50, g.originH1 = 70, g.spacing = 30, g.columns = c.columns, g.rows = c.rows;
        g.heights.resize(size_t(c.columns * c.rows));
        for (size_t i = 0; i < g.heights.size(); ++i)
            g.heights[i] = float(i % 1000);
        const TerrainGrid copy = pageTerrain(g);
        EXPECT_EQ(copy.columns, c.copyColumns) << c.columns;
        EXPECT_EQ(copy.rows, c.copyRows) << c.rows;
        EXPECT_EQ(copy.spacing, 30.0 * double(c.step));
        EXPECT_EQ(copy.originH0, -50);
        EXPECT_EQ(copy.originH1, 70);
        const long r = copy.rows - 1, col = copy.columns - 1;  // the copy's last post is the grid's
        // What the step leaves over at the end is dropped: of 257 by 10 posts the copy's last is
        // row 8, column 256, not row 9. Its index is 8 * 257 + 256 = 2312, so its height is 312.
        EXPECT_EQ(copy.heights.back(), g.heights[size_t(r * c.step * c.columns + col * c.step)]);
    }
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
    // The interval is half open: the start, 5, belongs to the other camera and the end, 8, no
    // longer does. Both ends are asked just before and exactly on the moment.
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
    // The whole text has to be taken, so a number with a unit or a decimal comma is refused
    // instead of read up to the first odd character. 1e999 is well formed but too large for a
    // double.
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

// Expected values from Python's datetime, which counts the same calendar.
TEST(ClockTime, OnlyRealUtcDaysAndTimesReadAndEachReadsBackAsWritten)
{
    struct Case {
        const char* text;
        bool isTime;
        int64_t milliseconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2000-03-01T00:00:00Z", true, 951868800000},
        {"2024-02-29T12:00:00.5Z", true, 1709208000500},
        {"1969-12-31T23:59:59.999Z", true, -1},
        {"1900-03-01T00:00:00Z", true, -2203891200000},
        {"2100-02-28T23:59:59.25Z", true, 4107542399250},
        {"2023-02-29T00:00:00Z", false, 0},   // not a leap year
        {"2100-02-29T00:00:00Z", false, 0},   // nor is a century's, but every fourth's
        {"2024-04-31T00:00:00Z", false, 0},
        {"2024-13-01T00:00:00Z", false, 0},
        {"2024-05-01T24:00:00Z", false, 0},
        {"2024-05-01T10:60:00Z", false, 0},
        {"2016-12-31T23:59:60Z", false, 0},   // a leap second: no logger's clock counts one
        {"2024-05-01T10:20:30", false, 0},    // a local time
        {"2024-05-01T10:20:30+02:00", false, 0},
        {"2024-05-01T10:20:30.1234Z", false, 0},
        {"2024-05-01T10:20:30.Z", false, 0},
        {"2024-05-01 10:20:30Z", false, 0},
        {"2024-5-01T10:20:30Z", false, 0},
        {"2024-05-01t10:20:30z", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int64_t milliseconds = 12345;
        EXPECT_EQ(readClockTime(c.text, &milliseconds), c.isTime) << c.text;
        if (c.isTime) {
            EXPECT_EQ(milliseconds, c.milliseconds) << c.text;
            EXPECT_EQ(clockTimeText(milliseconds, 0.0), c.text);
        }
    }
}

TEST(ClockTime, AFramesTimeIsAddedToTheNearestMillisecondAcrossDays)
{
    int64_t zero = 0;
    ASSERT_TRUE(readClockTime("2024-12-31T23:59:00Z", &zero));
    EXPECT_EQ(clockTimeText(zero, 149.96666666), "2025-01-01T00:01:29.967Z");
    EXPECT_EQ(clockTimeText(zero, 60.0), "2025-01-01T00:00:00Z");
    EXPECT_EQ(clockTimeText(zero, 0.1), "2024-12-31T23:59:00.1Z");
    EXPECT_EQ(clockTimeText(zero, -86400.0 * 366), "2023-12-31T23:59:00Z") << "back over a leap year";
    EXPECT_EQ(clockTimeText(0, -0.0004), "1970-01-01T00:00:00Z");
    EXPECT_EQ(clockTimeText(0, -0.0006), "1969-12-31T23:59:59.999Z");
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
    // A backslash before a hash is dropped and makes the hash plain text; before another
    // character, as in \x, it stays.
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
    // The cut comes at the first hash after a blank, so the escaped one behind it is not reached,
    // and the blank before the cut is kept.
    EXPECT_EQ(withoutComment("title Site #2 \\# x # note"), "title Site ");
    EXPECT_EQ(unescapeHash("No \\#1, x#y"), "No #1, x#y");
}

TEST(ScenarioFields, AnEchoedTokenIsShortAndCannotDriveATerminal)
{
    EXPECT_EQ(echoed("3OO"), "\"3OO\"");
    EXPECT_EQ(echoed("\x1b[31mred\x07"), "\"\\x1B[31mred\\x07\"");
    EXPECT_EQ(echoed("Z\xC3\xBCrich"), "\"Z\xC3\xBCrich\"") << "UTF-8 text stays as it is";
    // The literal is split because a hex escape takes in the hex digits that follow: unsplit, the
    // 2 would join \x9B. The two bytes are well-formed UTF-8 for U+009B, so checking the encoding
    // is not enough.
    EXPECT_EQ(echoed("\xC2\x9B" "2J"), "\"\\xC2\\x9B2J\"") << "a C1 control is no text";
    EXPECT_EQ(echoed("\xFF\xC3"), "\"\\xFF\\xC3\"") << "broken UTF-8 is no text";
    const std::string big(1 << 20, '9');
    const std::string e = echoed(big);
    EXPECT_EQ(e, "\"" + std::string(80, '9') + "...\" (1048576 bytes in all)");
}

TEST(NumberText, FixedDecimalsAreToCharsExactly)
{
    std::mt19937_64 random(12345);
    // Edge cases by hand: signed zeros, small values that round to zero, exact ties such as
    // 0.03125 at four decimals, the smallest subnormal, and infinities and NaN.
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, 0.03125, 0.00005, -0.00004, 1e-300,
                                  4.9e-324, 999999999999999.9, -999999999999999.9, 1e15, 1e16, 1e300,
                                  INFINITY, -INFINITY, NAN, 7512.000049999999, 0.00015, 12.34565};
    for (int i = 0; i < 50000; ++i) {
        // Raw bits can reach the whole range of exponents, infinities and NaNs included; memcpy
        // turns them into a double without breaking the aliasing rules.
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        // Values of the size a flight has, and ties of every kind.
        values.push_back(std::ldexp(double(random() % (uint64_t(1) << 40)), -int(random() % 40)) *
                         (random() % 2 ? 1 : -1));
        // These lie close to halfway between two four-decimal numbers, such as 1.23455, but mostly
        // not exactly, so the stored binary value decides which way to round.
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
        // Leaves after 10^18 has been pushed and before power is multiplied again, since 10^19
        // would overflow: 10^17 is not above the limit, 10^18 is.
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
    // Binary mode, as text mode on Windows would turn \n into \r\n and spoil the line ends under
    // test.
    FILE* out = std::fopen(file, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    std::vector<std::string> lines;
    {
        // The block ends the reader's life before the file is removed, since Windows refuses to
        // delete a file that is still held open.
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
    // Two returns in a row enclose an empty line, but an end of line at the end of the file opens
    // no further one.
    EXPECT_EQ(linesOf("a\rb\r\rc\r"), (Lines{"a", "b", "", "c"}));
    EXPECT_EQ(linesOf("\xEF\xBB\xBFtitle x\n"), (Lines{"title x"}));
    EXPECT_EQ(linesOf(""), Lines{});
    EXPECT_EQ(linesOf("\xEF\xBB\xBF"), Lines{});
    // Across the reader's pieces of 1 MB, with a CRLF split between two.
    std::string big(1 << 20, 'x');
    // The return is the last byte of the first piece and the newline the first of the second. A
    // reader that forgot the return between pieces would find an empty line there and give four
    // lines.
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
    // x runs from 0 to 9.99, and the spike at 4.37 is neither first nor last in its column, so
    // keeping just the ends would lose it.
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
    // Strictly rising x also shows that a point kept for two reasons, such as first and highest,
    // is not put in twice.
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

AimSummary summarizeAim(const std::vector<FrameRecord>& frames, double tolerance = 1e-3)
{
    AimSummary s;
    for (const FrameRecord& f : frames)
        addToAimSummary(&s, f, judgeFrame(f, tolerance));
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
    // Pitch counts downwards and heading is the angle from h0 towards h1: atan2(100, 100) is pi/4
    // and atan2(100, 0) is pi/2. The margin of 1e-7 covers rounding the angles to float.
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
    // atan2(-1e-5, -100) is close to -pi while the frame says pi, so the plain difference is
    // almost 2 pi; it has to be wrapped to the short way round before it is judged.
    EXPECT_LT(std::fabs(aimError(f).heading), 1e-6);
}

TEST(AimCheck, LeavesOutFarLiftedAndDirectionlessFramesButNeverANaN)
{
    std::vector<FrameRecord> frames = {nearFrame({0, 0, 10}, {100, 0, 10}, 0, 0)};
    // The far and the lifted frame carry angles well off the true direction, so counting either
    // would show in the largest error.
    FrameRecord far = nearFrame({0, 0, 7500}, {5000, 0, 10}, 1.57f, 1.0f);
    far.placement = Placement::far;
    FrameRecord lifted = nearFrame({0, 0, 300}, {100, 0, 10}, 0, 0);
    lifted.lifted = true;
    // Straight above the camera there is no horizontal offset, so no heading to compare with.
    FrameRecord above = nearFrame({5, 5, 10}, {5, 5, 500}, 0, 0);
    frames.insert(frames.end(), {far, lifted, above});

    AimSummary s = summarizeAim(frames);
    EXPECT_EQ(s.checked, 1u);
    EXPECT_EQ(s.lifted, 1u);
    EXPECT_EQ(s.noDirection, 1u);
    EXPECT_LT(s.largest, 1e-9);

    frames.push_back(nearFrame({0, 0, 10}, {100, 0, 10}, NAN, 0));
    s = summarizeAim(frames);
    // A comparison with NaN is false, so a plain running maximum would pass over it; the summary
    // has to turn it into infinity.
    EXPECT_TRUE(std::isinf(s.largest)) << "a NaN pitch is the largest error of all";
}

// One judgement of a frame, which the summary's count, and so the aim
// check, follows: within up to the tolerance itself, outside beyond it or
// with a NaN angle, even against an infinite tolerance; a frame not
// checked is never outside; and only a placed frame can be not finite.
TEST(FrameJudgement, JudgesTheAimAndTheValuesOnceForEveryOutput)
{
    const FrameRecord aimed = nearFrame({0, 0, 10}, {100, 0, 10}, 0, 0);
    struct Case {
        const char* name;
        float pitch, heading;
        Placement placement;
        bool lifted;
        double cameraAlt, tolerance;
        bool outside, notFinite;
    } cases[] = {
        {"on target", 0, 0, Placement::near, false, 10, 1e-3, false, false},
        {"pitch at the tolerance", 1e-3f, 0, Placement::near, false, 10, 1e-3f, false, false},
        {"heading just beyond", 0, 1.1e-3f, Placement::near, false, 10, 1e-3, true, false},
        {"pitch well beyond, negative", -0.5f, 0, Placement::near, false, 10, 1e-3, true, false},
        {"a NaN heading", 0, NAN, Placement::near, false, 10, 1e-3, true, true},
        {"a NaN pitch against an infinite tolerance", NAN, 0, Placement::near, false, 10, INFINITY, true, true},
        {"far, looking anywhere", 1.57f, 3, Placement::far, false, 10, 1e-3, false, false},
        {"lifted, looking anywhere", 0.5f, 0.5f, Placement::near, true, 10, 1e-3, false, false},
        {"an infinite camera altitude", 0, 0, Placement::near, false, INFINITY, 1e-3, true, true},
        {"not placed, with a NaN angle", NAN, 0, Placement::none, false, 10, 1e-3, false, false},
    };
    for (const Case& c : cases) {
        FrameRecord f = aimed;
        f.pitch = c.pitch;
        f.heading = c.heading;
        f.placement = c.placement;
        f.lifted = c.lifted;
        f.camera.alt = c.cameraAlt;
        const FrameJudgement j = judgeFrame(f, c.tolerance);
        EXPECT_EQ(j.aimOutside, c.outside) << c.name;
        EXPECT_EQ(j.aimOutside, aimOutside(aimError(f), c.tolerance)) << c.name;
        EXPECT_EQ(j.notFinite, c.notFinite) << c.name;
        EXPECT_EQ(j.fails(), c.outside || c.notFinite) << c.name;
        EXPECT_EQ(summarizeAim({f}, c.tolerance).outside, c.outside ? 1u : 0u) << c.name;
    }
}

}  // namespace
