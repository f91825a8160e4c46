#include "report/replay_page.h"

#include "camera/camera_state.h"
#include "flight/aim_check.h"
#include "report/output_files.h"
#include "report/replay_page_sources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// A playback at x1 on a 60 Hz screen shows no more than this; between kept
// frames the page interpolates.
const double kMostFramesPerSecond = 30.0;
// Ordinary frames kept at most, whatever the flight's length: a 24-hour
// replay keeps one frame in 35.
const size_t kMostOrdinary = 150000;
// Every frame kept, past which all strides double: about 13 MB here and
// 16 MB of page.
const size_t kMostKept = 250000;
// Frames kept on each side of a change: a second, and no more than this.
const uint32_t kMostWindow = 240;
const double kWindowSeconds = 1.0;
// A host keeps a text on screen for a few seconds after it was shown.
const double kShowSeconds = 4.0;
const size_t kMostTextRuns = 100000;
const size_t kMostTextNumbers = 16;

uint8_t flagsOf(const FrameRecord& f, const AimError& aim)
{
    uint8_t flags = 0;
    if (f.placement == Placement::near)
        flags |= kPlacementNear;
    else if (f.placement == Placement::far)
        flags |= kPlacementFar;
    if (f.lifted)
        flags |= kLifted;
    if (f.activeTag != kCameraSignature)
        flags |= kOtherCamera;
    if (aim.checked)
        flags |= kAimChecked;
    return flags;
}

// Writes pieces of the page straight to its file; nothing the size of the
// page is ever held.
class PageWriter {
public:
    explicit PageWriter(FILE* file) : file_(file) { out_.reserve(kFlush + 1024); }
    ~PageWriter() { flush(); }

    void raw(const char* text, size_t size)
    {
        flush();
        std::fwrite(text, 1, size, file_);
    }
    void text(const char* text) { out_ += text; }
    void number(double value)
    {
        // JSON has no NaN or infinity.
        if (std::isfinite(value))
            appendShortest(&out_, value);
        else
            out_ += "null";
        more();
    }
    void integer(long long value)
    {
        appendInteger(&out_, value);
        more();
    }

    // A JSON string. The scenario's texts are 8-bit: valid UTF-8 goes as it
    // stands, any other byte as the Latin-1 character of its value. "<" is
    // escaped so that no text can close the script element it sits in.
    void string(const std::string& s)
    {
        out_ += '"';
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = (unsigned char)s[i];
            const size_t length = utf8Length(s, i);
            if (length > 1) {
                out_.append(s, i, length);
                i += length;
                continue;
            }
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += char(c);
            } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c >= 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
                out_ += escape;
            } else {
                out_ += char(c);
            }
            ++i;
        }
        out_ += '"';
        more();
    }

    // Bytes as base64, in pieces.
    void base64(const uint8_t* bytes, size_t size)
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        size_t i = 0;
        for (; i + 3 <= size; i += 3) {
            const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
            const char quad[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
                                  kAlphabet[v & 63]};
            out_.append(quad, 4);
            if (out_.size() >= kFlush)
                flush();
        }
        if (i < size) {
            const uint32_t v = uint32_t(bytes[i]) << 16 | (i + 1 < size ? uint32_t(bytes[i + 1]) << 8 : 0);
            out_ += kAlphabet[v >> 18];
            out_ += kAlphabet[(v >> 12) & 63];
            out_ += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
            out_ += '=';
        }
    }

private:
    static const size_t kFlush = 1 << 16;

    static size_t utf8Length(const std::string& s, size_t i)
    {
        const unsigned char c = (unsigned char)s[i];
        size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
        if (c >= 0xF5 || length == 1 || i + length > s.size())
            return 1;
        for (size_t k = 1; k < length; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return 1;
        return length;
    }
    void more()
    {
        if (out_.size() >= kFlush)
            flush();
    }
    void flush()
    {
        std::fwrite(out_.data(), 1, out_.size(), file_);
        out_.clear();
    }

    FILE* file_;
    std::string out_;
};

std::string tagText(FourCharTag tag)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += char((tag >> shift) & 0xFF);
    return text;
}

// One column of the kept frames, as the little-endian bytes of a typed array.
template <typename Value, typename Get>
void column(PageWriter* out, const char* name, const std::vector<ReplayPageOutput::Sample>& kept, Get get)
{
    out->text(",\"");
    out->text(name);
    out->text("\":\"");
    // In pieces of a few thousand values, so the buffer stays small.
    const size_t kPiece = 3 * 1024;  // a multiple of 3 bytes, so no padding falls inside
    uint8_t bytes[kPiece * sizeof(Value)];
    for (size_t first = 0; first < kept.size(); first += kPiece) {
        const size_t count = std::min(kPiece, kept.size() - first);
        for (size_t i = 0; i < count; ++i) {
            const Value v = get(kept[first + i]);
            std::memcpy(bytes + i * sizeof(Value), &v, sizeof(Value));
        }
        out->base64(bytes, count * sizeof(Value));
    }
    out->text("\"");
}

}  // namespace

void ReplayPageOutput::begin(const FlightLog& log)
{
    const double rate = scenario_.frameRate;
    ordinaryStride_ = uint32_t(std::max(1.0, std::ceil(rate / kMostFramesPerSecond - 1e-9)));
    ordinaryStride_ = std::max<uint32_t>(ordinaryStride_, uint32_t((log.frameCount + kMostOrdinary - 1) / kMostOrdinary));
    strides_[0] = ordinaryStride_;
    window_ = std::min<uint32_t>(kMostWindow, uint32_t(std::ceil(rate * kWindowSeconds)));
    showFrames_ = uint32_t(std::max(1.0, std::ceil(rate * kShowSeconds)));

    // Room for the ordinary frames and a window around every event the
    // scenario names, so that a plain flight never grows the list.
    const size_t events = scenario_.keys.size() + 2 * scenario_.otherCameras.size() + 64;
    kept_.reserve(std::min(kMostKept, log.frameCount / ordinaryStride_ + events * (2 * window_ + 2) + 16));
    recent_.resize(window_ + 1);
    aside_.reserve(window_ + 1);
    runs_.reserve(std::min<size_t>(kMostTextRuns, 4 * scenario_.keys.size() + 256));
    openRuns_.reserve(kMostTextNumbers);
}

void ReplayPageOutput::frame(const FrameRecord& f, const FlightLog& log)
{
    const AimError aim = aimError(f);
    Sample s;
    s.index = uint32_t(f.index);
    s.aircraft[0] = float(f.aircraft.h0);
    s.aircraft[1] = float(f.aircraft.h1);
    s.aircraft[2] = float(f.aircraft.alt);
    s.camera[0] = float(f.camera.h0);
    s.camera[1] = float(f.camera.h1);
    s.camera[2] = float(f.camera.alt);
    s.pitch = f.pitch;
    s.heading = f.heading;
    s.aimPitch = aim.checked ? float(aim.pitch) : 0.0f;
    s.aimHeading = aim.checked ? float(aim.heading) : 0.0f;
    s.site = uint32_t(f.site);
    s.flags = flagsOf(f, aim);
    s.level = 0;

    const uint8_t kState = kPlacementMask | kLifted | kOtherCamera;
    const bool changed = !havePrevious_ || (s.flags & kState) != (previous_.flags & kState) ||
                         s.site != previous_.site || f.keyCount > 0;
    const bool last = f.index + 1 >= log.frameCount;
    previous_ = s;
    havePrevious_ = true;
    noteTexts(f);

    if (changed) {
        keepRecent(s.index);
        keep(s, 2);
        keepThrough_ = s.index + window_;
        haveKeepThrough_ = true;
    } else if (last) {
        keep(s, 2);
    } else if (haveKeepThrough_ && s.index <= keepThrough_) {
        keep(s, 1);
    } else if (s.index % strides_[0] == 0) {
        keep(s, 0);
    } else {
        // Not kept for now: remembered in case a change comes within the window.
        if (recentCount_ == recent_.size()) {
            recentStart_ = (recentStart_ + 1) % recent_.size();
            --recentCount_;
        }
        recent_[(recentStart_ + recentCount_) % recent_.size()] = s;
        ++recentCount_;
    }
}

// The second before a change at frame `now`: the frames of it not yet kept
// join those kept, in frame order. The frame just before the change marks
// its edge; the others lead up to it.
void ReplayPageOutput::keepRecent(uint32_t now)
{
    size_t first = 0;
    while (first < recentCount_ && recent_[(recentStart_ + first) % recent_.size()].index + window_ < now)
        ++first;
    if (first < recentCount_) {
        const uint32_t from = recent_[(recentStart_ + first) % recent_.size()].index;
        // The kept frames since then (ordinary ones, one in a stride) wait aside.
        size_t tail = kept_.size();
        while (tail > 0 && kept_[tail - 1].index > from)
            --tail;
        aside_.assign(kept_.begin() + long(tail), kept_.end());
        kept_.resize(tail);
        size_t a = 0;
        for (size_t k = first; k < recentCount_; ++k) {
            const Sample& r = recent_[(recentStart_ + k) % recent_.size()];
            while (a < aside_.size() && aside_[a].index < r.index)
                kept_.push_back(aside_[a++]);
            keep(r, r.index + 1 == now ? 2 : 1);
        }
        while (a < aside_.size())
            kept_.push_back(aside_[a++]);
    }
    recentCount_ = 0;
    recentStart_ = 0;
}

void ReplayPageOutput::keep(const Sample& sample, int level)
{
    if (sample.index % strides_[level] != 0 && sample.index != 0)
        return;
    kept_.push_back(sample);
    kept_.back().level = uint8_t(level);
    if (kept_.size() >= kMostKept)
        compact();
}

// A flight that changes all the time would keep every frame: halve what is
// kept, at every level, until there is room again.
void ReplayPageOutput::compact()
{
    while (kept_.size() >= kMostKept * 3 / 4) {
        for (uint32_t& stride : strides_)
            stride *= 2;
        ++compactions_;
        size_t out = 0;
        for (const Sample& s : kept_)
            if (s.index == 0 || s.index % strides_[s.level] == 0)
                kept_[out++] = s;
        kept_.resize(out);
    }
}

void ReplayPageOutput::noteTexts(const FrameRecord& f)
{
    const uint32_t frame = uint32_t(f.index);
    for (size_t i = 0; i < f.textCount; ++i) {
        const ShownText& t = f.texts[i];
        auto open = std::find_if(openRuns_.begin(), openRuns_.end(),
                                 [&](const std::pair<int32_t, size_t>& o) { return o.first == t.number; });
        if (open != openRuns_.end()) {
            TextRun& run = runs_[open->second];
            if (run.text == t.text && frame <= run.last + showFrames_) {
                run.last = frame;
                continue;
            }
        }
        if (runs_.size() >= kMostTextRuns || (open == openRuns_.end() && openRuns_.size() >= kMostTextNumbers)) {
            ++droppedTexts_;
            continue;
        }
        runs_.push_back({frame, frame, t.number, t.text});
        if (open != openRuns_.end())
            open->second = runs_.size() - 1;
        else
            openRuns_.push_back({t.number, runs_.size() - 1});
    }
}

void ReplayPageOutput::end(const FlightLog& log)
{
    write(log);
}

void ReplayPageOutput::write(const FlightLog& log)
{
    PageWriter out(file_);
    out.raw(kReplayPageBefore, kReplayPageBeforeSize);

    out.text("{\"title\":");
    out.string(scenario_.title);
    out.text(",\"scenario\":");
    out.string(scenario_.file);
    out.text(",\"viewName\":");
    out.string(log.viewName);
    out.text(",\"plugin\":");
    out.string(log.pluginName + " " + log.pluginVersion);
    out.text(",\"rate\":");
    out.number(scenario_.frameRate);
    out.text(",\"start\":");
    out.number(scenario_.start);
    out.text(",\"frameCount\":");
    out.integer((long long)log.frameCount);
    out.text(",\"aimTolerance\":");
    out.number(aimTolerance_);
    out.text(",\"distance\":");
    out.string(scenario_.distance == DistanceKind::slant ? "slant" : "horizontal");
    out.text(",\"ground\":");
    out.number(scenario_.groundElevation);

    out.text(",\"sites\":[");
    for (size_t i = 0; i < scenario_.sites.size(); ++i) {
        const Site& site = scenario_.sites[i];
        out.text(i == 0 ? "[" : ",[");
        out.string(site.name);
        for (double v : {site.position.h0, site.position.h1, site.position.alt}) {
            out.text(",");
            out.number(v);
        }
        out.text("]");
    }
    out.text("],\"hills\":[");
    for (size_t i = 0; i < scenario_.hills.size(); ++i) {
        const Hill& h = scenario_.hills[i];
        out.text(i == 0 ? "[" : ",[");
        out.number(h.h0);
        out.text(",");
        out.number(h.h1);
        out.text(",");
        out.number(h.radius);
        out.text(",");
        out.number(h.height);
        out.text("]");
    }
    out.text("],\"otherCameras\":[");
    for (size_t i = 0; i < scenario_.otherCameras.size(); ++i) {
        const OtherCamera& c = scenario_.otherCameras[i];
        out.text(i == 0 ? "[" : ",[");
        out.number(c.from);
        out.text(",");
        out.number(c.to);
        out.text(",");
        out.string(c.tagText);
        out.text("]");
    }

    // Key events: frame, name, code, word, answer, the camera shown, the
    // status line (a text, or -1), and the other texts it brought.
    out.text("],\"keys\":[");
    for (size_t i = 0; i < log.keys.size(); ++i) {
        const KeyRecord& k = log.keys[i];
        out.text(i == 0 ? "[" : ",[");
        out.integer((long long)k.frame);
        out.text(",");
        out.string(k.key.name);
        out.text(",");
        out.integer(k.key.code);
        out.text(",");
        out.integer(k.key.word);
        out.text(",");
        out.integer(k.result);
        out.text(",");
        out.string(tagText(k.activeTag));
        out.text(",");
        out.integer(k.statusText);
        out.text(",[");
        for (size_t t = 0; t < k.otherTexts.size(); ++t) {
            if (t > 0)
                out.text(",");
            out.integer(k.otherTexts[t]);
        }
        out.text("]]");
    }

    out.text("],\"texts\":[");
    const std::vector<std::string>& store = *log.textStore;
    for (size_t i = 0; i < store.size(); ++i) {
        if (i > 0)
            out.text(",");
        out.string(store[i]);
    }
    // Text runs: first frame, last frame, number, text.
    out.text("],\"textRuns\":[");
    for (size_t i = 0; i < runs_.size(); ++i) {
        const TextRun& r = runs_[i];
        out.text(i == 0 ? "[" : ",[");
        out.integer(r.first);
        out.text(",");
        out.integer(r.last);
        out.text(",");
        out.integer(r.number);
        out.text(",");
        out.integer(r.text);
        out.text("]");
    }
    out.text("],\"showFrames\":");
    out.integer(showFrames_);
    out.text(",\"droppedTexts\":");
    out.integer((long long)droppedTexts_);

    out.text(",\"thinning\":{\"kept\":");
    out.integer((long long)kept_.size());
    out.text(",\"every\":");
    out.integer(ordinaryStride_);
    out.text(",\"window\":");
    out.integer(window_);
    out.text(",\"compactions\":");
    out.integer(compactions_);
    out.text(",\"strides\":[");
    out.integer(strides_[0]);
    out.text(",");
    out.integer(strides_[1]);
    out.text(",");
    out.integer(strides_[2]);
    out.text("]}");

    const bool wideSites = scenario_.sites.size() > 0xFFFF;
    out.text(",\"siteType\":");
    out.string(wideSites ? "u32" : "u16");
    out.text(",\"columns\":{\"count\":");
    out.integer((long long)kept_.size());
    using S = const Sample&;
    column<uint32_t>(&out, "frame", kept_, [](S s) { return s.index; });
    column<float>(&out, "aircraftH0", kept_, [](S s) { return s.aircraft[0]; });
    column<float>(&out, "aircraftH1", kept_, [](S s) { return s.aircraft[1]; });
    column<float>(&out, "aircraftAlt", kept_, [](S s) { return s.aircraft[2]; });
    column<float>(&out, "cameraH0", kept_, [](S s) { return s.camera[0]; });
    column<float>(&out, "cameraH1", kept_, [](S s) { return s.camera[1]; });
    column<float>(&out, "cameraAlt", kept_, [](S s) { return s.camera[2]; });
    column<float>(&out, "pitch", kept_, [](S s) { return s.pitch; });
    column<float>(&out, "heading", kept_, [](S s) { return s.heading; });
    column<float>(&out, "aimPitch", kept_, [](S s) { return s.aimPitch; });
    column<float>(&out, "aimHeading", kept_, [](S s) { return s.aimHeading; });
    column<uint8_t>(&out, "flags", kept_, [](S s) { return s.flags; });
    if (wideSites)
        column<uint32_t>(&out, "site", kept_, [](S s) { return s.site; });
    else
        column<uint16_t>(&out, "site", kept_, [](S s) { return uint16_t(s.site); });
    out.text("}}");

    out.raw(kReplayPageAfter, kReplayPageAfterSize);
}
