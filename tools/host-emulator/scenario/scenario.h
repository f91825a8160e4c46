// A scenario: the world the emulated host plays back (sites, ground, the
// aircraft's path) and what the user does in it (keys, other cameras), read
// from a plain-text file of one directive per line. The README describes the
// format.
#pragma once

#include "host/host_interface.h"
#include "scenario/read_file.h"
#include "scenario/terrain_grid.h"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct Site {
    std::string name;
    Position position;
};

// A round, smooth hill standing on the flat ground.
struct Hill {
    double h0, h1;
    double radius;
    double height;
};

// The aircraft is at `position` at time `t` (seconds); between two such
// points it moves in a straight line at constant speed.
struct PathPoint {
    double t;
    Position position;
};

struct KeyEvent {
    double t;
    int32_t code;
    int32_t word;
    std::string name;  // as written in the scenario: "KP6", or "code 76"
};

// From `from` until (not including) `to`, the host shows another camera.
struct OtherCamera {
    double from, to;
    FourCharTag tag;
    std::string tagText;
};

// The four characters of a tag, first character in the high byte: "orvn".
std::string tagText(FourCharTag tag);

enum class DistanceKind { horizontal, slant };

// An `expect` line: the scenario shows a fault, and the check of the verdict
// whose word this is must fail (report/checks.h holds the words).
struct Expectation {
    std::string word;
    int line;
};

struct Scenario {
    std::string file;   // the path it was read from
    std::string title;  // for the picture; the file's name when not given
    std::vector<Site> sites;
    double groundElevation = 0.0;
    std::vector<Hill> hills;
    // The `terrain` grid, by its full name, and its heights (shared, not
    // copied, with the flight's plan); empty and null when there is none.
    std::string terrainFile;
    std::shared_ptr<const TerrainGrid> terrain;
    std::vector<PathPoint> path;  // the waypoints; empty when the path is a track
    // A track is not held: the flight reads it as it flies (TrackReader).
    std::string trackFile;  // empty when the path is waypoints
    size_t trackRows = 0;
    PathPoint trackFirst = {0, {0, 0, 0}}, trackLast = {0, {0, 0, 0}};
    double frameRate = 30.0;
    double start = 0.0;  // the path's first time
    double end = 0.0;    // frames run while t < end
    DistanceKind distance = DistanceKind::horizontal;
    std::vector<OtherCamera> otherCameras;
    std::vector<KeyEvent> keys;  // in time order; equal times keep file order
    std::vector<Expectation> expectations;
    // The UTC time at t = 0, in milliseconds since 1970 (scenario/clock_time.h),
    // for a path recorded by a real logger; none for a made-up path.
    std::optional<int64_t> clockAtZero;
    // Where the sites came from, in the words of the tool that made the
    // scenario (the airfields around a real flight, say); empty when not said.
    std::string siteSource;
    // What flew, for the replay page's model: one of kAircraftKinds, and
    // where that choice came from (a logger's header, the importer's
    // --aircraft); the light aircraft, unsaid, when the scenario names none.
    std::string aircraftKind = "light";
    std::string aircraftSource;
    // The stretches of a recorded log with no fix, FROM until TO, in time
    // order: the path crosses each in a straight line, which the replay
    // page marks as no record of the flight. Only the page reads them.
    std::vector<std::pair<double, double>> gaps;
};

// The kinds of aircraft a scenario's `aircraft` line may name.
const char* const kAircraftKinds[] = {"light", "sailplane", "paraglider", "hangglider", "airliner", "helicopter", "drone"};

// What a scenario may give. Within these no sum, difference or
// interpolation that the host or its outputs form can overflow, and every
// frame, at up to 1000 a second, keeps a time of its own.
const double kLargestCoordinate = 1e15;  // magnitude of h0, h1, altitudes, ground and hill sizes
const double kLargestTime = 1e9;         // magnitude of any time, in seconds
const size_t kMostGaps = 10000;          // `gap` lines: a log with more is no record of a flight
const double kMostFrames = 2147483647.0;  // the frame number the host hands over is a 32-bit value
// Every output lists the sites, and the picture marks each: past this many
// they would be most of a run's time and of its files.
const size_t kMostSites = 100000;
const double kHighestFrameRate = 1000.0;

// How many frames a flight from `start` while before `end` has at `rate`
// frames a second; a time a hair below a frame's counts as reaching it.
inline double framesBetween(double start, double end, double rate)
{
    const double frames = std::ceil((end - start) * rate - 1e-9);
    return frames > 0.0 ? frames : 0.0;
}

// Reads and checks a scenario, its track file and its terrain grid. Throws InputError naming
// the file and line of the first fault.
Scenario readScenario(const std::string& file);

// A recorded track named at a line of a scenario, read row by row: a
// header line "t,h0,h1,alt", then one row per sample, times strictly
// increasing, every value within the bounds above. Throws InputError at the
// track's line for a bad row, at the scenario's line for a track that cannot
// be read (a missing file, a folder, a device or a pipe).
class TrackReader {
public:
    TrackReader(const std::string& file, const std::string& namedIn, int namedAtLine);
    // The next row; false after the last.
    bool next(PathPoint* row);
    bool sawHeader() const { return headerSeen_; }

private:
    std::string file_;
    LineReader in_;
    bool headerSeen_ = false;
    int previousLine_ = 0;
    double previousT_ = 0.0;
};

// The same rows, read ahead on a thread of its own in blocks, so that the
// flight does not wait for the parsing; a fault is thrown at the row where
// TrackReader would throw it.
class TrackAhead {
public:
    TrackAhead(const std::string& file, const std::string& namedIn, int namedAtLine);
    ~TrackAhead();
    TrackAhead(const TrackAhead&) = delete;
    TrackAhead& operator=(const TrackAhead&) = delete;
    bool next(PathPoint* row);

private:
    void readAhead();
    TrackReader reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<PathPoint>> blocks_;
    bool ended_ = false, stopping_ = false;
    std::exception_ptr fault_;
    std::vector<PathPoint> block_;  // the one being taken from
    size_t taken_ = 0;
    std::thread thread_;
};

// What the scenario keeps of its track: how many rows, and the first and last.
struct TrackSummary {
    size_t rows = 0;
    PathPoint first = {0, {0, 0, 0}}, last = {0, {0, 0, 0}};
};

// Reads the whole track through and checks every row, keeping none; throws
// as TrackReader does, and at the scenario's line for a track with no rows.
TrackSummary readTrackFile(const std::string& file, const std::string& namedIn, int namedAtLine);

// The keypad's keys by name, for the scenario and the picture: the one
// table of them in the emulator, each with its scan code (set 1).
struct KeyName {
    const char* name;
    int32_t code;
};
extern const KeyName kKeyNames[9];
