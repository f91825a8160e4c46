// Columns: frame, time, the aircraft's position, the camera's reported
// position, the view's pitch and heading as the plug-in set them, near or far,
// whether the ground check lifted the camera, the ground under the camera, the
// aim errors, the nearest site, the texts shown in the frame as
// "[number] text" joined by " / ", the key events delivered just before the
// frame (name, code, word and HandleKey's answer; several joined by " / "),
// and the tag of the camera the host was showing.
//
// Positions, times and the ground have four decimals, exactly rounded; the
// angles and aim errors are the shortest text that reads back as the same
// value. A replay writes millions of numbers, so a row is built in place
// without the C library's formatting.
#include "report/trace_file.h"

#include "flight/aim_check.h"
#include "report/number_text.h"

#include <charconv>
#include <cstring>

namespace {

const char* const kHeader =
    "frame,t,aircraft_h0,aircraft_h1,aircraft_alt,camera_h0,camera_h1,camera_alt,pitch,heading,"
    "placement,lifted,ground_under_camera,aim_pitch_error,aim_heading_error,site,texts,"
    "key,key_code,key_word,key_answer,active_camera";

void appendQuoted(std::string* out, std::string_view text)
{
    out->push_back('"');
    while (true) {
        const size_t quote = text.find('"');
        if (quote == std::string_view::npos)
            break;
        out->append(text.data(), quote + 1);
        out->push_back('"');
        text.remove_prefix(quote + 1);
    }
    out->append(text.data(), text.size());
    out->push_back('"');
}

char* writeText(char* p, std::string_view text)
{
    return copyShort(p, text.data(), text.size());
}

// `text` in quotes, each quote in it doubled, as CSV has it.
char* writeQuoted(char* p, std::string_view text)
{
    *p++ = '"';
    for (char c : text) {
        *p++ = c;
        if (c == '"')
            *p++ = '"';
    }
    *p++ = '"';
    return p;
}

const char* placementName(Placement p)
{
    switch (p) {
    case Placement::near:
        return ",near";
    case Placement::far:
        return ",far";
    default:
        return ",none";
    }
}

// Rows are gathered and written in pieces of about this size. A row's
// longest part is its texts: at most kMostTextsInAFrame of them, each
// kLongestText bytes and its number, every quote doubled.
const size_t kFlushBytes = 1 << 18;
const size_t kLongestRow = 2 * 64 * (1024 + 3 + 32) + 16384;

}  // namespace

TraceOutput::TraceOutput(const Scenario& scenario, FILE* file) : file_(file)
{
    for (const Site& site : scenario.sites) {
        siteNames_.emplace_back();
        appendQuoted(&siteNames_.back(), site.name);
    }
}

const char* TraceOutput::header()
{
    return kHeader;
}

void TraceOutput::begin(const FlightLog&)
{
    out_.reset(new char[kFlushBytes + kLongestRow]);
    used_ = size_t(writeText(out_.get(), kHeader) - out_.get());
    out_[used_++] = '\n';
}

// The whole row, written in place into the buffer: the numbers, then the
// site, the texts, the keys and the camera shown.
void TraceOutput::frame(const FrameRecord& f, const FrameJudgement& judgement, const FlightLog& log)
{
    char* const row = out_.get() + used_;
    char* p = writeInteger(row, (long long)f.index);
    *p++ = ',';
    p = writeFixed(p, f.t, 4);
    const double position[6] = {f.aircraft.h0, f.aircraft.h1, f.aircraft.alt,
                                f.camera.h0,   f.camera.h1,   f.camera.alt};
    for (double value : position) {
        *p++ = ',';
        p = writeFixed(p, value, 4);
    }
    for (LastAngle* angle : {&pitch_, &heading_}) {
        const float value = angle == &pitch_ ? f.pitch : f.heading;
        *p++ = ',';
        if (!angle->known || std::memcmp(&angle->value, &value, sizeof value) != 0) {
            angle->length = size_t(writeShortest(angle->text, value) - angle->text);
            angle->value = value;
            angle->known = true;
        }
        p = copyShort(p, angle->text, angle->length);
    }
    p = writeText(p, placementName(f.placement));
    p = writeText(p, f.lifted ? ",1," : ",0,");
    p = writeFixed(p, f.groundUnderCamera, 4);
    const AimError& aim = judgement.aim;
    *p++ = ',';
    // The aim errors to the precision of the angles they are made from.
    if (aim.checked)
        p = writeShortest(p, float(aim.pitch));
    *p++ = ',';
    if (aim.checked)
        p = writeShortest(p, float(aim.heading));
    *p++ = ',';
    p = writeText(p, siteNames_[f.site]);
    *p++ = ',';
    p = writeTexts(p, f, log);
    p = writeKeys(p, f, log);
    *p++ = '\n';
    used_ = size_t(p - out_.get());
    if (used_ >= kFlushBytes)
        flush();
}

// The texts shown in the frame, "[number] text" joined by " / ", quoted.
char* TraceOutput::writeTexts(char* p, const FrameRecord& f, const FlightLog& log)
{
    if (f.textCount == 0)
        return writeText(p, "\"\"");
    texts_.clear();
    for (size_t t = 0; t < f.textCount; ++t) {
        if (!texts_.empty())
            texts_ += " / ";
        texts_ += '[';
        char number[24];
        texts_.append(number, writeInteger(number, log.frameTexts[t].number));
        texts_ += "] ";
        texts_ += (*log.textStore)[log.frameTexts[t].text];
    }
    return writeQuoted(p, texts_);
}

// Empty columns when no key came before the frame; one key's values as they
// are; several joined by " / ". Then the camera the host was showing. A
// scenario may have any number of keys at one time, so these columns are
// made apart and may be written straight to the file.
char* TraceOutput::writeKeys(char* p, const FrameRecord& f, const FlightLog& log)
{
    // Nearly every row: no key, so nothing but the camera shown to make.
    if (f.keyCount == 0) {
        p = writeText(p, ",,,,,");
        return writeText(p, quotedTag(f.activeTag));
    }
    std::string out;
    texts_.clear();
    for (size_t k = 0; k < f.keyCount; ++k)
        texts_ += (k > 0 ? " / " : "") + log.keys[f.firstKey + k].key.name;
    out += ',';
    appendQuoted(&out, texts_);
    for (int column = 0; column < 3; ++column) {
        out += ',';
        if (f.keyCount > 1)
            out += '"';
        for (size_t k = 0; k < f.keyCount; ++k) {
            const KeyRecord& key = log.keys[f.firstKey + k];
            const int32_t value = column == 0 ? key.key.code : column == 1 ? key.key.word : key.result;
            if (k > 0)
                out += " / ";
            char number[24];
            out.append(number, writeInteger(number, value));
        }
        if (f.keyCount > 1)
            out += '"';
    }
    out += ',';
    out += quotedTag(f.activeTag);
    if (out.size() > 4096) {
        std::fwrite(out_.get(), 1, size_t(p - out_.get()), file_);
        std::fwrite(out.data(), 1, out.size(), file_);
        return out_.get();
    }
    return writeText(p, out);
}

const std::string& TraceOutput::quotedTag(FourCharTag tag)
{
    if (lastTagText_.empty() || tag != lastTag_) {
        lastTag_ = tag;
        lastTagText_.clear();
        appendQuoted(&lastTagText_, tagText(tag));
    }
    return lastTagText_;
}

void TraceOutput::end(const FlightLog&, const Verdict&)
{
    flush();
}

void TraceOutput::flush()
{
    std::fwrite(out_.get(), 1, used_, file_);
    used_ = 0;
}
