// The picture on its own, fed frames directly: what it holds stays bounded
// and it allocates nothing per frame, however long the flight; extreme times
// and NaN positions from a plug-in neither stall it nor spoil the file; the
// streaming thinners keep what a drawing needs.
#include "tools/host-emulator/report/svg_picture.h"
#include "tools/host-emulator/report/picture_layout.h"
#include "tools/host-emulator/report/svg_writer.h"
#include "tools/host-emulator/report/thinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Every heap block of the program, counted: live bytes, their peak, and the
// number of allocations.
size_t liveBytes = 0, peakBytes = 0, allocations = 0;
}  // namespace

// Replaces the program's allocator, so blocks taken inside the standard library count too. The
// size is kept in 16 bytes before the block, where operator delete finds it; 16 rather than the
// size of a size_t keeps the alignment that malloc gives.
void* operator new(size_t size)
{
    void* block = std::malloc(size + 16);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    liveBytes += size;
    peakBytes = std::max(peakBytes, liveBytes);
    // This count never goes down, so a difference between two readings also shows blocks that were
    // freed in between.
    ++allocations;
    return static_cast<char*>(block) + 16;
}

void operator delete(void* p) noexcept
{
    if (p == nullptr)
        return;
    // The pointer malloc gave lies 16 bytes before the one handed out, and that is the one free
    // must get.
    char* block = static_cast<char*>(p) - 16;
    liveBytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

// The size passed in is not needed, since the one stored before the block is used.
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

namespace {

// The path stands still at the origin because the frames come from circuitFrame and not from it;
// it does no more than span the flight.
Scenario twoSites(double start, double end, double rate)
{
    Scenario s;
    s.file = "test.scn";
    s.title = "test";
    s.sites = {{"North Field", {0, 0, 10}}, {"South Field", {0, -3000, 10}}};
    s.hills = {{500, 500, 300, 80}};
    s.frameRate = rate;
    s.start = start;
    s.end = end;
    s.path = {{start, {0, 0, 0}}, {end, {0, 0, 0}}};
    // Eight keys at even steps from the start, the last at seven eighths of the flight. In a day's
    // flight they come every three hours.
    for (int k = 0; k < 8; ++k)
        s.keys.push_back({start + (end - start) * k / 8.0, 77, 1, "KP6"});
    return s;
}

// A circuit of 240 s around the two sites: near, far, and a change of
// nearest site twice a lap.
FrameRecord circuitFrame(const Scenario& s, size_t i)
{
    FrameRecord f = {};
    f.index = i;
    // The time is worked out from the index rather than added up, so rounding errors do not grow
    // over millions of frames.
    f.t = s.start + double(i) / s.frameRate;
    const double a = std::fmod(f.t - s.start, 240.0) / 240.0 * 2 * kPi;
    // A circle of radius 2500 about the point midway between the sites, so h1 runs from -4000 to
    // 1000 and crosses the line between them at -1500 twice a lap.
    f.aircraft = {2500 * std::cos(a), -1500 + 2500 * std::sin(a), 300 + 50 * std::sin(3 * a)};
    f.site = f.aircraft.h1 > -1500 ? 0 : 1;
    const Position& site = s.sites[f.site].position;
    // Far is judged by a square and not a circle: 2100 or more along either axis is enough. A
    // quarter of the way round, the aircraft is at (0, 1000), near the first site; at the start of
    // a lap it is at h0 = 2500 and far.
    const bool far = std::fabs(f.aircraft.h0 - site.h0) >= 2100 || std::fabs(f.aircraft.h1 - site.h1) >= 2100;
    f.placement = far ? Placement::far : Placement::near;
    const double zoom = 0.3;
    // A far camera stands 7500 above the site. A near one stands three tenths of the way from the
    // site to the aircraft, so for an aircraft at (0, 1000) it is at (0, 300), at altitude 40.
    f.camera = far ? Position{site.h0, site.h1, site.alt + 7500}
                   : Position{site.h0 + zoom * (f.aircraft.h0 - site.h0), site.h1 + zoom * (f.aircraft.h1 - site.h1), 40};
    const double dx = f.aircraft.h0 - f.camera.h0, dy = f.aircraft.h1 - f.camera.h1;
    f.heading = float(std::atan2(dy, dx));
    // A positive pitch looks down, so 1.57 is very nearly straight down. For that aircraft, at
    // altitude 250 and 700 away, it is the arctangent of -0.3: the camera looks up.
    f.pitch = far ? 1.57f : float(std::atan((f.camera.alt - f.aircraft.alt) / std::hypot(dx, dy)));
    f.groundUnderCamera = 10;
    // The first three seconds of each hundred count as lifted, so long flights hold many short
    // stretches of it.
    f.lifted = std::fmod(f.t, 100.0) < 3;
    f.activeTag = 0x6F72766E;
    return f;
}

FlightLog logFor(const Scenario& s, std::vector<std::string>* store)
{
    // The log keeps a pointer to the caller's texts, so they must outlive it. Status text 0 of
    // each key is the single text put in here.
    FlightLog log;
    log.viewName = "Orvane View";
    log.textStore = store;
    store->push_back("zoom : 0.10 - pos : do");
    // All keys are recorded in advance, so that delivering them in flight allocates nothing. Their
    // frame is filled in by fly.
    for (size_t k = 0; k < s.keys.size(); ++k) {
        KeyRecord r;
        r.key = s.keys[k];
        r.frame = 0;
        r.result = 1;
        r.activeTag = 0x6F72766E;
        r.statusText = 0;
        log.keys.push_back(r);
    }
    return log;
}

// Feeds `frames` frames, judged, delivering each key at its time; `change`
// may alter each frame. Ends the picture with the verdict of what the frames
// gathered, as the emulator does, and returns its text.
template <typename Change>
std::string fly(const Scenario& s, size_t frames, Change change, size_t* allocationsInFlight = nullptr,
                size_t* peakInFlight = nullptr)
{
    std::vector<std::string> store;
    FlightLog log = logFor(s, &store);
    // The circuit repeats every 240 s: with a whole number of frames a lap,
    // one lap's frames are worked out once and the later laps copy them,
    // each frame with its own index, time and lift (a day's flight would
    // otherwise spend a third of its time in the circuit's sines).
    const double perLap = 240 * s.frameRate;
    const size_t lapFrames = perLap == std::floor(perLap) ? std::min(frames, size_t(perLap)) : frames;
    std::vector<FrameRecord> lap;
    lap.reserve(lapFrames);
    for (size_t i = 0; i < lapFrames; ++i)
        lap.push_back(circuitFrame(s, i));
    const size_t liveBefore = liveBytes;
    peakBytes = liveBytes;
    PictureOutput picture(s, 1e-3);
    AimSummary aim;
    NonFiniteSummary nonFinite;
    const size_t before = allocations;
    size_t nextKey = 0;
    for (size_t i = 0; i < frames; ++i) {
        FrameRecord f = lap[i % lapFrames];
        f.index = i;
        f.t = s.start + double(i) / s.frameRate;
        f.lifted = std::fmod(f.t, 100.0) < 3;
        f.firstKey = nextKey;
        while (nextKey < s.keys.size() && s.keys[nextKey].t <= f.t)
            log.keys[nextKey++].frame = i;
        f.keyCount = nextKey - f.firstKey;
        change(&f);
        const FrameJudgement judgement = judgeFrame(f, 1e-3);
        addToAimSummary(&aim, f, judgement);
        addToNonFiniteSummary(&nonFinite, f, judgement);
        picture.frame(f, judgement, log);
    }
    if (allocationsInFlight != nullptr)
        *allocationsInFlight = allocations - before;
    picture.end(log, verdictOf(s, {log, aim, nonFinite, 1e-3}));
    std::string svg = picture.text();
    if (peakInFlight != nullptr)
        *peakInFlight = peakBytes - liveBefore;
    return svg;
}

void noChange(FrameRecord*) {}

TEST(Picture, ADayAtSixtyFramesASecondStaysSmallAndAllocatesNothingPerFrame)
{
    const double hours = 24;
    const Scenario s = twoSites(0, hours * 3600, 60);
    // 5,184,000 frames. Even one allocation in each would be plain in the count.
    const size_t frames = size_t(hours * 3600 * 60);
    size_t allocated = 0, peak = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::string svg = fly(s, frames, noChange, &allocated, &peak);
    // The time is printed and not tested, as it depends on the machine.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("picture of %zu frames: %.2f s, %zu bytes of SVG, %zu allocations while flying, peak %zu bytes held\n",
                frames, seconds, svg.size(), allocated, peak);
    EXPECT_EQ(allocated, 0u) << "room is reserved before the first frame";
    EXPECT_LT(peak, 8u * 1024 * 1024);
    EXPECT_LT(svg.size(), 2u * 1024 * 1024);
    EXPECT_NE(svg.find("South Field"), std::string::npos);
}

TEST(Picture, HugeTimesAndNonFiniteValuesFinishAndStayWellFormed)
{
    // Near 1e17 neighbouring doubles are 16 apart, so a flight of 32 seconds has three different
    // times in all and long runs of frames share one. A loop that steps by less than 16 would
    // never move on.
    struct Case {
        const char* name;
        double start, end;
        void (*change)(FrameRecord*);
    } cases[] = {
        {"times from 1e17 to 1e17 + 32", 1e17, 1e17 + 32, noChange},
        {"three frames at 1e15", 1e15, 1e15 + 0.1, noChange},
        {"a NaN camera and angles", 0, 60,
         [](FrameRecord* f) {
             // The divisors 7, 11 and 13 have no common factor, so the 1800 frames hold each fault
             // alone and in each combination; all three meet at frames 0 and 1001.
             if (f->index % 7 == 0)
                 f->camera.h0 = NAN;
             if (f->index % 11 == 0)
                 f->pitch = NAN;
             if (f->index % 13 == 0)
                 f->camera.alt = INFINITY;
         }},
        {"an aircraft at 1e15", 0, 60, [](FrameRecord* f) { f->aircraft.h0 = 1e15 + double(f->index); }},
    };
    for (const Case& c : cases) {
        const Scenario s = twoSites(c.start, c.end, 30);
        const size_t frames = size_t(std::ceil((c.end - c.start) * 30));
        // At least one frame is flown, even where rounding leaves the flight no length.
        const std::string svg = fly(s, std::max<size_t>(frames, 1), c.change);
        // No number in the file is NaN or infinite.
        for (const char* bad : {"nan", "\"inf", "\"-inf", "inf\"", "inf,", ",inf", "inf "})
            EXPECT_EQ(svg.find(bad), std::string::npos) << c.name << ": " << bad;
        // The closing tag shows that the picture was written to its end.
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << c.name;
    }
}

TEST(Thinning, APlaneTrackStaysWithinItsRoomAndKeepsItsBreaks)
{
    PlaneTrack track(1000, 100);
    // Two million points go round the circle about 318 times, so most of them must be thinned
    // away.
    for (int i = 0; i < 2000000; ++i) {
        const double a = i * 0.001;
        track.add(1000 * std::cos(a), 1000 * std::sin(a), i % 500000 == 0);
        if (i % 333333 == 0)
            track.add(NAN, 0, false);  // left out, and the line breaks
    }
    const std::vector<LinePoint>& points = track.points();
    // The room of 1000 may be passed by one point. The lower bound keeps a track from passing by
    // throwing nearly everything away.
    EXPECT_LE(points.size(), 1001u);
    EXPECT_GT(points.size(), 200u);
    size_t pieces = 0;
    for (const LinePoint& p : points) {
        pieces += p.starts;
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    // The NaN is added seven times, but the one after point 999,999 falls together with the break
    // asked for at 1,000,000. The one after point 0 leaves that point as a piece of its own, which
    // must survive the thinning.
    EXPECT_EQ(pieces, 4u + 6u);  // four breaks asked for (one at the start), six NaN
    EXPECT_TRUE(points.front().starts);
}

TEST(Thinning, ATimeLineKeepsSpikesAndBreaksWithinTwelvePointsAColumn)
{
    // Fifty columns over 100 seconds are 2 seconds wide and get 20,000 points each.
    TimeLine line(0, 100, 50);
    for (int i = 0; i < 1000000; ++i) {
        const double t = i * 1e-4;
        // The spike is a single point among a million, at t = 43.7123. Averaging a column, or
        // keeping every so many points, would lose it.
        line.add(t, i == 437123 ? 90.0 : 1.0, i == 600000);
        if (i == 700000)
            line.add(t, NAN, false);
    }
    const std::vector<LinePoint>& points = line.points();
    EXPECT_LE(points.size(), 50u * 12);
    bool spike = false;
    size_t pieces = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        spike = spike || points[i].y == 90.0;
        pieces += points[i].starts;
        // Equal times are allowed, since a column may keep several points of one moment.
        if (i > 0) {
            EXPECT_LE(points[i - 1].x, points[i].x) << "in time order";
        }
    }
    EXPECT_TRUE(spike);
    // The first point starts a piece without being asked to; the others come from the break at
    // 600,000 and the NaN after 700,000.
    EXPECT_EQ(pieces, 3u);
}

// A live flight's time line, whose end is not known: grown from a short
// first span, it keeps exactly what a time line over its final span keeps,
// spikes, breaks and gaps alike.
TEST(Thinning, AGrowingTimeLineKeepsWhatOneOverItsFinalSpanKeeps)
{
    // The span goes from 1.5 to 3, 6 and 12. With 40 columns the width grows from 0.0375 to 0.3,
    // so eight of the first columns fall exactly into one final column; another first span might
    // not line up so.
    TimeLine grown(0, 1.5, 40, true);  // doubles to 12 by the last point
    TimeLine fixed(0, 12, 40);
    for (int i = 0; i < 11000; ++i) {
        const double t = i * 1e-3;
        // Tall spikes every 997 points stand on a slow wave with a small saw-tooth, so the lowest
        // and highest points of a column seldom lie at its ends.
        const double value = i % 997 == 0 ? 50.0 + i % 7 : std::sin(i * 0.01) + (i % 13) * 0.01;
        // The nine breaks from 5001 to 5009 lie within one final column, from 4.8 to 5.1. One of
        // the NaN gaps below, after point 5007, falls among them.
        const bool breaks = i % 1234 == 0 || (i > 5000 && i < 5010);  // a column of many breaks too
        for (TimeLine* line : {&grown, &fixed}) {
            line->add(t, value, breaks);
            if (i % 2500 == 7)
                line->add(t, NAN, false);
        }
    }
    const std::vector<LinePoint>& a = grown.points();
    const std::vector<LinePoint>& b = fixed.points();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Compared exactly: both lines must keep the very same points, not merely similar ones.
        EXPECT_EQ(a[i].x, b[i].x) << i;
        EXPECT_EQ(a[i].y, b[i].y) << i;
        EXPECT_EQ(a[i].starts, b[i].starts) << i;
    }
    // More than four points a column, so the two do not agree merely by keeping next to nothing.
    EXPECT_GT(a.size(), 40u * 4);
}

TEST(Layout, TextsAreCutWithAnEllipsisAndWrappedAtBlanks)
{
    const std::string name(207, 'W');
    const std::string cut = cutToWidth(name, 12, 150);
    EXPECT_LE(textWidth(cut, 12), 150.0);
    // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes.
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
    EXPECT_EQ(cutToWidth("Kestrel Field", 12, 150), "Kestrel Field");
    // Characters are counted and not bytes: an arrow, a blank, two curly quotes and an x are five
    // characters in eleven bytes.
    EXPECT_EQ(glyphCount("\u2192 \u201cx\u201d"), 5u);
    const std::vector<std::string> lines = wrapToWidth("one two three four five six seven", 10, 100);
    ASSERT_GT(lines.size(), 1u);
    // Joining the lines with single blanks must give back the text, so no word is lost, split or
    // moved.
    std::string joined;
    for (const std::string& l : lines) {
        EXPECT_LE(textWidth(l, 10), 100.0) << l;
        joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, "one two three four five six seven");
}

TEST(Layout, TextsInTheFileAreWellFormedUtf8WhateverTheirBytes)
{
    // Each byte outside a well-formed sequence becomes one replacement character, so an encoded
    // surrogate gives three. The escape character is replaced as well: it is good UTF-8, but XML
    // 1.0 does not allow it.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Kestrel Field", "Kestrel Field"},
        {"A & B <C> \"D\" 'E'", "A &amp; B &lt;C&gt; &quot;D&quot; &apos;E&apos;"},
        {"Caf\xE9 du Lac", "Caf\uFFFD du Lac"},                   // Latin-1
        {"Caf\u00E9 \u2192 Z\u00FCrich", "Caf\u00E9 \u2192 Z\u00FCrich"},  // UTF-8 kept
        {"\x1B[31mred", "\uFFFD[31mred"},                      // a terminal escape
        {"cut \xE2\x86", "cut \uFFFD\uFFFD"},                  // a sequence cut short
        {"\xC0\xAF", "\uFFFD\uFFFD"},                          // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},                // a surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeXml(c.in), c.out) << c.in;
}

TEST(Layout, ARoomRefusesBoxesOverATrackOrAnotherBox)
{
    Room room({0, 0, 200, 100});
    // The track crosses the whole region at height 50. The box below it is given by two corners,
    // so it reaches from (10, 10) to (40, 20).
    room.takeLine(0, 50, 200, 50);
    room.take({10, 10, 40, 20});
    EXPECT_FALSE(room.isFree({100, 45, 120, 55}));
    // The same box as before, now with tracks left out of account: the line through it no longer
    // counts.
    EXPECT_TRUE(room.isFree({100, 45, 120, 55}, false));
    // It shares the corner from (30, 15) to (40, 20) with the box already taken.
    EXPECT_FALSE(room.isFree({30, 15, 50, 25}));
    EXPECT_TRUE(room.isFree({100, 60, 120, 70}));
    EXPECT_FALSE(room.isFree({190, 60, 210, 70})) << "outside the region";
    room.takeLine(NAN, 0, 100, 100);  // ignored, and no hang
    room.takeLine(-1e9, 0, 1e9, 0);  // clipped to the region, not stepped along
    // The long line was not dropped for its length: its part inside the region is taken, along the
    // top edge that this box touches.
    EXPECT_FALSE(room.isFree({100, 0, 120, 4}));
}

}  // namespace
