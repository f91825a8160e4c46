/*
 * Turns what was measured during a flight into the outcomes of the checks and the text that ends
 * the summary. addToNonFiniteSummary runs frame by frame and gathers its counts in a summary the
 * caller owns. After the flight, verdictOf weighs that summary, the aim summary and the flight
 * log, and sets each outcome beside what the scenario expects; verdictText then only words the
 * result. Labels, expectations and outcomes are all indexed by Check, so their orders must agree.
 */
#include "report/verdict.h"

#include <cmath>
#include <cstdio>

namespace {

// `pattern` must hold exactly one conversion, for a double; text beyond 63 characters is cut off.
std::string number(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// What each check is called in the summary's last lines, by Check.
const char* const kCheckLabels[kCheckCount] = {"aim", "blocks", "finite", "manners"};

}  // namespace

void addToNonFiniteSummary(NonFiniteSummary* s, const FrameRecord& f)
{
    if (f.placement == Placement::none)
        return;
    const struct {
        const char* name;
        double value;
    } values[] = {{"camera h0", f.camera.h0}, {"camera h1", f.camera.h1}, {"camera alt", f.camera.alt},
                  {"pitch", f.pitch},         {"heading", f.heading}};
    bool finite = true;
    for (const auto& v : values)
        finite = finite && std::isfinite(v.value);
    if (finite)
        return;
    // Which values, for the first such frame only: no work per frame after it.
    if (s->frames++ == 0) {
        s->firstAt = f.t;
        s->firstFrame = f.index;
        for (const auto& v : values)
            if (!std::isfinite(v.value))
                s->firstWhat += (s->firstWhat.empty() ? "" : ", ") + std::string(v.name);
    }
}

Verdict verdictOf(const Scenario& scenario, const FlightLog& log, const AimSummary& aim,
                  const NonFiniteSummary& nonFinite, double aimTolerance)
{
    Verdict v;
    // CheckOutcome gives its flags no default, so each check needs `expected` set here and
    // `failed` set below before the verdict is returned.
    for (int c = 0; c < kCheckCount; ++c)
        v.checks[c].expected = scenario.expectedToFail[c];

    CheckOutcome& a = v.checks[int(Check::aim)];
    // Negating <= rather than writing > makes a NaN maximum fail, since every comparison with NaN
    // is false. An error equal to the tolerance still passes.
    a.failed = aim.checked > 0 && !(aim.largest <= aimTolerance);
    if (aim.checked == 0)
        a.finding = "no near frame to check";
    else
        a.finding = number("%.3g rad at most", aim.largest) + (a.failed ? ", beyond " : ", within ") +
                    number("the tolerance of %g rad", aimTolerance) + ", in " + std::to_string(aim.checked) +
                    " near frames not lifted";

    CheckOutcome& b = v.checks[int(Check::blocks)];
    // Either count alone fails the check, so the finding gives both and one of them may read 0.
    b.failed = log.blocksOutstanding > 0 || log.foreignReleases > 0;
    if (!b.failed)
        b.finding = "every block came back; none released twice or without being handed out";
    else
        b.finding = std::to_string(log.blocksOutstanding) + " not given back, " +
                    std::to_string(log.foreignReleases) + " released twice or never handed out";

    CheckOutcome& n = v.checks[int(Check::finite)];
    n.failed = nonFinite.frames > 0;
    n.finding = n.failed ? std::to_string(nonFinite.frames) + " frames with a NaN or infinite value handed back"
                         : "no NaN or infinite position or angle handed back";

    CheckOutcome& m = v.checks[int(Check::manners)];
    m.failed = !log.warnings.empty();
    m.finding = m.failed ? std::to_string(log.warnings.size()) + " warnings about the plug-in's manners"
                         : "the host found nothing to object to in the plug-in's manners";
    return v;
}

std::string verdictText(const Verdict& v)
{
    std::string out;
    for (int c = 0; c < kCheckCount; ++c) {
        const CheckOutcome& o = v.checks[c];
        std::string outcome;
        // An expected failure is worded as such, and an unexpected pass as FAILED, because
        // passes() compares the two flags.
        if (!o.expected)
            outcome = o.failed ? "FAILED" : "passed";
        else if (o.failed)
            outcome = std::string("failed, as expected (expect ") + kExpectNames[c] + ")";
        else
            outcome = std::string("FAILED: passed, but the scenario expects it to fail (expect ") + kExpectNames[c] + ")";
        char line[64];
        // Padding to 14 fits the longest label, "check manners:", so the findings line up with the
        // verdict's own line.
        std::snprintf(line, sizeof line, "%-14s ", (std::string("check ") + kCheckLabels[c] + ":").c_str());
        out += line + outcome + ": " + o.finding + "\n";
    }
    out += v.passed() ? "verdict:       PASS, every check as it should be\n"
                      : "verdict:       FAIL, see the checks above (exit status 4)\n";
    return out;
}
