// Columns: frame, time, the aircraft's position, the camera's reported
// position, the view's pitch and heading as the plug-in set them, near or far,
// whether the ground check lifted the camera, the ground under the camera, the
// aim errors, the nearest site and the texts shown in the frame as
// "[number] text", joined by " / ".
#include "report/trace_file.h"

#include "flight/aim_check.h"
#include "report/output_files.h"

namespace {

const char* const kHeader =
    "frame,t,aircraft_h0,aircraft_h1,aircraft_alt,camera_h0,camera_h1,camera_alt,pitch,heading,"
    "placement,lifted,ground_under_camera,aim_pitch_error,aim_heading_error,site,texts\n";

void appendQuoted(std::string* out, const std::string& text)
{
    out->push_back('"');
    for (char c : text) {
        if (c == '"')
            out->push_back('"');
        out->push_back(c);
    }
    out->push_back('"');
}

const char* placementName(Placement p)
{
    switch (p) {
    case Placement::near:
        return "near";
    case Placement::far:
        return "far";
    default:
        return "none";
    }
}

}  // namespace

std::string traceText(const Scenario& scenario, const FlightLog& log)
{
    std::string out;
    out.reserve(log.frames.size() * 180 + 256);
    out += kHeader;
    std::string texts;
    for (size_t i = 0; i < log.frames.size(); ++i) {
        const FrameRecord& f = log.frames[i];
        appendInteger(&out, (long long)i);
        out += ',';
        appendFixed(&out, f.t, 4);
        const double position[6] = {f.aircraft.h0, f.aircraft.h1, f.aircraft.alt,
                                    f.camera.h0,   f.camera.h1,   f.camera.alt};
        for (double value : position) {
            out += ',';
            appendFixed(&out, value, 4);
        }
        out += ',';
        appendShortest(&out, f.pitch);
        out += ',';
        appendShortest(&out, f.heading);
        out += ',';
        out += placementName(f.placement);
        out += f.lifted ? ",1," : ",0,";
        appendFixed(&out, f.groundUnderCamera, 4);
        const AimError aim = aimError(f);
        out += ',';
        if (aim.checked)
            appendShortest(&out, aim.pitch);
        out += ',';
        if (aim.checked)
            appendShortest(&out, aim.heading);
        out += ',';
        appendQuoted(&out, scenario.sites[f.site].name);
        out += ',';
        texts.clear();
        for (size_t t = f.firstText; t < f.firstText + f.textCount; ++t) {
            if (!texts.empty())
                texts += " / ";
            texts += '[';
            texts += std::to_string(log.texts[t].number);
            texts += "] ";
            texts += log.textStore[log.texts[t].text];
        }
        appendQuoted(&out, texts);
        out += '\n';
    }
    return out;
}
