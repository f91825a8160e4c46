// The short summary printed on standard output after a flight.
#pragma once

#include "flight/aim_check.h"
#include "flight/flight.h"
#include "report/verdict.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class SummaryOutput : public FlightOutput {
public:
    explicit SummaryOutput(double aimTolerance) : aimTolerance_(aimTolerance) {}
    void frame(const FrameRecord& frame, const FlightLog& log) override;

    // `files` are the outputs written, as (what, path), in the order to list them.
    // It ends with the verdict's lines.
    std::string text(const Scenario& scenario, const FlightLog& log,
                     const std::vector<std::pair<std::string, std::string>>& files) const;

    // After the flight: did every check come out as the scenario expects?
    // The exit status says so too: 0 when it did, 4 when not.
    bool passed(const Scenario& scenario, const FlightLog& log) const;

private:
    double aimTolerance_;  // radians
    size_t frames_ = 0, near_ = 0, far_ = 0;
    double firstT_ = 0.0, lastT_ = 0.0;
    // Each distinct text with its number once, in the order it first appeared.
    std::map<std::pair<int32_t, uint32_t>, size_t> textCounts_;
    std::vector<std::pair<int32_t, uint32_t>> textOrder_;
    size_t textsShown_ = 0;
    int32_t finalStatus_ = -1;
    AimSummary aim_;
    NonFiniteSummary nonFinite_;
};
