// The emulator's verdict on a flight: four checks, each passed or failed,
// and whether the scenario expected it to fail. A check that the scenario
// expects to fail passes the flight by failing, and fails it by passing:
// such a scenario is there to show that the emulator catches the fault.
#pragma once

#include "flight/aim_check.h"
#include "flight/flight.h"

#include <string>

// Frames in which the plug-in handed back a NaN or infinite value: the
// reported camera position, the pitch or the heading.
struct NonFiniteSummary {
    size_t frames = 0;
    double firstAt = 0.0;      // time of the first such frame
    size_t firstFrame = 0;
    std::string firstWhat;     // which values, in the first such frame, e.g. "camera h0, pitch"
};

// Counts one more frame; frames the plug-in did not place count for nothing.
void addToNonFiniteSummary(NonFiniteSummary* summary, const FrameRecord& frame);

struct CheckOutcome {
    bool failed;    // the check itself found a fault
    bool expected;  // the scenario expects it to fail
    bool passes() const { return failed == expected; }
    std::string finding;  // what the check saw, in a few words
};

struct Verdict {
    CheckOutcome checks[kCheckCount];  // by Check
    bool passed() const
    {
        for (const CheckOutcome& c : checks)
            if (!c.passes())
                return false;
        return true;
    }
};

// The aim check looks at near frames that the ground check left alone; it
// fails when any error is larger than `aimTolerance` radians (a NaN angle
// always is). With no near frame to look at it passes.
Verdict verdictOf(const Scenario& scenario, const FlightLog& log, const AimSummary& aim,
                  const NonFiniteSummary& nonFinite, double aimTolerance);

// The lines that end the summary: one per check, then the verdict.
std::string verdictText(const Verdict& verdict);
