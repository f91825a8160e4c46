// The replay page: one self-contained HTML file that replays the flight
// through the camera's own eyes, beside a top view, a side view and one
// timeline. The page's scripts, styles and plotting library are folded into
// the program at build time (replay_page_sources.h); the flight's data goes in
// once, as base64 columns of typed arrays.
//
// Memory stays bounded whatever the flight's length: every frame is kept
// within a second of a change (placement, lift, nearest site, another camera)
// or a key event, at most 30 frames a second elsewhere, and fewer on a flight
// too long for that; the page interpolates between kept frames and says how
// many it kept. Past a hard ceiling the kept frames are thinned again, and
// the page says that too.
#pragma once

#include "flight/aim_check.h"
#include "flight/flight.h"
#include "report/checks.h"
#include "report/flight_output.h"
#include "report/page_columns.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class JsonWriter;  // report/json_writer.h

class ReplayPageOutput : public FlightOutput {
public:
    // Writes the page to `file` at the flight's end; the caller opened it and
    // will close it. `aimTolerance` (radians) is drawn as the aim error's band.
    // Without `endKnown` (a live flight, which ends when the simulator
    // outside does) the frame count at the start is only the most there can
    // be: the thinning follows the frames as they come, and the last one
    // flown is kept.
    ReplayPageOutput(const Scenario& scenario, double aimTolerance, FILE* file, bool endKnown = true)
        : scenario_(scenario), hills_(scenario.hills), aimTolerance_(aimTolerance), file_(file), endKnown_(endKnown)
    {
    }
    void begin(const FlightLog& log) override;
    void frame(const FrameRecord& frame, const FrameJudgement& judgement, const FlightLog& log) override;
    void end(const FlightLog& log, const Verdict& verdict) override;

    // With --compare, before the flight: the other build's frames, one
    // OtherCameraFrame each (report/build_comparison.h), read from
    // `otherFrames` (rewound) beside this build's, and its file's name.
    void compareWith(FILE* otherFrames, const std::string& other)
    {
        otherFrames_ = otherFrames;
        other_ = other;
    }

    // One kept frame, as the page receives it (page_columns.h; `flags` are
    // kPlacement* | kLifted | kOtherCamera | kAimChecked | kHidden | kFailed
    // | kAimOutside),
    // and why it was kept: 0 ordinary, 1 near a change, 2 at a change.
    struct Sample : PageFrame {
        uint8_t level;
    };

    // A text on screen: shown under `number` from `first` to `last`, where a
    // showing again within a few seconds carries the same run on.
    struct TextRun {
        uint32_t first, last;
        int32_t number;
        uint32_t text;
    };

private:
    void keep(const Sample& sample, int level);
    void keepRecent(uint32_t now);
    void compact();
    void thinOrdinary();
    void noteTexts(const FrameRecord& frame, const FlightLog& log);
    void moveOf(const FrameRecord& frame, Sample* sample);
    void write(const FlightLog& log, const Verdict& verdict);
    void writeScenario(JsonWriter* out, const FlightLog& log) const;
    void writeKeys(JsonWriter* out, const FlightLog& log) const;
    void writeTexts(JsonWriter* out, const FlightLog& log) const;
    void writeColumns(JsonWriter* out) const;
    void writeVerdict(JsonWriter* out, const Verdict& verdict) const;
    void besideTheOther(const FrameRecord& frame, const FlightLog& log, Sample* sample);

    const Scenario& scenario_;
    HillGrid hills_;  // for the height above the ground, twice a second
    double aimTolerance_;
    FILE* file_;
    bool endKnown_;

    std::vector<Sample> kept_;
    size_t ordinaryKept_ = 0;  // of kept_, those of level 0
    uint32_t strides_[3] = {1, 1, 1};  // by level: a frame is kept when its index divides
    uint32_t ordinaryStride_ = 1;      // as first chosen, before any compaction
    uint32_t window_ = 30;             // frames kept on each side of a change
    uint32_t compactions_ = 0;
    // The latest frames not kept, newest last, so that a change can keep the
    // second before it; and room for the kept frames among them.
    std::vector<Sample> recent_;
    std::vector<Sample> aside_;
    size_t recentStart_ = 0, recentCount_ = 0;
    uint32_t keepThrough_ = 0;  // every frame up to here is kept
    bool haveKeepThrough_ = false;
    Sample previous_ = {};
    bool havePrevious_ = false;
    // The aircraft's latest positions, over a second, for its speeds (moveOf).
    struct TrackPoint {
        double t;
        Position at;
    };
    std::vector<TrackPoint> track_;
    size_t trackNext_ = 0, trackCount_ = 0;
    double readoutAt_ = 0.0;  // the flight's time at which the readouts were last worked out

    FILE* otherFrames_ = nullptr;  // with --compare
    std::string other_;

    std::vector<TextRun> runs_;
    std::vector<std::pair<int32_t, size_t>> openRuns_;  // number -> its latest run
    uint32_t showFrames_ = 120;
    size_t droppedTexts_ = 0;
};

// Flags of a Sample. kHidden: the sight line from the camera to the aircraft
// passes under the ground. kFailed: a check fails at this frame (the aim
// outside its tolerance, or a value not finite). A change of either is a
// change of state, whose frames are kept. kAimOutside: the aim outside its
// tolerance, as the frame was judged, which the page shows without judging
// again; a change of it is a change of state too.
const uint8_t kPlacementNear = 1, kPlacementFar = 2, kPlacementMask = 3;
const uint8_t kLifted = 4, kOtherCamera = 8, kAimChecked = 16, kHidden = 32, kFailed = 64, kAimOutside = 128;
