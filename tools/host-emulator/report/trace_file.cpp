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

// Rows are gathered and written in pieces of about this size.
const size_t kFlushBytes = 1 << 16;

void TraceOutput::begin(const FlightLog&)
{
    out_.reserve(kFlushBytes + 4096);
    out_ += kHeader;
}

void TraceOutput::frame(const FrameRecord& f, const FlightLog& log)
{
    appendInteger(&out_, (long long)f.index);
    out_ += ',';
    appendFixed(&out_, f.t, 4);
    const double position[6] = {f.aircraft.h0, f.aircraft.h1, f.aircraft.alt,
                                f.camera.h0,   f.camera.h1,   f.camera.alt};
    for (double value : position) {
        out_ += ',';
        appendFixed(&out_, value, 4);
    }
    out_ += ',';
    appendShortest(&out_, f.pitch);
    out_ += ',';
    appendShortest(&out_, f.heading);
    out_ += ',';
    out_ += placementName(f.placement);
    out_ += f.lifted ? ",1," : ",0,";
    appendFixed(&out_, f.groundUnderCamera, 4);
    const AimError aim = aimError(f);
    out_ += ',';
    if (aim.checked)
        appendShortest(&out_, aim.pitch);
    out_ += ',';
    if (aim.checked)
        appendShortest(&out_, aim.heading);
    out_ += ',';
    appendQuoted(&out_, scenario_.sites[f.site].name);
    out_ += ',';
    texts_.clear();
    for (size_t t = 0; t < f.textCount; ++t) {
        if (!texts_.empty())
            texts_ += " / ";
        texts_ += '[';
        texts_ += std::to_string(f.texts[t].number);
        texts_ += "] ";
        texts_ += (*log.textStore)[f.texts[t].text];
    }
    appendQuoted(&out_, texts_);
    out_ += '\n';
    if (out_.size() >= kFlushBytes)
        flush();
}

void TraceOutput::end(const FlightLog&)
{
    flush();
}

void TraceOutput::flush()
{
    std::fwrite(out_.data(), 1, out_.size(), file_);
    out_.clear();
}
