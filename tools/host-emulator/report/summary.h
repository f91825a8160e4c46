// The summary of a flight: printed as text on standard output, and written
// as JSON with --json. Both tell the same, from one Report.
#pragma once

#include "flight/aim_check.h"
#include "flight/flight.h"
#include "report/build_comparison.h"
#include "report/checks.h"
#include "report/flight_output.h"
#include "exit/exit_status.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class JsonWriter;  // report/json_writer.h

// One distinct text with the number it was shown with, and how often.
struct TextCount {
    int32_t number;
    uint32_t text;  // into the text store
    size_t count;
};

// What the summary gathers of the frames.
struct FlightSummary {
    size_t frames = 0, nearFrames = 0, farFrames = 0;
    double firstT = 0.0, lastT = 0.0;
    std::vector<TextCount> texts;  // in the order first shown
    size_t textsShown = 0;
    int32_t finalStatus = -1;  // the last status line shown, into the text store, or -1
    AimSummary aim;
    NonFiniteSummary nonFinite;
};

class SummaryOutput : public FlightOutput {
public:
    void frame(const FrameRecord& frame, const FrameJudgement& judgement, const FlightLog& log) override;
    const FlightSummary& summary() const { return summary_; }

private:
    FlightSummary summary_;
    std::map<std::pair<int32_t, uint32_t>, size_t> textIndex_;  // into summary_.texts
    size_t lastText_ = size_t(-1);  // the one found last, into summary_.texts
};

// Everything the summary tells of one flight.
struct Report {
    const Scenario& scenario;
    const FlightLog& log;
    const FlightSummary& summary;
    const Verdict& verdict;
    double aimTolerance;  // radians
    std::string dll;      // the plug-in's file
    // The outputs written, as (what, path), in the order to list them.
    std::vector<std::pair<std::string, std::string>> files;
    // With --compare, what the other build's flight was found to differ in.
    const BuildDifferences* comparison = nullptr;
};

// 0 when every check came out as the scenario expects, 4 when not: the one
// tally of the verdict.
ExitStatus exitStatusOf(const Verdict& verdict);
// The run's: the verdict's, and 4 as well when the other build flew otherwise.
ExitStatus exitStatusOf(const Report& report);

// The text, ending with the verdict's lines: one a check, then the verdict.
std::string summaryText(const Report& report);

// Those lines and their parts, as the replay page and the picture show
// them too: a check's outcome ("passed", "FAILED", or how it went against
// the scenario's expectation), and the verdict ("PASS, every check ...").
std::string verdictText(const Verdict& verdict);
std::string outcomeText(const CheckOutcome& outcome);
std::string verdictLine(const Verdict& verdict);

// The same as one JSON object (docs/host-emulator.md lists its members).
void writeSummaryJson(JsonWriter* out, const Report& report);
