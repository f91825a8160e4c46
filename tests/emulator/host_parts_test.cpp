// The emulated host's own parts that must stay quick and exact on large
// inputs: the nearest-site search over many sites, the track's usual numbers,
// the track read ahead, the guard zones around the host's records, and the
// command line split as the system splits it.
#include "tools/host-emulator/scenario/input_error.h"
#include "tools/host-emulator/scenario/path_text.h"
#include "tools/host-emulator/scenario/scenario.h"
#include "tools/host-emulator/scenario/text_fields.h"
#include "tools/host-emulator/world/emulated_host.h"
#include "tools/host-emulator/world/guarded_records.h"
#include "tools/host-emulator/world/world.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// The plain answer that the fast search is held against. The strict less-than keeps the first
// listed of several equally near sites. A NaN distance is less than nothing, so a NaN position
// leaves the answer at 0, as does an empty list.
size_t nearestByEverySite(const std::vector<Site>& sites, const Position& from)
{
    size_t best = 0;
    double bestDistance = INFINITY;
    for (size_t i = 0; i < sites.size(); ++i) {
        const double d = horizontalDistance(from, sites[i].position);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

TEST(SiteSearch, AHundredThousandSitesAnswerAsEverySiteWouldAtAFewHundredMeasuredEach)
{
    // A fixed seed gives the same sites and queries on each run, so a failing query number can be
    // looked up again.
    std::mt19937 random(18);
    std::uniform_real_distribution<double> across(-50000, 50000);
    std::vector<Site> sites(100000);
    // Coordinates are rounded down to multiples of 10, which makes sites at equal distances from a
    // query on a site likely, beyond the ties placed on purpose below.
    for (Site& s : sites)
        s.position = {std::floor(across(random) / 10) * 10, std::floor(across(random) / 10) * 10, 0};
    // Twins on one spot, and sites on a line: ties the first listed must win.
    for (size_t i = 0; i < 1000; ++i)
        sites[50000 + i].position = sites[i].position;
    // Sites 60000 to 60099 stand 10 apart on the line h1 = 777, from h0 = 0 to 990.
    for (size_t i = 0; i < 100; ++i)
        sites[60000 + i].position = {double(i) * 10, 777, 0};
    const SiteSearch search(sites);
    const size_t queries = 100;  // each checked against all 100,000 sites
    for (size_t q = 0; q < queries; ++q) {
        // Every fourth query stands exactly on one of the first hundred sites. Each of these has a
        // twin at 50000 + q, also at distance 0, so an answer that takes the later twin fails. The
        // other queries lie anywhere in the field, high above it.
        const Position from = q % 4 == 0 ? sites[q].position : Position{across(random), across(random), 1e4};
        double distance = -1;
        const size_t best = search.nearest(from, &distance);
        ASSERT_EQ(best, nearestByEverySite(sites, from)) << "query " << q;
        // The distance the host hands the plug-in, bit for bit as measured alone.
        ASSERT_EQ(distance, horizontalDistance(from, sites[best].position)) << "query " << q;
    }
    // The count adds up over all queries, so this bounds the average: 100 queries may measure
    // fewer than 30,000 distances together, where trying each site would take 10,000,000. It is
    // read before the NaN query below, which therefore does not count.
    EXPECT_LT(search.measured(), queries * 300) << "a search measures a few hundred sites, not 100,000";
    double distance = -1;
    EXPECT_EQ(search.nearest({NAN, 0, 0}, &distance), 0u) << "no nearest site to a NaN: the first stands in";
    EXPECT_TRUE(std::isnan(distance)) << "and its distance is as measured: NaN";
}

TEST(TrackNumbers, TheUsualShapeReadsBitForBitAsFromChars)
{
    std::mt19937 random(24);
    double value0 = 0;
    for (int i = 0; i < 200000; ++i) {
        // One to nine digits, of which at least one stands before the point, because decimals
        // stays below digits. Nine is the limit of the plain shape: the ten-digit text further
        // down is refused.
        const int digits = 1 + int(random() % 9);
        const int decimals = int(random() % digits);
        std::string text = random() % 2 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            // With 5 digits and 2 decimals the point goes in before digit 3, giving ddd.dd. With
            // no decimals no point is written, since a point at the end is not of the plain shape.
            if (d == digits - decimals && decimals > 0)
                text += '.';
            text += char('0' + random() % 10);
        }
        double fast = 0, exact = 0, atStart = 0;
        ASSERT_TRUE(readPlainNumber(text, &fast)) << text;
        std::from_chars(text.data(), text.data() + text.size(), exact);
        // Comparing bytes rather than values tells -0 from 0, which a text such as "-0.0" can
        // bring up and == would let pass.
        ASSERT_EQ(std::memcmp(&fast, &exact, sizeof fast), 0) << text;
        // The same number at the start of a row's rest, which it ends before.
        ASSERT_EQ(readPlainNumberAt(text + ",-1.5", &atStart), text.size()) << text;
        // The text that follows, a comma and another number, must not change the value read.
        ASSERT_EQ(std::memcmp(&atStart, &exact, sizeof atStart), 0) << text;
    }
    // At the start of a row's rest, 0 characters read means that no plain number stands there. The
    // comma that ends the field does not make up for a digit missing before or after the point.
    for (const char* other : {".5,1", "5.,1", "-,1", ",1", ""})
        EXPECT_EQ(readPlainNumberAt(other, &value0), 0u) << other;
    double value = 0;
    // Some of these are good numbers in another shape, such as 1e3 or ten digits. Refusing them
    // here says that they are not plain, not that a track may not hold them: the next test reads
    // such rows.
    for (const char* other : {".5", "5.", "1e3", "+1", "1234567890", "-", "", "1,5", " 1", "0x10"})
        EXPECT_FALSE(readPlainNumber(other, &value)) << other;
}

std::string writeTrack(const std::string& rows)
{
    const std::string file = "host_parts_track.csv";
    FILE* out = std::fopen(file.c_str(), "wb");
    std::fputs(("t,h0,h1,alt\n" + rows).c_str(), out);
    std::fclose(out);
    return file;
}

TEST(TrackNumbers, ARowOfAnyShapeReadsAsItsPlainTwin)
{
    // Each row beside the plain row of its values: blanks, a '+', an
    // exponent, a point with no digit after it, ten digits.
    const std::string rows = "1.5,-2.25,3,4\n"
                             " 2.5 , -2.25 ,+3, 4e0 \n"
                             "3.5,-2.25,3.,4\n"
                             "4.5,-2.250000000,3,4\n";
    const std::string file = writeTrack(rows);
    TrackReader reader(file, "a.scn", 2);
    PathPoint row;
    // The expected values have exact binary forms, so they can be compared for equality without a
    // tolerance.
    for (double t : {1.5, 2.5, 3.5, 4.5}) {
        ASSERT_TRUE(reader.next(&row)) << t;
        EXPECT_EQ(row.t, t);
        EXPECT_EQ(row.position.h0, -2.25) << t;
        EXPECT_EQ(row.position.h1, 3.0) << t;
        EXPECT_EQ(row.position.alt, 4.0) << t;
    }
    // After the last row the reader answers false; it throws for a row it cannot read, as the next
    // test shows.
    EXPECT_FALSE(reader.next(&row));
}

TEST(TrackAhead, GivesTheRowsTheReaderGivesAndItsFaultAtTheSameRow)
{
    std::string rows;
    // The altitude 1e2 is not of the plain shape while the other fields are, so each row mixes
    // both kinds.
    for (int i = 0; i < 10000; ++i)
        rows += std::to_string(i) + ".5," + std::to_string(i * 3) + ",-7.25,1e2\n";
    // The faulty row comes after 10,000 good ones. Reading ahead may meet it long before the
    // caller gets there, yet the fault may not come out before the good rows have been handed
    // over.
    const std::string file = writeTrack(rows + "10000,1,1,bad\n");
    TrackReader reader(file, "a.scn", 2);
    TrackAhead ahead(file, "a.scn", 2);
    PathPoint a, b;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(reader.next(&a));
        ASSERT_TRUE(ahead.next(&b));
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "row " << i;
    }
    EXPECT_THROW(reader.next(&a), InputError);
    try {
        ahead.next(&b);
        ADD_FAILURE() << "no fault";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("host_parts_track.csv:10002: bad number \"bad\""), std::string::npos)
            << e.what();
    }
    // Left before its end, the thread reading ahead stops.
    TrackAhead left(file, "a.scn", 2);
    // One row is taken and the object then goes out of scope with the rest unread. A thread that
    // did not stop would hang the test here.
    ASSERT_TRUE(left.next(&b));
}

TEST(GuardedRecords, AnOverrunIsMeasuredFromTheRecordAndTheZonesAreWholeAgain)
{
    uint8_t* record = newGuardedRecord("the test record", 24, 0, true);
    ASSERT_NE(record, nullptr);
    Overrun found;
    EXPECT_FALSE(findOverrun(true, &found));
    // Fills the 24 bytes of the record and 3812 beyond. The overrun is counted from the record's
    // end, so 3812 is expected below and not 3836.
    std::memset(record, 'B', 24 + 3812);
    ASSERT_TRUE(findOverrun(false, &found)) << "the near bytes show it";
    EXPECT_STREQ(found.record, "the test record");
    EXPECT_FALSE(found.before);
    EXPECT_EQ(found.bytes, 3812u);
    // Finding an overrun fills the zones again, so one stray write is told once and the next check
    // starts from whole zones.
    EXPECT_FALSE(findOverrun(true, &found)) << "filled again";
    // A single byte 100 before the record leaves the bytes close to it untouched, so the quick
    // check passes and the full one is needed.
    record[-100] = 1;
    EXPECT_FALSE(findOverrun(false, &found)) << "past the near bytes: the frame's check misses it";
    ASSERT_TRUE(findOverrun(true, &found)) << "every byte finds it";
    EXPECT_TRUE(found.before);
    EXPECT_EQ(found.bytes, 100u);
    bool before = false;
    // An address 16384 bytes past the record's end still belongs to its zone, while one inside the
    // record belongs to none.
    EXPECT_STREQ(recordAround(uintptr_t(record) + 24 + 16384, &before), "the test record");
    EXPECT_EQ(recordAround(uintptr_t(record) + 5, &before), nullptr) << "within the record itself";
    // The record's memory is not to be used after this.
    releaseGuardedRecords();
}

// Each of the host's books holds exactly its bound, whatever the plug-in
// asks: the first refusal is the one past it, and the live bytes are
// counted as well as the blocks, so that a few very large blocks stop at
// 256 MB while a block that fills the room exactly is given.
TEST(HostBooks, EachBoundHoldsExactlyItsNumberAndNoMore)
{
    Scenario scenario;
    scenario.sites = {{"Field", {0, 0, 0}}};
    scenario.path = {{0, {0, 0, 100}}, {1, {1, 0, 100}}};
    ScenarioWorld world(scenario);
    resetHost(&world, 7);
    const HostServices services = emulatedHostServices();
    const auto newObject = reinterpret_cast<HostNewDllObjectFn>(services.slot[kSlotNewDllObject]);
    const auto registerType = reinterpret_cast<HostRegisterObjectTypeFn>(services.slot[kSlotRegisterObjectType]);
    const auto allocate = reinterpret_cast<HostAllocateFn>(services.slot[kSlotAllocate]);
    const auto release = reinterpret_cast<HostReleaseFn>(services.slot[kSlotRelease]);

    size_t made = 0;
    for (int i = 0; i < 257; ++i)
        made += newObject(7) != nullptr;
    EXPECT_EQ(made, 256u);
    EXPECT_EQ(host.objectsRefused, 1u);
    for (uint32_t i = 0; i < 65; ++i)
        registerType(i, makeFourCharTag("type"), makeFourCharTag("ORVN"));
    EXPECT_EQ(host.registrations.size(), 64u);
    EXPECT_EQ(host.registrationsRefused, 1u);

    const uint32_t large = 90u << 20;
    void* first = allocate(large);
    void* second = allocate(large);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(allocate(large), nullptr) << "270 MB live";
    EXPECT_EQ(host.refusedAllocations, 1u);
    void* filling = allocate((256u << 20) - 2 * large);
    EXPECT_NE(filling, nullptr) << "exactly 256 MB live";
    EXPECT_EQ(allocate(1), nullptr);
    EXPECT_EQ(host.refusedAllocations, 2u);
    release(second);
    EXPECT_NE(allocate(large), nullptr) << "room again once a block came back";
    EXPECT_EQ(host.refusedAllocations, 2u);
    releaseHostMemory();
}

}  // namespace

namespace {

// The system returns one block holding both the pointers and the texts, so the words are copied
// out before that block is freed.
std::vector<std::wstring> splitBySystem(const std::wstring& line)
{
    int count = 0;
    wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(words, words + count);
    LocalFree(words);
    return out;
}

}  // namespace

TEST(CommandLine, SplitsAsTheSystemDoes)
{
    // These cover quoted and unquoted program names, runs of blanks and tabs, empty arguments,
    // quotes left open and characters beyond Latin-1. Backslashes count in pairs before a quote:
    // a\\"b c" is the one word a\b c, while a\\\"b is a\"b.
    const wchar_t* const lines[] = {
        L"host-emulator.exe", L"\"C:\\Program Files\\emu.exe\" a b", L"emu \"a b\" c",
        L"emu a\\\\\"b c\" d", L"emu a\\\\\\\"b", L"emu \"\"", L"emu \"\"\"\"\"\" x", L"emu a\\b\\ c",
        L"\"emu\"x y", L"emu\t\ta  \t", L"emu \"a\"\"b\" c", L"\"unclosed program",
        L"emu \"unclosed arg", L"emu \u00fc \u65e5 \u20ac",
    };
    for (const wchar_t* line : lines)
        EXPECT_EQ(commandLineWords(line), splitBySystem(line)) << std::string(line, line + wcslen(line));
    // Every mix of the characters that mean something, against the system.
    std::mt19937 random(24);
    // The line begins with a program name and a blank, because the system splits the first word by
    // other rules. The mixes, 0 to 11 characters long, thus fall among the arguments.
    const wchar_t pieces[] = {L'a', L' ', L'\t', L'"', L'\\'};
    for (int n = 0; n < 20000; ++n) {
        std::wstring line = L"emu ";
        for (size_t length = random() % 12; length > 0; --length)
            line += pieces[random() % 5];
        ASSERT_EQ(commandLineWords(line), splitBySystem(line)) << std::string(line.begin(), line.end());
    }
}
