// The emulator's verdict on a flight: one table of checks, each passed or
// failed. A scenario may expect a check to fail, with the check's `expect`
// word: then its failing passes the flight and its passing fails it. Such a
// scenario is there to show that the emulator catches the fault.
#pragma once

#include "flight/aim_check.h"
#include "flight/flight.h"

#include <string>
#include <vector>

// Frames in which the plug-in handed back a NaN or infinite value: the
// reported camera position, the pitch or the heading.
struct NonFiniteSummary {
    size_t frames = 0;
    double firstAt = 0.0;  // time of the first such frame
    size_t firstFrame = 0;
    std::vector<std::string> firstValues;  // which values, in the first such frame: "camera h0", "pitch"
};

// Counts one more frame, as judged; frames the plug-in did not place count for nothing.
void addToNonFiniteSummary(NonFiniteSummary* summary, const FrameRecord& frame, const FrameJudgement& judgement);

// What the checks look at: the flight's log, and what was gathered of its frames.
struct CheckInput {
    const FlightLog& log;
    const AimSummary& aim;
    const NonFiniteSummary& nonFinite;
    double aimTolerance;  // radians
};

struct CheckFinding {
    bool failed;         // the check found a fault
    std::string reason;  // what it saw, in a few words
};

struct Check {
    const char* id;           // "aim": its name in the summary and in --json
    const char* expectWord;   // "aim-error": the word of the scenario's `expect` that inverts it
    const char* description;  // what it asks, in one line
    CheckFinding (*evaluate)(const CheckInput& input);
};

// Every check of the verdict, in the order the summary lists them.
extern const Check kChecks[];
extern const size_t kCheckCount;

struct CheckOutcome {
    const Check* check;
    bool failed;    // the check found a fault
    bool expected;  // the scenario expects it to fail
    std::string reason;
    bool passes() const { return failed == expected; }
};

// Made once, after the flight, and handed to every output that tells it.
struct Verdict {
    std::vector<CheckOutcome> checks;  // in the table's order
    // What the aim check looked at, for the outputs that tell its details.
    AimSummary aim;
    bool passed() const;
};

// Throws InputError at the line of the scenario's first `expect` whose word
// is no check's.
void checkExpectations(const Scenario& scenario);

// Every check of the table, evaluated, with the scenario's expectations.
Verdict verdictOf(const Scenario& scenario, const CheckInput& input);
