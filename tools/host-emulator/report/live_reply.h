// What a live flight hands back to the bridge after each frame's update, on
// standard output, flushed at once, LF:
//   camera H0 H1 ALT PITCH HEADING PLACEMENT TEXTS
//   text NUMBER HEX        TEXTS times: each text shown in the frame, its bytes in hex
// and "end" after the last frame. The summary follows "end" as usual.
#pragma once

#include "report/flight_output.h"

#include <cstdio>

class LiveReplyOutput : public FlightOutput {
public:
    explicit LiveReplyOutput(FILE* out) : out_(out) {}
    void frame(const FrameRecord& frame, const FrameJudgement& judgement, const FlightLog& log) override;
    void end(const FlightLog& log, const Verdict& verdict) override;

private:
    FILE* out_;
};
