#include "report/summary.h"

#include "flight/aim_check.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <utility>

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

std::string summaryText(const Scenario& scenario, const FlightLog& log, const std::string& tracePath,
                        const std::string& picturePath)
{
    std::string out;
    out += format("%s: \"%s\" %s, interface version %d\n", log.viewName.c_str(), log.pluginName.c_str(),
                  log.pluginVersion.c_str(), int(log.sdkVersion));
    out += format("scenario:     %s\n", scenario.file.c_str());

    size_t near = 0, far = 0;
    for (const FrameRecord& f : log.frames) {
        near += f.placement == Placement::near;
        far += f.placement == Placement::far;
    }
    const size_t none = log.frames.size() - near - far;
    out += format("frames:       %zu at %g a second, from t = %g to %g: %zu near, %zu far", log.frames.size(),
                  scenario.frameRate, log.frames.front().t, log.frames.back().t, near, far);
    out += none > 0 ? format(", %zu not placed\n", none) : std::string("\n");

    // Each distinct text once, in the order it first appeared.
    std::map<std::pair<int32_t, uint32_t>, size_t> counts;
    std::vector<std::pair<int32_t, uint32_t>> order;
    int32_t finalStatus = -1;
    for (const ShownText& t : log.texts) {
        const auto key = std::make_pair(t.number, t.text);
        if (counts[key]++ == 0)
            order.push_back(key);
        if (t.number == kStatusTextNumber)
            finalStatus = int32_t(t.text);
    }
    out += format("texts shown:  %zu, %zu distinct\n", log.texts.size(), order.size());
    for (const auto& key : order)
        out += format("  %8zu x [%d] \"%s\"\n", counts[key], int(key.first), log.textStore[key.second].c_str());
    out += format("final status: %s\n",
                  finalStatus < 0 ? "(none shown)" : ("\"" + log.textStore[finalStatus] + "\"").c_str());

    out += format("blocks:       %u allocated, %u released, %zu outstanding: %s\n", log.blocksAllocated,
                  log.blocksReleased, log.blocksOutstanding,
                  log.blocksOutstanding == 0 && log.foreignReleases == 0 ? "every block came back"
                                                                        : "NOT every block came back");
    if (log.foreignReleases > 0)
        out += format("              %u releases of blocks the host never handed out\n", log.foreignReleases);

    const AimSummary aim = summarizeAim(log.frames);
    if (aim.checked == 0)
        out += format("aim error:    no near frame to check\n");
    else
        out += format("aim error:    %.3g rad at most in near frames (%s, t = %g); %zu checked, %zu lifted by "
                      "the ground check and %zu straight above or below left out\n",
                      aim.largest, aim.largestIsPitch ? "pitch" : "heading", aim.largestAt, aim.checked,
                      aim.lifted, aim.noDirection);

    for (const std::string& w : log.warnings)
        out += "warning:      " + w + "\n";
    out += "trace:        " + tracePath + "\n";
    out += "picture:      " + picturePath + "\n";
    return out;
}
