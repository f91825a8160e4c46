#include "report/summary.h"

#include "flight/aim_check.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string format(const char* pattern, ...) __attribute__((format(gnu_printf, 1, 2)));

std::string format(const char* pattern, ...)
{
    char text[1024];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

}  // namespace

void SummaryOutput::frame(const FrameRecord& f, const FlightLog&)
{
    if (frames_++ == 0)
        firstT_ = f.t;
    lastT_ = f.t;
    near_ += f.placement == Placement::near;
    far_ += f.placement == Placement::far;
    for (size_t i = 0; i < f.textCount; ++i) {
        const ShownText& t = f.texts[i];
        const auto key = std::make_pair(t.number, t.text);
        if (textCounts_[key]++ == 0)
            textOrder_.push_back(key);
        if (t.number == kStatusTextNumber)
            finalStatus_ = int32_t(t.text);
    }
    textsShown_ += f.textCount;
    addToAimSummary(&aim_, f);
    addToNonFiniteSummary(&nonFinite_, f);
}

bool SummaryOutput::passed(const Scenario& scenario, const FlightLog& log) const
{
    return verdictOf(scenario, log, aim_, nonFinite_, aimTolerance_).passed();
}

std::string SummaryOutput::text(const Scenario& scenario, const FlightLog& log,
                                const std::vector<std::pair<std::string, std::string>>& files) const
{
    const std::vector<std::string>& store = *log.textStore;
    std::string out;
    out += format("%s: \"%s\" %s, interface version %d\n", log.viewName.c_str(), log.pluginName.c_str(),
                  log.pluginVersion.c_str(), int(log.sdkVersion));
    out += format("scenario:     %s\n", scenario.file.c_str());

    const size_t none = frames_ - near_ - far_;
    out += format("frames:       %zu at %g a second, from t = %g to %g: %zu near, %zu far", frames_,
                  scenario.frameRate, firstT_, lastT_, near_, far_);
    out += none > 0 ? format(", %zu not placed\n", none) : std::string("\n");

    out += format("texts shown:  %zu, %zu distinct; [n] is the number the plug-in gave with the text: 10 with the "
                  "site's name, 1 with the status line\n",
                  textsShown_, textOrder_.size());
    for (const auto& key : textOrder_)
        out += format("  %8zu x [%d] \"%s\"\n", textCounts_.at(key), int(key.first), store[key.second].c_str());
    out += format("final status: %s\n",
                  finalStatus_ < 0 ? "(none shown)" : ("\"" + store[size_t(finalStatus_)] + "\"").c_str());

    out += format("blocks:       %u allocated, %u released, %zu outstanding: %s\n", log.blocksAllocated,
                  log.blocksReleased, log.blocksOutstanding,
                  log.blocksOutstanding == 0 && log.foreignReleases == 0 ? "every block came back"
                                                                        : "NOT every block came back");
    if (log.foreignReleases > 0)
        out += format("              %u releases of blocks the host never handed out\n", log.foreignReleases);

    const AimSummary& aim = aim_;
    if (aim.checked == 0)
        out += format("aim error:    no near frame to check\n");
    else
        out += format("aim error:    %.3g rad at most in near frames (%s, t = %g); %zu checked, %zu lifted by "
                      "the ground check and %zu straight above or below left out\n",
                      aim.largest, aim.largestIsPitch ? "pitch" : "heading", aim.largestAt, aim.checked,
                      aim.lifted, aim.noDirection);
    if (nonFinite_.frames > 0)
        out += format("non-finite:   %zu frames in which the plug-in handed back a NaN or infinite value; the "
                      "first at frame %zu (t = %g): %s\n",
                      nonFinite_.frames, nonFinite_.firstFrame, nonFinite_.firstAt, nonFinite_.firstWhat.c_str());

    for (const std::string& w : log.warnings)
        out += "warning:      " + w + "\n";
    for (const auto& file : files)
        out += format("%-13s %s\n", (file.first + ":").c_str(), file.second.c_str());
    out += verdictText(verdictOf(scenario, log, aim_, nonFinite_, aimTolerance_));
    return out;
}
