// What a flight leaves behind, output by output. Each takes the frames in
// order as the receiver judged them (flight/frame_pipe.h), then its end,
// once the flight is complete and its verdict made: the verdict is made
// once, of the whole flight, and handed to every output that tells it.
#pragma once

#include "flight/frame_pipe.h"
#include "report/checks.h"

#include <vector>

class FlightOutput : public FrameOutput {
public:
    // After DestroyObject, DLLKill and the unload: the block counts and
    // warnings are in `log`.
    virtual void end(const FlightLog& log, const Verdict& verdict)
    {
        (void)log;
        (void)verdict;
    }
};

// Ends each output of `inTurn` in its order, and meanwhile each of `apart`
// on a thread of its own; returns when every one has ended, and throws
// what the first of them threw.
void endOutputs(const FlightLog& log, const Verdict& verdict, const std::vector<FlightOutput*>& inTurn,
                const std::vector<FlightOutput*>& apart);
