// Two builds of a plug-in flown over the same scenario (--compare): where
// their cameras part. The other build flies first, and CameraRecorder keeps
// what its camera did, frame by frame, in a temporary file, so that what
// the emulator holds still does not grow with the flight; then this build
// flies, and BuildComparison reads the other's frames back beside its own.
// Frames are the same only to the bit: the placement, the reported
// position, both angles, and the texts shown with their numbers.
#pragma once

#include "report/flight_output.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class JsonWriter;  // report/json_writer.h

// One frame of the other build's camera, as the recorder keeps it: in the
// comparison's file followed by its texts (each its number, its length and
// its bytes), in the replay page's alone, with the texts only as their hash.
struct OtherCameraFrame {
    Position camera;
    float pitch, heading;
    uint32_t placement;
    uint32_t textCount;
    uint64_t texts;  // textsHash()
};

// What of another build's frame differs from this build's, to the bit.
struct CameraDifference {
    bool placement, position, pitch, heading;
    bool any() const { return placement || position || pitch || heading; }
};
CameraDifference cameraDifference(const OtherCameraFrame& other, const FrameRecord& frame);

// A hash of the texts a frame showed, each with its number, in order: two
// frames whose texts differ have different hashes but for a chance of one
// in 2^64.
uint64_t textsHash(const FrameRecord& frame, const FlightLog& log);

// Writes each frame's camera to `file`, and to `pageFile` as the replay
// page takes it; the caller opened both for writing and reading in binary,
// and will close them.
class CameraRecorder : public FlightOutput {
public:
    CameraRecorder(FILE* file, FILE* pageFile) : file_(file), pageFile_(pageFile) {}
    void frame(const FrameRecord& frame, const FrameJudgement& judgement, const FlightLog& log) override;
    size_t frames() const { return frames_; }

private:
    FILE* file_;
    FILE* pageFile_;
    std::string scratch_;
    size_t frames_ = 0;
};

// A stretch of frames that differ, first to last.
struct FrameRange {
    size_t first, last;
};

// The largest difference of one kind, and the frame it was at.
struct LargestDifference {
    double value = 0.0;
    long long frame = -1;  // -1 when there was none
};

// A frame whose texts differ: each build's, as "[number] text".
struct TextDifference {
    size_t frame;
    double t;
    std::vector<std::string> here, other;
};

// What the comparison found.
struct BuildDifferences {
    std::string other;  // the other build's file, as given
    size_t frames = 0, otherFrames = 0;
    size_t differing = 0;  // frames that differ, of those both flew
    long long firstFrame = -1;
    double firstT = 0.0;
    std::vector<std::string> firstWhat;  // "placement", "position", "pitch", "heading", "texts"
    std::vector<FrameRange> ranges;  // the first kMostRanges
    size_t rangesLeftOut = 0;
    LargestDifference position, pitch, heading;  // position: the distance between the two cameras
    std::vector<TextDifference> texts;  // the first kMostTexts
    size_t textFramesLeftOut = 0;
    bool identical() const { return differing == 0 && frames == otherFrames; }
};

const size_t kMostRanges = 50;
const size_t kMostTexts = 10;

// Reads the other build's frames from `file` (a CameraRecorder's, rewound)
// beside this build's, in order.
class BuildComparison : public FlightOutput {
public:
    BuildComparison(FILE* file, const std::string& other, size_t otherFrames);
    void frame(const FrameRecord& frame, const FrameJudgement& judgement, const FlightLog& log) override;
    const BuildDifferences& differences() const { return found_; }

private:
    void differs(const FrameRecord& frame, const std::vector<std::string>& what);
    FILE* file_;
    BuildDifferences found_;
    bool sameTexts(const FrameRecord& frame, const FlightLog& log) const;
    std::vector<std::string> otherTextsShown() const;
    // The other build's texts of the frame, by number, their room kept from frame to frame.
    std::vector<std::pair<int32_t, std::string>> otherTexts_;
    size_t otherTextCount_ = 0;
    long long lastDiffering_ = -1;  // the last frame that differed
};

// The summary's lines of the comparison, each ending in a newline; `here`
// names this build.
std::string comparisonText(const BuildDifferences& d, const std::string& here);

// The same as the JSON summary's member "compare" (docs/host-emulator.md).
void writeComparisonJson(JsonWriter* out, const BuildDifferences& d);
