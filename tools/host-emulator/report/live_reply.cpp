/*
 * Writes each frame's camera and texts as lines of plain text and flushes after every frame, so
 * that a reader waiting for the reply gets it before the next frame.
 */
#include "report/live_reply.h"

#include <string>

namespace {

const char* placementWord(Placement p)
{
    return p == Placement::near ? "near" : p == Placement::far ? "far" : "none";
}

}  // namespace

void LiveReplyOutput::frame(const FrameRecord& f, const FrameJudgement&, const FlightLog& log)
{
    // Seventeen digits read back as the same double; nine as the same float.
    std::fprintf(out_, "camera %.17g %.17g %.17g %.9g %.9g %s %u\n", f.camera.h0, f.camera.h1, f.camera.alt,
                 double(f.pitch), double(f.heading), placementWord(f.placement), unsigned(f.textCount));
    for (size_t i = 0; i < f.textCount; ++i) {
        std::string hex;
        // Taken as unsigned so that bytes from 128 up index the digits correctly: 0xE9 gives "e9".
        for (unsigned char c : (*log.textStore)[log.frameTexts[i].text]) {
            static const char kDigits[] = "0123456789abcdef";
            hex += kDigits[c >> 4];
            hex += kDigits[c & 15];
        }
        // An empty text is written as "-", so the line always has its third field.
        std::fprintf(out_, "text %d %s\n", int(log.frameTexts[i].number), hex.empty() ? "-" : hex.c_str());
    }
    std::fflush(out_);
}

void LiveReplyOutput::end(const FlightLog&, const Verdict&)
{
    std::fputs("end\n", out_);
    std::fflush(out_);
}
