// The replay page's data, as the emulator writes it: which frames it keeps,
// that its memory stays bounded however long and however restless the
// flight, and that the page is the page's text around the flight's data.
#include "tools/host-emulator/report/replay_page.h"
#include "tools/host-emulator/report/replay_page_sources.h"

#include "host/host_interface.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A straight flight past one site, from h0 -1000 to 1000 in `seconds`. fly() is told its number of
// frames separately, so callers keep that equal to rate * seconds.
Scenario oneField(double rate, double seconds)
{
    Scenario s;
    s.file = "test.scn";
    s.title = "test";
    s.sites = {{"Field", {0, 0, 10}}};
    s.path = {{0, {-1000, 0, 100}}, {seconds, {1000, 0, 100}}};
    s.frameRate = rate;
    s.end = seconds;
    return s;
}

Position alongH0(size_t i)
{
    return {-1000 + double(i), 0, 100};
}

// Flies `frames` frames, judged, past the output, and ends it with the
// verdict of what they gathered; `farAt(i)` says which are far, and
// `aircraftAt(i)` where the aircraft is.
template <typename Far>
std::string fly(const Scenario& scenario, size_t frames, const std::vector<size_t>& keyFrames, Far farAt,
                Position (*aircraftAt)(size_t) = alongH0)
{
    static std::vector<std::string> store = {"Field"};
    FlightLog log;
    log.frameCount = frames;
    log.textStore = &store;
    for (size_t k : keyFrames) {
        KeyRecord key;
        key.key = {double(k) / scenario.frameRate, 77, 1, "KP6"};
        key.frame = k;
        key.result = 1;
        key.activeTag = kCameraSignature;
        log.keys.push_back(key);
    }
    FILE* file = std::tmpfile();
    ReplayPageOutput page(scenario, 1e-3, file);
    page.begin(log);
    AimSummary aim;
    NonFiniteSummary nonFinite;
    size_t nextKey = 0;
    for (size_t i = 0; i < frames; ++i) {
        FrameRecord f = {};
        f.index = i;
        f.t = double(i) / scenario.frameRate;
        f.aircraft = aircraftAt(i);
        f.camera = {double(i) * 0.5, 0, 25};
        f.placement = farAt(i) ? Placement::far : Placement::near;
        f.activeTag = kCameraSignature;
        f.firstKey = nextKey;
        while (nextKey < keyFrames.size() && keyFrames[nextKey] == i)
            ++nextKey;
        f.keyCount = nextKey - f.firstKey;
        const FrameJudgement judgement = judgeFrame(f, 1e-3);
        addToAimSummary(&aim, f, judgement);
        addToNonFiniteSummary(&nonFinite, f, judgement);
        page.frame(f, judgement, log);
    }
    page.end(log, verdictOf(scenario, {log, aim, nonFinite, 1e-3}));
    std::string text;
    std::rewind(file);
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Reads the whole number after the first quoted `name` and its colon, or answers -1 with a test
// failure when there is none. The 3 skips the two quotes and the colon.
long long numberAfter(const std::string& text, const std::string& name)
{
    const size_t at = text.find("\"" + name + "\":");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + name.size() + 3);
}

// Gathers six bits a digit and gives off a byte whenever eight are there. For "TQ==", T is 19 and
// Q is 16: 19 << 6 | 16 is 1232, and 1232 >> 4 is the byte 77. The four bits left over are dropped
// at the padding. Bits pushed off the top of `bits` have already been given out.
std::vector<uint8_t> fromBase64(const std::string& text, size_t from, size_t to)
{
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = from; i < to && text[i] != '='; ++i) {
        bits = bits << 6 | uint32_t(std::strchr(digits, text[i]) - digits);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(uint8_t(bits >> count));
        }
    }
    return bytes;
}

// Expects a stream with zlib's own header, as inflateInit does. The loop runs until inflate
// answers something other than Z_OK: the end of the stream, or an error such as Z_BUF_ERROR for a
// truncated one, which the check after it reports.
std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> out;
    z_stream z = {};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    uint8_t buffer[1 << 16];
    int status;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (status == Z_OK);
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

// The frame numbers kept: the first packed column, 32-bit byte planes of
// zigzagged differences (viewer/payload.js reads them so).
std::vector<uint32_t> keptFrames(const std::string& text)
{
    // The decoding below rests on this layout, so a changed first column fails here.
    EXPECT_NE(text.find("\"layout\":[[\"frame\",\"u32\",\"delta\"]"), std::string::npos);
    const std::string start = "\"deflated\":\"";
    const size_t from = text.find(start) + start.size();
    const std::vector<uint8_t> bytes = inflated(fromBase64(text, from, text.find('"', from)));
    const size_t count = size_t(numberAfter(text, "count"));
    std::vector<uint32_t> frames(count);
    uint32_t value = 0;
    // The second condition keeps the reads inside the four planes when the data is short; the
    // frames then stay 0.
    for (size_t i = 0; i < count && 4 * count <= bytes.size(); ++i) {
        uint32_t z = 0;
        for (size_t b = 0; b < 4; ++b)
            z |= uint32_t(bytes[b * count + i]) << (8 * b);
        // Undoes the zigzag: an even z is z / 2 and an odd one is negative, so 4 gives 2, and 3
        // gives 1 ^ 0xFFFFFFFF, which is -2 in wrapping arithmetic.
        value += (z >> 1) ^ (0u - (z & 1));
        frames[i] = value;
    }
    return frames;
}

// A "fixed" column's values by its name, from the layout's order: every
// column before it is skipped, its 32-bit planes of zigzagged differences
// summed and scaled back from 1/4096ths.
std::vector<double> fixedColumn(const std::string& text, const std::string& name)
{
    const size_t count = size_t(numberAfter(text, "count"));
    const std::string start = "\"deflated\":\"";
    const size_t from = text.find(start) + start.size();
    const std::vector<uint8_t> bytes = inflated(fromBase64(text, from, text.find('"', from)));
    size_t offset = 0;
    for (size_t at = text.find("\"layout\":[") + 10; (at = text.find("[\"", at)) != std::string::npos; ++at) {
        const size_t nameEnd = text.find('"', at + 2);
        const std::string column = text.substr(at + 2, nameEnd - at - 2);
        const std::string type = text.substr(nameEnd + 3, text.find('"', nameEnd + 3) - nameEnd - 3);
        if (column == name) {
            EXPECT_EQ(type, "fixed") << name;
            break;
        }
        offset += count * (type == "u8" ? 1 : type == "u16" ? 2 : 4);
    }
    std::vector<double> values(count);
    uint32_t value = 0;
    for (size_t i = 0; i < count && offset + 4 * count <= bytes.size(); ++i) {
        uint32_t z = 0;
        for (size_t b = 0; b < 4; ++b)
            z |= uint32_t(bytes[offset + b * count + i]) << (8 * b);
        value += (z >> 1) ^ (0u - (z & 1));
        values[i] = double(int32_t(value)) / 4096.0;
    }
    return values;
}

Position climbingNorthEast(size_t i)
{
    return {1.8 * double(i), 2.4 * double(i), 200 + 0.5 * double(i)};
}

Position sinkingWest(size_t i)
{
    return {-0.25 * double(i), 0, 900 - 2 * double(i)};
}

}  // namespace

// The halves of the page, here in place of the folded viewer.
const char kReplayPageBefore[] = "<page>";
const size_t kReplayPageBeforeSize = sizeof kReplayPageBefore - 1;
const char kReplayPageAfter[] = "</page>";
const size_t kReplayPageAfterSize = sizeof kReplayPageAfter - 1;

TEST(ReplayPage, KeepsEveryFrameAtThirtyASecond)
{
    const std::string page = fly(oneField(30, 100), 3000, {}, [](size_t) { return false; });
    EXPECT_EQ(page.rfind("<page>{\"title\":\"test\"", 0), 0u);
    EXPECT_EQ(page.substr(page.size() - 9), "}}</page>");
    EXPECT_EQ(numberAfter(page, "kept"), 3000);
    const std::vector<uint32_t> frames = keptFrames(page);
    ASSERT_EQ(frames.size(), 3000u);
    for (uint32_t i = 0; i < 3000; ++i)
        ASSERT_EQ(frames[i], i);
}

TEST(ReplayPage, KeepsEveryFrameWithinASecondOfAChangeAndOneInTwoElsewhereAtSixty)
{
    // Far from frame 10000 to 19999; a key at 30000.
    const std::string page = fly(oneField(60, 1000), 60000, {30000},
                                 [](size_t i) { return i >= 10000 && i < 20000; });
    const std::vector<uint32_t> frames = keptFrames(page);
    std::vector<bool> kept(60000, false);
    for (uint32_t f : frames)
        kept[f] = true;
    // 60 frames are the second on either side; 10000 is the first far frame and 20000 the first
    // near one after it.
    for (size_t change : {10000u, 20000u, 30000u})
        for (size_t i = change - 60; i <= change + 60; ++i)
            EXPECT_TRUE(kept[i]) << "frame " << i << " near the change at " << change;
    for (size_t i = 40000; i < 40100; ++i)
        EXPECT_EQ(kept[i], i % 2 == 0) << "frame " << i;
    // Its number is odd, so keeping one in two would by itself have dropped it.
    EXPECT_TRUE(kept[59999]) << "the last frame";
    EXPECT_EQ(numberAfter(page, "every"), 2);
}

TEST(ReplayPage, StaysBoundedWhenEveryFrameIsAChange)
{
    // 24 hours at 60 a second, near and far in turn every frame.
    const size_t frames = 24 * 3600 * 60;
    // Each of the 5,184,000 frames after the first differs in placement from the one before, so
    // keeping the second around every change would keep them all; the count has to be held down by
    // compaction.
    const std::string page = fly(oneField(60, 24 * 3600), frames, {}, [](size_t i) { return i % 2 == 1; });
    const long long kept = numberAfter(page, "kept");
    EXPECT_LE(kept, 250000);
    EXPECT_GE(kept, 100000);
    EXPECT_GT(numberAfter(page, "compactions"), 0);
    EXPECT_LT(page.size(), size_t(20) << 20);
    const std::vector<uint32_t> kf = keptFrames(page);
    ASSERT_EQ(kf.size(), size_t(kept));
    for (size_t i = 1; i < kf.size(); ++i)
        ASSERT_LT(kf[i - 1], kf[i]) << "kept frames in order";
}

// The packed columns are one zlib stream, whose bytes inflate to every
// column's planes in turn and are the same on any number of threads: none,
// one frame, a few, and more frames than a plane's piece of deflate holds in
// one block.
TEST(ReplayPage, PacksColumnsIntoOneStreamWhateverTheThreads)
{
    const std::vector<PageColumn> columns = {
        {"frame", "u32", "delta"}, {"aircraftH0", "fixed", "delta"}, {"flags", "u8", "plain"}, {"site", "u16", "plain"}};
    for (size_t count : {0u, 1u, 7u, 70000u}) {
        std::vector<PageFrame> frames(count);
        std::vector<uint8_t> expected(count * (4 + 4 + 1 + 2), 0);
        uint8_t* planes = expected.data();
        for (size_t i = 0; i < count; ++i) {
            PageFrame& f = frames[i];
            f = {};
            f.index = uint32_t(3 * i);                // steps of 3: zigzagged 6
            f.aircraft[0] = float(i) * 0.25f;         // steps of 1024 in 1/4096ths: zigzagged 2048
            f.flags = uint8_t(i % 3 == 0 ? 1 : 2);
            f.site = uint32_t(i * 7919 % 65536);
            planes[i] = i == 0 ? 0 : 6;
            planes[5 * count + i] = i == 0 ? 0 : 2048 >> 8;
            planes[8 * count + i] = f.flags;
            planes[9 * count + i] = uint8_t(f.site);
            planes[10 * count + i] = uint8_t(f.site >> 8);
        }
        const PageFrames all{frames.data(), count, sizeof(PageFrame)};
        const std::vector<uint8_t> alone = packedColumns(all, columns, 1);
        EXPECT_EQ(inflated(alone), expected) << count << " frames";
        for (unsigned threads : {2u, 3u, 8u})
            EXPECT_EQ(packedColumns(all, columns, threads), alone) << count << " frames on " << threads << " threads";
    }
}

// The aircraft's readouts, a second, in the scenario's units: its speed over
// the ground and its climb (negative sinking) over the second before, the
// first frame taking the second's; its height above the ground under it;
// worked out at the first two frames, then each half second, and held between.
TEST(ReplayPage, CarriesTheAircraftsSpeedsAndHeightAboveGround)
{
    struct Case {
        const char* what;
        double rate, ground;
        Position (*aircraftAt)(size_t);
        double groundSpeed, verticalSpeed, heightAtZero, heightStep;
    };
    const Case cases[] = {
        {"level along h0", 30, 0, alongH0, 30, 0, 100, 0},
        {"climbing north-east, 3 a frame across", 20, 95, climbingNorthEast, 60, 10, 105, 0.5},
        {"sinking west at 120 a second", 60, 12, sinkingWest, 15, -120, 888, -2},
    };
    for (const Case& c : cases) {
        Scenario scenario = oneField(c.rate, 100);
        scenario.groundElevation = c.ground;
        const std::string page = fly(scenario, 300, {}, [](size_t) { return false; }, c.aircraftAt);
        const std::vector<uint32_t> frames = keptFrames(page);
        const std::vector<double> ground = fixedColumn(page, "groundSpeed");
        const std::vector<double> vertical = fixedColumn(page, "verticalSpeed");
        const std::vector<double> height = fixedColumn(page, "heightAboveGround");
        ASSERT_EQ(ground.size(), frames.size()) << c.what;
        ASSERT_GE(frames.size(), 100u) << c.what;
        std::vector<size_t> workedAt(300);
        double lastT = 0;
        for (size_t i = 0, last = 0; i < workedAt.size(); ++i) {
            const double t = double(i) / c.rate;
            if (i <= 1 || t >= lastT + 0.5)
                last = i, lastT = t;
            workedAt[i] = last;
        }
        size_t changes = 0;
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_NEAR(ground[k], c.groundSpeed, 1e-3) << c.what << ", frame " << frames[k];
            EXPECT_NEAR(vertical[k], c.verticalSpeed, 1e-3) << c.what << ", frame " << frames[k];
            EXPECT_NEAR(height[k], c.heightAtZero + c.heightStep * double(workedAt[frames[k]]), 1e-3)
                << c.what << ", frame " << frames[k];
            changes += k > 0 && height[k] != height[k - 1];
        }
        // 300 frames: 10 s at 30 a second, 15 s at 20, 5 s at 60; twice a second.
        if (c.heightStep != 0) {
            EXPECT_EQ(changes, size_t(2 * 300 / c.rate)) << c.what;
        }
    }
}
