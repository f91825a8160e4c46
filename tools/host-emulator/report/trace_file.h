// The trace: a CSV file with one row per frame, every frame kept, written
// as the flight goes.
#pragma once

#include "flight/flight.h"

#include <cstdio>
#include <string>

class TraceOutput : public FlightOutput {
public:
    // Writes to `file`, which the caller opened and will close.
    TraceOutput(const Scenario& scenario, FILE* file) : scenario_(scenario), file_(file) {}
    void begin(const FlightLog& log) override;
    void frame(const FrameRecord& frame, const FlightLog& log) override;
    void end(const FlightLog& log) override;

private:
    void flush();
    const Scenario& scenario_;
    FILE* file_;
    std::string out_;  // rows not yet written
    std::string texts_;
};
