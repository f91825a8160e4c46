/*
 * Gathers a flight's frames into running totals, and turns the finished totals into the text
 * report, the verdict's wording and the exit status. SummaryOutput::frame must be called in flight
 * order: the first call fixes firstT, the latest one lastT and the final status. A Report then
 * refers to those totals together with the log, the scenario and the verdict, and summaryText
 * joins its sections from it. Texts are held as indices into the log's text store, which must
 * still hold them when the summary is written.
 */
#include "report/summary.h"

#include "flight/aim_check.h"
#include "scenario/clock_time.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string format(const char* pattern, ...) __attribute__((format(gnu_printf, 1, 2)));

// vsnprintf writes at most 1023 bytes and a terminating zero, so a longer line ends there. The
// warnings and the checks' reasons are appended with + instead and have no such limit.
std::string format(const char* pattern, ...)
{
    char text[1024];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

std::string pluginAndFrames(const Report& r)
{
    const FlightLog& log = r.log;
    const FlightSummary& s = r.summary;
    std::string out = format("%s: \"%s\" %s, interface version %d\n", log.viewName.c_str(), log.pluginName.c_str(),
                             log.pluginVersion.c_str(), int(log.sdkVersion));
    out += format("scenario:     %s\n", r.scenario.file.c_str());
    if (!r.scenario.siteSource.empty())
        out += format("sites:        %zu, %s\n", r.scenario.sites.size(), r.scenario.siteSource.c_str());
    // A frame is near, far or neither, never two of them, so this cannot go below zero: 100 frames
    // with 60 near and 30 far leave 10 not placed.
    const size_t none = s.frames - s.nearFrames - s.farFrames;
    out += format("frames:       %zu at %g a second, from t = %g to %g: %zu near, %zu far", s.frames,
                  r.scenario.frameRate, s.firstT, s.lastT, s.nearFrames, s.farFrames);
    out += none > 0 ? format(", %zu not placed\n", none) : std::string("\n");
    if (r.scenario.clockAtZero)
        out += "clock:        " + clockTimeText(*r.scenario.clockAtZero, 0.0) + " (UTC) at t = 0: frames from " +
               clockTimeText(*r.scenario.clockAtZero, s.firstT) + " to " +
               clockTimeText(*r.scenario.clockAtZero, s.lastT) + "\n";
    return out;
}

std::string textsAndBlocks(const Report& r)
{
    const FlightLog& log = r.log;
    const FlightSummary& s = r.summary;
    const std::vector<std::string>& store = *log.textStore;
    std::string out = format("texts shown:  %zu, %zu distinct; [n] is the number the plug-in gave with the text: 10 "
                             "with the site's name, 1 with the status line\n",
                             s.textsShown, s.texts.size());
    for (const TextCount& t : s.texts)
        out += format("  %8zu x [%d] \"%s\"\n", t.count, int(t.number), store[t.text].c_str());
    // The quoted string is a temporary that lives until format has returned, so its c_str() holds
    // for the call. The -1 for no status must not reach the store as an index.
    out += format("final status: %s\n",
                  s.finalStatus < 0 ? "(none shown)" : ("\"" + store[size_t(s.finalStatus)] + "\"").c_str());
    // Both conditions are needed: with 5 allocated, 5 released and 0 outstanding, a single foreign
    // release still gives the NOT wording.
    out += format("blocks:       %u allocated, %u released, %zu outstanding: %s\n", log.blocksAllocated,
                  log.blocksReleased, log.blocksOutstanding,
                  log.blocksOutstanding == 0 && log.foreignReleases == 0 ? "every block came back"
                                                                        : "NOT every block came back");
    if (log.foreignReleases > 0)
        out += format("              %u releases of blocks the host never handed out\n", log.foreignReleases);
    return out;
}

std::string aimAndFindings(const Report& r)
{
    const AimSummary& aim = r.summary.aim;
    const NonFiniteSummary& nonFinite = r.summary.nonFinite;
    std::string out;
    if (aim.checked == 0)
        out += format("aim error:    no near frame to check\n");
    else
        out += format("aim error:    %.3g rad at most in near frames (%s, t = %g); %zu checked, %zu lifted by "
                      "the ground check and %zu straight above or below left out\n",
                      aim.largest, aim.largestIsPitch ? "pitch" : "heading", aim.largestAt, aim.checked,
                      aim.lifted, aim.noDirection);
    if (aim.hiddenByGround > 0)
        out += format("finding:      the aircraft hidden by terrain in %zu near frames: the sight line from the "
                      "camera passes under the ground\n",
                      aim.hiddenByGround);
    if (nonFinite.frames > 0)
        out += format("non-finite:   %zu frames in which the plug-in handed back a NaN or infinite value; the "
                      "first at frame %zu (t = %g): %s\n",
                      nonFinite.frames, nonFinite.firstFrame, nonFinite.firstAt, joined(nonFinite.firstValues).c_str());
    for (const std::string& w : r.log.warnings)
        out += "warning:      " + w + "\n";
    return out;
}

}  // namespace

void SummaryOutput::frame(const FrameRecord& f, const FrameJudgement& judgement, const FlightLog& log)
{
    FlightSummary& s = summary_;
    if (s.frames++ == 0)
        s.firstT = f.t;
    s.lastT = f.t;
    s.nearFrames += f.placement == Placement::near;
    s.farFrames += f.placement == Placement::far;
    for (size_t i = 0; i < f.textCount; ++i) {
        const ShownText& t = log.frameTexts[i];
        // Mostly the text of the frame before: looked up only when another.
        const std::pair<int32_t, uint32_t> key(t.number, t.text);
        // lastText_ starts at size_t(-1), so the range test sends the first text to the index and
        // keeps the two reads after it in bounds. One text shown with two numbers makes two
        // entries.
        if (lastText_ >= s.texts.size() || s.texts[lastText_].number != t.number || s.texts[lastText_].text != t.text) {
            auto found = textIndex_.find(key);
            if (found == textIndex_.end()) {
                // The size before the push_back is the position the new entry will take, so the
                // map comes first. The count starts at 0 because the increment below counts this
                // showing too: A, B, A gives A at 0 with count 2 and B at 1 with count 1.
                found = textIndex_.emplace(key, s.texts.size()).first;
                s.texts.push_back({t.number, t.text, 0});
            }
            lastText_ = found->second;
        }
        ++s.texts[lastText_].count;
        if (t.number == kStatusTextNumber)
            s.finalStatus = int32_t(t.text);
    }
    s.textsShown += f.textCount;
    addToAimSummary(&s.aim, f, judgement);
    addToNonFiniteSummary(&s.nonFinite, f, judgement);
}

std::string outcomeText(const CheckOutcome& o)
{
    const std::string word = o.check->expectWord;
    // `expected` means that the scenario expects a failure, so the cases after this one swap the
    // sense: failing is then the good outcome and passing the bad one.
    if (!o.expected)
        return o.failed ? "FAILED" : "passed";
    if (o.failed)
        return "failed, as expected (expect " + word + ")";
    return "FAILED: passed, but the scenario expects it to fail (expect " + word + ")";
}

std::string verdictLine(const Verdict& v)
{
    if (v.passed())
        return "PASS, every check as it should be";
    return format("FAIL, see the checks above (exit status %d)", exitCode(ExitStatus::checkFailed));
}

std::string verdictText(const Verdict& v)
{
    std::string out;
    // The label is padded to 14 columns and a space follows, 15 in all, as wide as the verdict's
    // label with its spaces below.
    for (const CheckOutcome& o : v.checks)
        out += format("%-14s ", (std::string("check ") + o.check->id + ":").c_str()) + outcomeText(o) + ": " +
               o.reason + "\n";
    return out + "verdict:       " + verdictLine(v) + "\n";
}

ExitStatus exitStatusOf(const Verdict& verdict)
{
    return verdict.passed() ? ExitStatus::flown : ExitStatus::checkFailed;
}

ExitStatus exitStatusOf(const Report& r)
{
    // A difference from the other build is enough for checkFailed, even with a passing verdict; a
    // null comparison leaves the answer to the verdict alone.
    if (r.comparison && !r.comparison->identical())
        return ExitStatus::checkFailed;
    return exitStatusOf(r.verdict);
}

std::string summaryText(const Report& r)
{
    std::string out = pluginAndFrames(r) + textsAndBlocks(r) + aimAndFindings(r);
    // 13 columns and a space make 14, the width of the fixed labels such as "final status: "; a
    // longer name pushes its path to the right.
    for (const auto& file : r.files)
        out += format("%-13s %s\n", (file.first + ":").c_str(), file.second.c_str());
    if (r.comparison)
        out += comparisonText(*r.comparison, r.dll);
    return out + verdictText(r.verdict);
}
