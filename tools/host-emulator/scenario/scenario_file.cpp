// The scenario file: one directive per line, "#" after a blank starts a
// comment. Every fault is reported with the file and the line that holds it,
// or with the file alone when it is the whole file's.
#include "scenario/scenario.h"

#include "scenario/clock_time.h"
#include "scenario/input_error.h"
#include "scenario/path_text.h"
#include "scenario/read_file.h"
#include "scenario/text_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>

// key() compares these names exactly, case included, and copies the code beside a match into the
// event. A key that is missing here can still be sent by its raw code. keyNames() builds its error
// text from the same table, so a new row appears there too, but the array's size must grow with
// it.
const KeyName kKeyNames[9] = {
    {"KP7", 71}, {"KP8", 72}, {"KP9", 73},    {"KPMINUS", 74}, {"KP4", 75},
    {"KP6", 77}, {"KPPLUS", 78}, {"KP2", 80}, {"KP3", 81},
};

std::string tagText(FourCharTag tag)
{
    // Takes the bytes from the highest to the lowest, so 0x41424344 gives "ABCD". The result has
    // four characters, zero bytes included.
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += char((tag >> shift) & 0xFF);
    return text;
}

namespace {

// The longest name a SiteRecord holds with its terminator.
const size_t kLongestSiteName = sizeof(SiteRecord::name) - 1;

typedef std::vector<std::string> Fields;

std::string keyNames()
{
    // A blank goes before every name, so key() can append the list straight after "the names are".
    std::string names;
    for (const KeyName& n : kKeyNames)
        names += std::string(" ") + n.name;
    return names;
}

// Turns one scenario file into a Scenario. read() hands each line that has fields to directive(),
// which checks what that line alone can show and stores it; finish() then does what depends on
// several lines or on the named files. The member `line` is shared by all of them: fail() reports
// whatever it holds, so a check that runs after the reading must first set it to the line at
// fault.
class ScenarioReader {
public:
    explicit ScenarioReader(const std::string& file) { scenario.file = file; }

    Scenario read()
    {
        // A LineReader yields one line at a time; `text` stays beside the split fields because
        // title, site-source and aircraft need the line's original spacing.
        LineReader in(scenario.file);
        std::string_view text;
        while (in.next(&text)) {
            line = in.lineNumber();
            const Fields fields = splitFields(text);
            // A blank line or one with only a comment splits into no fields, so directive() may
            // rely on f[0] being there.
            if (!fields.empty())
                directive(fields, text);
        }
        finish();
        // The move empties the member, so read() can be called once per reader.
        return std::move(scenario);  // not a copy: a long track is large
    }

private:
    [[noreturn]] void fail(const std::string& message) const
    {
        throw InputError(scenario.file, line, message);
    }

    // A fault of the whole file, such as a missing site.
    [[noreturn]] void failFile(const std::string& message) const
    {
        throw InputError(scenario.file, 0, message);
    }

    double number(std::string_view field, const char* what) const
    {
        // Left unset on purpose: readNumber fills it or fail() throws, and fail() does not return.
        double value;
        if (!readNumber(field, &value))
            fail("bad number " + echoed(field) + " for " + what);
        return value;
    }

    double bounded(std::string_view field, const char* what, double largest, const char* range) const
    {
        // number() has already refused infinities and NaN, so the comparison below sees a finite
        // value. Both limits belong to the range: 1e15 itself passes as a coordinate.
        const double value = number(field, what);
        if (std::fabs(value) > largest)
            fail(std::string(what) + " " + echoed(field) + " lies outside " + range);
        return value;
    }

    // h0, h1, altitudes, elevations and sizes.
    double coordinate(std::string_view field, const char* what) const
    {
        return bounded(field, what, kLargestCoordinate, "-1e15 to 1e15, the emulator's range of positions");
    }

    double time(std::string_view field, const char* what) const
    {
        return bounded(field, what, kLargestTime, "-1e9 to 1e9 s, the emulator's range of times");
    }

    void want(const Fields& f, size_t count, const char* form) const
    {
        // The count includes the directive's own name, so a directive with one value wants 2.
        if (f.size() != count)
            fail(echoed(f[0]) + " takes " + form);
    }

    // Directives that may appear once only.
    void once(std::string_view name)
    {
        // emplace leaves an existing entry alone, so on a repeat `where` still points to the first
        // line, which the message quotes.
        const auto [where, fresh] = seen.emplace(std::string(name), line);
        if (!fresh)
            fail(echoed(name) + " given twice (first at line " + std::to_string(where->second) + ")");
    }

    void directive(const Fields& f, std::string_view text)
    {
        const std::string_view name = f[0];
        if (name == "title") {
            once(name);
            // The rest of the line, as written, without its comment.
            std::string_view rest = withoutComment(text);
            // Cuts up to and including the five letters of the name, so "title  Night  flight #
            // test" leaves "  Night  flight ". Trimming takes the outer blanks and keeps the
            // double one inside, which the split fields would have lost.
            rest.remove_prefix(rest.find("title") + 5);
            // The comment is cut first and "\#" turned into "#" afterwards; the other way round,
            // an escaped hash after a blank would start a comment. An empty title is accepted here
            // and replaced in finish().
            scenario.title = unescapeHash(trim(rest));
        } else if (name == "site-source") {
            once(name);
            std::string_view rest = withoutComment(text);
            rest.remove_prefix(rest.find("site-source") + 11);
            scenario.siteSource = unescapeHash(trim(rest));
            if (scenario.siteSource.empty())
                fail("\"site-source\" takes the words that say where the sites came from");
        } else if (name == "site") {
            site(f);
        } else if (name == "ground") {
            once(name);
            want(f, 2, "one value: ground ELEVATION");
            scenario.groundElevation = coordinate(f[1], "the ground elevation");
        } else if (name == "hill") {
            hill(f);
        } else if (name == "waypoint") {
            waypoint(f);
        } else if (name == "track") {
            once(name);
            want(f, 2, "one file: track FILE");
            // The file is opened only in readNamedFiles(), when the reader is already past this
            // line, so the line is kept for its errors.
            trackLine = line;
            scenario.trackFile = std::string(f[1]);
        } else if (name == "terrain") {
            once(name);
            want(f, 2, "one file: terrain FILE");
            terrainLine = line;
            scenario.terrainFile = std::string(f[1]);
        } else if (name == "rate") {
            once(name);
            want(f, 2, "one value: rate FRAMES-PER-SECOND");
            // Read by number() and not bounded(), because this range is one-sided: 0 is refused
            // and kHighestFrameRate itself is allowed.
            scenario.frameRate = number(f[1], "the frame rate");
            rateLine = line;
            if (scenario.frameRate <= 0.0 || scenario.frameRate > kHighestFrameRate)
                fail("the frame rate must lie above 0 and at most 1000 frames a second");
        } else if (name == "end") {
            once(name);
            want(f, 2, "one value: end TIME");
            scenario.end = time(f[1], "the end time");
            // A line other than 0 is also how finish() knows that an end was given, since the
            // value of scenario.end cannot tell it.
            endLine = line;
        } else if (name == "distance") {
            once(name);
            want(f, 2, "one word: distance horizontal, or distance slant");
            if (f[1] == "horizontal")
                scenario.distance = DistanceKind::horizontal;
            else if (f[1] == "slant")
                scenario.distance = DistanceKind::slant;
            else
                fail("distance is \"horizontal\" or \"slant\", not " + echoed(f[1]));
        } else if (name == "camera") {
            otherCamera(f);
        } else if (name == "gap") {
            gap(f);
        } else if (name == "key") {
            key(f);
        } else if (name == "expect") {
            expect(f);
        } else if (name == "clock") {
            once(name);
            clock(f);
        } else if (name == "aircraft") {
            once(name);
            aircraft(f, text);
        } else {
            fail("unknown directive " + echoed(name));
        }
    }

    // `aircraft KIND [SOURCE...]`: the kind, then in the rest of the line
    // where the choice came from.
    void aircraft(const Fields& f, std::string_view text)
    {
        // Built from kAircraftKinds, the same list the check below uses, so the message cannot
        // fall behind it.
        std::string kinds;
        for (const char* k : kAircraftKinds)
            kinds += std::string(kinds.empty() ? "" : ", ") + k;
        if (f.size() < 2)
            fail("\"aircraft\" takes KIND [SOURCE], KIND one of " + kinds);
        bool known = false;
        for (const char* k : kAircraftKinds)
            known = known || f[1] == k;
        if (!known)
            fail("unknown aircraft " + echoed(f[1]) + ": KIND is one of " + kinds);
        scenario.aircraftKind = std::string(f[1]);
        std::string_view rest = withoutComment(text);
        // The search for the kind starts behind the eight letters of "aircraft", so a kind spelled
        // like part of that word is not found inside it. What follows the kind is the source, with
        // its inner spacing kept.
        rest.remove_prefix(rest.find(f[1], rest.find("aircraft") + 8) + f[1].size());
        scenario.aircraftSource = unescapeHash(trim(rest));
        if (scenario.aircraftSource.empty())
            scenario.aircraftSource = "from the scenario's aircraft line";
    }

    void site(const Fields& f)
    {
        if (f.size() < 5)
            fail("\"site\" takes H0 H1 ALT NAME");
        // Tested before the push, so the list can reach kMostSites but not pass it.
        if (scenario.sites.size() == kMostSites)
            fail("one site more than the 100,000 a scenario may give");
        Site s;
        s.position = {coordinate(f[1], "the site's h0"), coordinate(f[2], "the site's h1"),
                      coordinate(f[3], "the site's altitude")};
        // The name is the rest of the fields, joined by single blanks.
        for (size_t i = 4; i < f.size(); ++i)
            s.name += (i > 4 ? " " : "") + std::string(f[i]);
        if (s.name.size() > kLongestSiteName)
            fail("the site's name is longer than " + std::to_string(kLongestSiteName) + " characters");
        scenario.sites.push_back(s);
    }

    void hill(const Fields& f)
    {
        want(f, 5, "H0 H1 RADIUS HEIGHT");
        Hill h = {coordinate(f[1], "the hill's h0"), coordinate(f[2], "the hill's h1"),
                  coordinate(f[3], "the hill's radius"), coordinate(f[4], "the hill's height")};
        // Only the radius has a sign rule; a height of zero or below is accepted.
        if (h.radius <= 0.0)
            fail("a hill's radius must be above 0");
        scenario.hills.push_back(h);
    }

    void waypoint(const Fields& f)
    {
        want(f, 5, "T H0 H1 ALT");
        PathPoint p = {time(f[1], "the waypoint's time"),
                       {coordinate(f[2], "the waypoint's h0"), coordinate(f[3], "the waypoint's h1"),
                        coordinate(f[4], "the waypoint's altitude")}};
        // Written as "not later", so an equal time is refused as well. The path is thus strictly
        // increasing in time, and finish() can take its front and back as the start and end of the
        // flight.
        if (!scenario.path.empty() && !(p.t > scenario.path.back().t))
            fail("waypoint at time " + numberText(p.t) +
                 " is out of time order: it must come after the previous one at line " +
                 std::to_string(lastWaypointLine));
        // 0 means that no waypoint has been seen. readNamedFiles() quotes this line when the
        // scenario also names a track.
        if (firstWaypointLine == 0)
            firstWaypointLine = line;
        lastWaypointLine = line;
        scenario.path.push_back(p);
    }

    void otherCamera(const Fields& f)
    {
        want(f, 4, "FROM TO TAG: another camera is shown from time FROM until TO");
        OtherCamera c;
        c.from = time(f[1], "the start of the other camera");
        c.to = time(f[2], "the end of the other camera");
        // An empty span is refused too. Spans are not compared with each other, so they may
        // overlap and stay in file order.
        if (!(c.to > c.from))
            fail("the other camera's end must come after its start");
        // Must come before the tag is indexed below. The length is in bytes, and a tag cannot hold
        // a blank, since blanks separate the fields.
        if (f[3].size() != 4)
            fail("a camera tag has four characters, not " + echoed(f[3]));
        c.tagText = std::string(f[3]);
        // makeFourCharTag gets a copy with a terminating zero, while tagText keeps the four
        // characters for display.
        char tag[5] = {c.tagText[0], c.tagText[1], c.tagText[2], c.tagText[3], 0};
        c.tag = makeFourCharTag(tag);
        scenario.otherCameras.push_back(c);
    }

    // `gap FROM TO`: the recorded log has no fix from FROM until TO.
    void gap(const Fields& f)
    {
        want(f, 3, "FROM TO: the log has no fix from time FROM until TO");
        const double from = time(f[1], "the gap's start"), to = time(f[2], "the gap's end");
        if (!(to > from))
            fail("a gap's end must come after its start");
        // A gap may begin exactly where the last one ended: after 10 to 20, a gap from 20 is
        // accepted and one from 19 is refused. As each gap also ends after its start, the list is
        // sorted and free of overlaps.
        if (!scenario.gaps.empty() && from < scenario.gaps.back().second)
            fail("gaps must come in time order, each after the one before");
        if (scenario.gaps.size() == kMostGaps)
            fail("more than " + std::to_string(kMostGaps) + " gaps: a log with so many is no record of a flight");
        scenario.gaps.push_back({from, to});
    }

    void key(const Fields& f)
    {
        // Three or four fields with the directive's name: the word may be left out for a named key
        // only, which is checked once the name has been looked up.
        if (f.size() < 3 || f.size() > 4)
            fail("\"key\" takes TIME NAME [WORD], or TIME CODE WORD");
        KeyEvent k;
        k.t = time(f[1], "the key's time");
        // The word for a named key that gives none. "key 5 KP7" yields code 71 and word 1.
        k.word = 1;
        const KeyName* named = nullptr;
        for (const KeyName& n : kKeyNames)
            if (f[2] == n.name)
                named = &n;
        if (named != nullptr) {
            k.code = named->code;
            k.name = named->name;
        } else {
            double code;
            // Names are tried first, so only a field that matches none of them is read as a
            // number.
            if (!readNumber(f[2], &code))
                fail("unknown key " + echoed(f[2]) + "; the names are" + keyNames() + ", or give a code and its word");
            if (f.size() != 4)
                fail("a raw key code needs its word: key TIME CODE WORD");
            k.code = integer(code, "the key code");
            k.name = "code " + std::to_string(k.code);
        }
        if (f.size() == 4) {
            k.word = integer(number(f[3], "the key's word"), "the key's word");
            // Only an unusual word is added to the name: "key 5 KP7 2" is called "KP7 word 2", and
            // "key 5 71 1" just "code 71".
            if (k.word != 1)
                k.name += " word " + std::to_string(k.word);
        }
        // Kept in step with scenario.keys, entry for entry, until finish() sorts the keys.
        keyLines.push_back(line);
        scenario.keys.push_back(k);
    }

    // A real logger's path says when it was flown; a local time or an
    // offset would shift every frame's clock without a word, so only UTC.
    void clock(const Fields& f)
    {
        want(f, 2, "one time: clock YYYY-MM-DDTHH:MM:SS[.fff]Z, the UTC time at t = 0");
        int64_t milliseconds;
        // `milliseconds` has no value until readClockTime succeeds; on failure fail() throws
        // before it is used.
        if (!readClockTime(f[1], &milliseconds))
            fail("the clock time " + echoed(f[1]) +
                 " is no UTC time of the form YYYY-MM-DDTHH:MM:SS[.fff]Z on a real calendar day");
        scenario.clockAtZero = milliseconds;
    }

    // Which words name a check is the verdict's business (checkExpectations).
    void expect(const Fields& f)
    {
        want(f, 2, "one word: the check expected to fail");
        // The line is stored with the word, because the word is judged only after this reader has
        // gone.
        scenario.expectations.push_back({f[1], line});
    }

    int32_t integer(double value, const char* what) const
    {
        if (value != double(int32_t(value)) || value < -2147483648.0 || value > 2147483647.0)
            fail(std::string(what) + " must be a 32-bit whole number");
        return int32_t(value);
    }

    // The track and the terrain, beside the scenario: read and checked now.
    void readNamedFiles()
    {
        // Relative names are taken from the scenario's own folder and not from the working
        // directory. An absolute name replaces that folder when joined with "/".
        const std::filesystem::path here = fsPath(scenario.file).parent_path();
        if (!scenario.trackFile.empty()) {
            line = trackLine;
            // Can only be decided here, since waypoints may stand before or after the track line.
            if (!scenario.path.empty())
                fail("a scenario flies waypoints or a track, not both (first waypoint at line " +
                     std::to_string(firstWaypointLine) + ")");
            const std::string track = utf8Path(here / fsPath(scenario.trackFile));
            const TrackSummary summary = readTrackFile(track, scenario.file, trackLine);
            // From here on trackFile holds the joined path, so later users need not know the
            // scenario's folder.
            scenario.trackFile = track;
            scenario.trackRows = summary.rows;
            scenario.trackFirst = summary.first;
            scenario.trackLast = summary.last;
        }
        if (!scenario.terrainFile.empty()) {
            scenario.terrainFile = utf8Path(here / fsPath(scenario.terrainFile));
            // The grid is held by a shared pointer to const: copies of the Scenario share one set
            // of heights, and none can change it.
            scenario.terrain =
                std::make_shared<const TerrainGrid>(readTerrainGrid(scenario.terrainFile, scenario.file, terrainLine));
        }
    }

    // Checks that need the whole file.
    void finish()
    {
        // Comes first because the start, the end and the row count of a track are known only after
        // its file has been read.
        readNamedFiles();
        if (scenario.path.empty() && scenario.trackFile.empty())
            failFile("the scenario gives neither waypoints nor a track");
        if (scenario.sites.empty())
            failFile("the scenario gives no site");

        const bool track = !scenario.trackFile.empty();
        // The flight starts at the first point of its path. The checks above make sure that there
        // is one, so front() is valid.
        scenario.start = track ? scenario.trackFirst.t : scenario.path.front().t;
        if (endLine == 0) {
            // Without an end line the flight lasts until its last point: waypoints at 0 and 60
            // give an end of 60. A single point would make start and end equal, hence the demand
            // for an explicit end.
            scenario.end = track ? scenario.trackLast.t : scenario.path.back().t;
            line = firstWaypointLine;
            if ((track ? scenario.trackRows : scenario.path.size()) == 1)
                fail("with a single waypoint the scenario must give its end time");
        } else {
            line = endLine;
            // The end may lie before or after the path's last point; only its order against the
            // start is checked.
            if (!(scenario.end > scenario.start))
                fail("the end time must come after the path's start at " + numberText(scenario.start));
        }

        // The line that set the flight's length: its end, its rate, or its path.
        line = endLine != 0 ? endLine : rateLine != 0 ? rateLine : scenario.trackFile.empty() ? lastWaypointLine : trackLine;
        // The count stays a double, so a very long flight at a high rate is compared with the
        // limit without overflowing an integer.
        const double frames = framesBetween(scenario.start, scenario.end, scenario.frameRate);
        const std::string flight = "the flight from t = " + numberText(scenario.start) + " while before " +
                                   numberText(scenario.end) + " at " + numberText(scenario.frameRate) +
                                   " frames a second";
        if (frames < 1.0)
            fail(flight + " has no frame");
        if (frames > kMostFrames)
            fail(flight + " has " + numberText(frames) + " frames, more than the emulator's " +
                 numberText(kMostFrames));

        // Must run before the sort: keyLines[i] belongs to keys[i] only while the keys are in file
        // order.
        for (size_t i = 0; i < scenario.keys.size(); ++i) {
            const double t = scenario.keys[i].t;
            line = keyLines[i];
            // The start is inside the flight and the end is not. In a flight from 0 until 10 a key
            // at 0 is accepted and one at 10 refused.
            if (t < scenario.start || t >= scenario.end)
                fail("the key's time lies outside the flight, which runs from " +
                     numberText(scenario.start) + " until " + numberText(scenario.end));
        }
        // Keys may be written in any order. The stable sort keeps keys of the same time in the
        // order the file gives them.
        std::stable_sort(scenario.keys.begin(), scenario.keys.end(),
                         [](const KeyEvent& a, const KeyEvent& b) { return a.t < b.t; });

        // Covers both a missing title line and an empty one.
        if (scenario.title.empty())
            scenario.title = utf8Path(fsPath(scenario.file).filename());
    }

    Scenario scenario;
    // The line being read, or the one finish() is checking. In the fields below, 0 means that the
    // directive was not given.
    int line = 0;
    int rateLine = 0;
    int trackLine = 0;
    int terrainLine = 0;
    int endLine = 0;
    int firstWaypointLine = 0;
    int lastWaypointLine = 0;
    std::vector<int> keyLines;
    // The directives that may appear once, each with the line of its first use.
    std::map<std::string, int> seen;
};

}  // namespace

Scenario readScenario(const std::string& file)
{
    // The reader is a temporary, so each call begins with fresh state.
    return ScenarioReader(file).read();
}
