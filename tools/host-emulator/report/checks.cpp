/*
 * Turns what was gathered of a flight into a verdict by running one table of checks. Each check is
 * a function that takes a CheckInput and returns whether it failed and why; verdictOf calls them
 * in table order and joins each finding with the scenario's expectations. addToNonFiniteSummary
 * fills its summary frame by frame, so the whole flight must have gone through it before the
 * verdict is made. checkExpectations refuses expectations that name no check of the table.
 */
#include "report/checks.h"

#include "scenario/input_error.h"

#include <cmath>
#include <cstdio>

namespace {

// The pattern must take exactly one double. Text beyond 63 characters is cut off.
std::string number(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The aim check looks at near frames that the ground check left alone; it
// fails when any of them was judged outside the tolerance (a NaN angle
// always is). With no near frame to look at it passes. Its words hold no
// NaN or infinite number, so that every output can show them as they are.
CheckFinding aimCheck(const CheckInput& in)
{
    const AimSummary& aim = in.aim;
    if (aim.checked == 0)
        return {false, "no near frame to check"};
    const bool failed = aim.outside > 0;
    // The largest error may itself be NaN or infinite, and is then told in words.
    const std::string largest =
        std::isfinite(aim.largest) ? number("%.3g rad at most", aim.largest) : "a NaN or infinite error";
    return {failed, largest + (failed ? ", beyond " : ", within ") +
                        number("the tolerance of %g rad", in.aimTolerance) + ", in " + std::to_string(aim.checked) +
                        " near frames not lifted"};
}

CheckFinding blocksCheck(const CheckInput& in)
{
    const FlightLog& log = in.log;
    // Both counts must be zero, since a block released wrongly does not make up for one still
    // outstanding.
    if (log.blocksOutstanding == 0 && log.foreignReleases == 0)
        return {false, "every block came back; none released twice or without being handed out"};
    return {true, std::to_string(log.blocksOutstanding) + " not given back, " + std::to_string(log.foreignReleases) +
                      " released twice or never handed out"};
}

CheckFinding finiteCheck(const CheckInput& in)
{
    if (in.nonFinite.frames == 0)
        return {false, "no NaN or infinite position or angle handed back"};
    return {true, std::to_string(in.nonFinite.frames) + " frames with a NaN or infinite value handed back"};
}

CheckFinding mannersCheck(const CheckInput& in)
{
    if (in.log.warnings.empty())
        return {false, "the host found nothing to object to in the plug-in's manners"};
    return {true, std::to_string(in.log.warnings.size()) + " warnings about the plug-in's manners"};
}

std::string expectWords()
{
    std::string words;
    // Puts " and " before the last word and commas between the others: "aim-error, block-leak,
    // non-finite and warning".
    for (size_t c = 0; c < kCheckCount; ++c)
        words += std::string(c == 0 ? "" : c + 1 == kCheckCount ? " and " : ", ") + kChecks[c].expectWord;
    return words;
}

}  // namespace

// The functions above and the outputs go by this table, so a check added here is evaluated and
// listed without further change. Each expectWord must be unique, or one expectation would invert
// two checks.
const Check kChecks[] = {
    {"aim", "aim-error",
     "in near frames the ground check left alone, the view the plug-in set points from the camera it reported at "
     "the aircraft, within the aim tolerance",
     &aimCheck},
    {"blocks", "block-leak",
     "every block the plug-in had the host allocate came back, none released twice or without being handed out",
     &blocksCheck},
    {"finite", "non-finite", "the plug-in handed back no NaN or infinite camera position, pitch or heading",
     &finiteCheck},
    {"manners", "warning", "the host had no warning about the plug-in's manners", &mannersCheck},
};
const size_t kCheckCount = sizeof kChecks / sizeof kChecks[0];

void addToNonFiniteSummary(NonFiniteSummary* s, const FrameRecord& f, const FrameJudgement& j)
{
    // The judgement decides whether the frame counts; the values themselves are looked at only to
    // name them.
    if (!j.notFinite)
        return;
    // Which values, for the first such frame only: no work per frame after it.
    if (s->frames++ == 0) {
        const struct {
            const char* name;
            double value;
        } values[] = {{"camera h0", f.camera.h0}, {"camera h1", f.camera.h1}, {"camera alt", f.camera.alt},
                      {"pitch", f.pitch},         {"heading", f.heading}};
        s->firstAt = f.t;
        s->firstFrame = f.index;
        for (const auto& v : values)
            if (!std::isfinite(v.value))
                s->firstValues.push_back(v.name);
    }
}

bool Verdict::passed() const
{
    for (const CheckOutcome& c : checks)
        if (!c.passes())
            return false;
    return true;
}

// Without this, a misspelt word would match no check in verdictOf and be passed over in silence.
void checkExpectations(const Scenario& scenario)
{
    for (const Expectation& e : scenario.expectations) {
        bool known = false;
        for (size_t c = 0; c < kCheckCount; ++c)
            known = known || e.word == kChecks[c].expectWord;
        if (!known)
            throw InputError(scenario.file, e.line,
                             "unknown expectation " + echoed(e.word) + "; the checks are " + expectWords());
    }
}

// Evaluates every check even after one has failed, so that the outputs can tell all of them. Each
// outcome points into kChecks, which lasts as long as the program.
Verdict verdictOf(const Scenario& scenario, const CheckInput& input)
{
    Verdict v;
    for (size_t c = 0; c < kCheckCount; ++c) {
        const Check& check = kChecks[c];
        // A word expected twice counts as expected once; the repetition does not cancel it.
        bool expected = false;
        for (const Expectation& e : scenario.expectations)
            expected = expected || e.word == check.expectWord;
        CheckFinding finding = check.evaluate(input);
        v.checks.push_back({&check, finding.failed, expected, std::move(finding.reason)});
    }
    v.aim = input.aim;
    return v;
}
