// The trace: a CSV file with one row per frame, every frame kept, written
// as the flight goes. The README lists its columns with their units.
#pragma once

#include "report/flight_output.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TraceOutput : public FlightOutput {
public:
    // Writes to `file`, which the caller opened and will close.
    TraceOutput(const Scenario& scenario, FILE* file);
    void begin(const FlightLog& log) override;
    void frame(const FrameRecord& frame, const FrameJudgement& judgement, const FlightLog& log) override;
    void end(const FlightLog& log, const Verdict& verdict) override;

    // The header line, without its end of line.
    static const char* header();

private:
    // The text of the last value written in an angle column, kept because
    // far frames repeat theirs frame after frame.
    struct LastAngle {
        bool known = false;
        float value = 0.0f;
        char text[32];
        size_t length = 0;
    };
    char* writeTexts(char* p, const FrameRecord& f, const FlightLog& log);
    char* writeKeys(char* p, const FrameRecord& f, const FlightLog& log);
    const std::string& quotedTag(FourCharTag tag);
    void flush();
    FILE* file_;
    std::vector<std::string> siteNames_;  // quoted for CSV, by site
    // Rows not yet written: each row is written into this one buffer in
    // place, then the buffer to the file in pieces.
    std::unique_ptr<char[]> out_;
    size_t used_ = 0;
    std::string texts_;
    LastAngle pitch_, heading_;
    // The camera shown, quoted, as the rows before had it: it seldom changes.
    FourCharTag lastTag_ = 0;
    std::string lastTagText_;
};
