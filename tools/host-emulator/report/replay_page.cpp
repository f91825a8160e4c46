#include "report/replay_page.h"

#include "flight/aim_check.h"
#include "report/build_comparison.h"
#include "report/json_writer.h"
#include "report/page_columns.h"
#include "report/page_terrain.h"
#include "report/replay_page_sources.h"
#include "report/summary.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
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

uint8_t flagsOf(const FrameRecord& f, const FrameJudgement& judgement)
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
    if (judgement.aim.checked)
        flags |= kAimChecked;
    if (f.hiddenByGround)
        flags |= kHidden;
    if (judgement.fails())
        flags |= kFailed;
    if (judgement.aimOutside)
        flags |= kAimOutside;
    return flags;
}

// Bytes handed on to base64 in pieces whose sizes are multiples of 3, so
// that no padding falls inside; the last piece when it ends.
class Base64Pieces {
public:
    explicit Base64Pieces(JsonWriter* out) : out_(out) { out_->beginBase64(); }
    void add(const uint8_t* bytes, size_t size)
    {
        held_.insert(held_.end(), bytes, bytes + size);
        const size_t whole = held_.size() / 3 * 3;
        if (whole < (1 << 15))
            return;
        out_->base64(held_.data(), whole);
        held_.erase(held_.begin(), held_.begin() + long(whole));
    }
    void end()
    {
        out_->base64(held_.data(), held_.size());
        out_->endBase64();
    }

private:
    JsonWriter* out_;
    std::vector<uint8_t> held_;
};


void numbers(JsonWriter* out, std::initializer_list<double> values)
{
    out->beginArray();
    for (double v : values)
        out->number(v);
    out->endArray();
}

// The readouts to a sixteenth: the page shows a tenth, and the noise of a
// recorded track below that, frame after frame, would cost the page as much
// as its positions.
float sixteenths(double value)
{
    return float(std::nearbyint(value * 16.0) / 16.0);
}

}  // namespace

void ReplayPageOutput::begin(const FlightLog& log)
{
    const double rate = scenario_.frameRate;
    ordinaryStride_ = uint32_t(std::max(1.0, std::ceil(rate / kMostFramesPerSecond - 1e-9)));
    if (endKnown_)
        ordinaryStride_ = std::max<uint32_t>(ordinaryStride_, uint32_t((log.frameCount + kMostOrdinary - 1) / kMostOrdinary));
    strides_[0] = ordinaryStride_;
    window_ = std::min<uint32_t>(kMostWindow, uint32_t(std::ceil(rate * kWindowSeconds)));
    showFrames_ = uint32_t(std::max(1.0, std::ceil(rate * kShowSeconds)));

    // Room for the ordinary frames and a window around every event the
    // scenario names, so that a plain flight never grows the list.
    const size_t events = scenario_.keys.size() + 2 * scenario_.otherCameras.size() + 64;
    kept_.reserve(std::min(kMostKept, log.frameCount / ordinaryStride_ + events * (2 * window_ + 2) + 16));
    recent_.resize(window_ + 1);
    // The aircraft's positions over the second before the frame flown.
    track_.assign(size_t(std::min(1000.0, std::max(1.0, std::ceil(rate - 1e-9)))), TrackPoint{0.0, {0, 0, 0}});
    trackNext_ = trackCount_ = 0;
    aside_.reserve(window_ + 1);
    runs_.reserve(std::min<size_t>(kMostTextRuns, 4 * scenario_.keys.size() + 256));
    openRuns_.reserve(kMostTextNumbers);
}

void ReplayPageOutput::frame(const FrameRecord& f, const FrameJudgement& judgement, const FlightLog& log)
{
    const AimError& aim = judgement.aim;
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
    s.flags = flagsOf(f, judgement);
    s.level = 0;
    moveOf(f, &s);
    besideTheOther(f, log, &s);

    const uint8_t kState = kPlacementMask | kLifted | kOtherCamera | kHidden | kFailed | kAimOutside;
    const bool changed = !havePrevious_ || (s.flags & kState) != (previous_.flags & kState) ||
                         s.site != previous_.site || f.keyCount > 0 || s.differs != previous_.differs;
    const bool last = endKnown_ && f.index + 1 >= log.frameCount;
    previous_ = s;
    havePrevious_ = true;
    noteTexts(f, log);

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
        if (!endKnown_ && ordinaryKept_ > kMostOrdinary)
            thinOrdinary();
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

// The aircraft's readouts, worked out twice a second of the flight, as an
// instrument shows them, and held between: its speeds over the second
// before (since the first frame, within its first second), as a variometer
// averages them, and its height above the ground under it. The first frame,
// which has no move before it, is given the second's speeds once it comes.
// Held, they cost the page little: a recorded track's noise, frame after
// frame, would cost it as much as its positions.
const double kReadoutSeconds = 0.5;
void ReplayPageOutput::moveOf(const FrameRecord& f, Sample* s)
{
    s->groundSpeed = previous_.groundSpeed;
    s->verticalSpeed = previous_.verticalSpeed;
    s->heightAboveGround = previous_.heightAboveGround;
    const size_t room = track_.size();
    if (trackCount_ == 0 || f.index == 1 || f.t >= readoutAt_ + kReadoutSeconds) {
        if (trackCount_ > 0) {
            const TrackPoint& from = track_[(trackNext_ + room - trackCount_) % room];
            const double dt = f.t - from.t;
            if (dt > 0) {
                s->groundSpeed = sixteenths(std::hypot(f.aircraft.h0 - from.at.h0, f.aircraft.h1 - from.at.h1) / dt);
                s->verticalSpeed = sixteenths((f.aircraft.alt - from.at.alt) / dt);
            }
            if (f.index == 1 && !kept_.empty() && kept_.front().index == 0) {
                kept_.front().groundSpeed = s->groundSpeed;
                kept_.front().verticalSpeed = s->verticalSpeed;
            }
        }
        s->heightAboveGround = sixteenths(
            f.aircraft.alt - groundOf(scenario_, scenario_.terrain.get(), f.aircraft.h0, f.aircraft.h1, &hills_));
        readoutAt_ = f.t;
    }
    track_[trackNext_] = {f.t, f.aircraft};
    trackNext_ = (trackNext_ + 1) % room;
    trackCount_ = std::min(trackCount_ + 1, room);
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
    ordinaryKept_ += level == 0;
    if (kept_.size() >= kMostKept)
        compact();
}

// A live flight's ordinary frames, past their room: one in two of them
// goes, and so they stay within the room a flight known to be this long
// would have given them from the start.
void ReplayPageOutput::thinOrdinary()
{
    strides_[0] *= 2;
    ordinaryStride_ = strides_[0];
    size_t out = 0;
    ordinaryKept_ = 0;
    for (const Sample& s : kept_)
        if (s.level != 0 || s.index == 0 || s.index % strides_[0] == 0) {
            kept_[out++] = s;
            ordinaryKept_ += s.level == 0;
        }
    kept_.resize(out);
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
        ordinaryKept_ = 0;
        for (const Sample& s : kept_)
            if (s.index == 0 || s.index % strides_[s.level] == 0) {
                kept_[out++] = s;
                ordinaryKept_ += s.level == 0;
            }
        kept_.resize(out);
    }
}

void ReplayPageOutput::noteTexts(const FrameRecord& f, const FlightLog& log)
{
    const uint32_t frame = uint32_t(f.index);
    for (size_t i = 0; i < f.textCount; ++i) {
        const ShownText& t = log.frameTexts[i];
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

void ReplayPageOutput::end(const FlightLog& log, const Verdict& verdict)
{
    // A live flight's last frame is known only now.
    if (!endKnown_ && havePrevious_ && (kept_.empty() || kept_.back().index != previous_.index))
        keep(previous_, 2);
    write(log, verdict);
}

// With --compare, the other build's camera at this frame, and whether its
// frame differs from this one in any bit; a frame the other build did not
// fly differs, with no camera.
void ReplayPageOutput::besideTheOther(const FrameRecord& f, const FlightLog& log, Sample* s)
{
    if (!otherFrames_) {
        // One build flown: the page has no columns for another.
        s->otherCamera[0] = s->otherCamera[1] = s->otherCamera[2] = s->otherPitch = s->otherHeading = 0.0f;
        s->differs = 0;
        return;
    }
    OtherCameraFrame other = {};
    const bool read = std::fread(&other, sizeof other, 1, otherFrames_) == 1;
    if (!read)
        other.camera = {NAN, NAN, NAN};
    s->otherCamera[0] = float(other.camera.h0);
    s->otherCamera[1] = float(other.camera.h1);
    s->otherCamera[2] = float(other.camera.alt);
    s->otherPitch = read ? other.pitch : NAN;
    s->otherHeading = read ? other.heading : NAN;
    s->differs = !read || cameraDifference(other, f).any() || other.texts != textsHash(f, log);
}

void ReplayPageOutput::write(const FlightLog& log, const Verdict& verdict)
{
    std::fwrite(kReplayPageBefore, 1, kReplayPageBeforeSize, file_);
    {
        JsonWriter out(file_);
        out.beginObject();
        writeScenario(&out, log);
        writeKeys(&out, log);
        writeTexts(&out, log);
        writeVerdict(&out, verdict);
        if (otherFrames_) {
            out.key("compare");
            out.beginObject();
            out.key("other");
            out.string(other_);
            out.endObject();
        }
        writeColumns(&out);
        out.endObject();
    }
    std::fwrite(kReplayPageAfter, 1, kReplayPageAfterSize, file_);
}

// The flight's world: its names, its timing, the ground (with a coarse copy
// of its terrain), the sites, the hills and the other cameras.
void ReplayPageOutput::writeScenario(JsonWriter* out, const FlightLog& log) const
{
    out->key("title");
    out->string(scenario_.title);
    out->key("scenario");
    out->string(scenario_.file);
    out->key("siteSource");
    out->string(scenario_.siteSource);
    out->key("aircraft");
    out->beginObject();
    out->key("kind");
    out->string(scenario_.aircraftKind);
    out->key("source");
    out->string(scenario_.aircraftSource);
    out->endObject();
    out->key("viewName");
    out->string(log.viewName);
    out->key("plugin");
    out->string(log.pluginName + " " + log.pluginVersion);
    out->key("rate");
    out->number(scenario_.frameRate);
    out->key("start");
    out->number(scenario_.start);
    // A real log's clock: the UTC time at t = 0, in milliseconds since 1970.
    if (scenario_.clockAtZero) {
        out->key("clock");
        out->integer((long long)*scenario_.clockAtZero);
    }
    out->key("frameCount");
    out->integer((long long)log.frameCount);
    out->key("aimTolerance");
    out->number(aimTolerance_);
    out->key("distance");
    out->string(scenario_.distance == DistanceKind::slant ? "slant" : "horizontal");
    out->key("ground");
    out->number(scenario_.groundElevation);
    if (scenario_.terrain != nullptr)
        writePageTerrain(out, *scenario_.terrain);

    // Each site as [name, h0, h1, alt]; each hill as [h0, h1, radius, height];
    // each other camera as [from, to, tag].
    out->key("sites");
    out->beginArray();
    for (const Site& site : scenario_.sites) {
        out->beginArray();
        out->string(site.name);
        for (double v : {site.position.h0, site.position.h1, site.position.alt})
            out->number(v);
        out->endArray();
    }
    out->endArray();
    out->key("hills");
    out->beginArray();
    for (const Hill& h : scenario_.hills)
        numbers(out, {h.h0, h.h1, h.radius, h.height});
    out->endArray();
    out->key("otherCameras");
    out->beginArray();
    for (const OtherCamera& c : scenario_.otherCameras) {
        out->beginArray();
        out->number(c.from);
        out->number(c.to);
        out->string(c.tagText);
        out->endArray();
    }
    out->endArray();
    // A recorded log's stretches with no fix; a page without them has no member.
    if (!scenario_.gaps.empty()) {
        out->key("gaps");
        out->beginArray();
        for (const auto& [from, to] : scenario_.gaps)
            numbers(out, {from, to});
        out->endArray();
    }
}

// Key events: frame, name, code, word, answer, the camera shown, the status
// line (a text, or -1), and the other texts it brought.
void ReplayPageOutput::writeKeys(JsonWriter* out, const FlightLog& log) const
{
    out->key("keys");
    out->beginArray();
    for (const KeyRecord& k : log.keys) {
        out->beginArray();
        out->integer((long long)k.frame);
        out->string(k.key.name);
        out->integer(k.key.code);
        out->integer(k.key.word);
        out->integer(k.result);
        out->string(tagText(k.activeTag));
        out->integer(k.statusText);
        out->beginArray();
        for (uint32_t t : k.otherTexts)
            out->integer(t);
        out->endArray();
        out->endArray();
    }
    out->endArray();
}

// Every distinct text once, and the runs of them on screen: first frame,
// last frame, number, text.
void ReplayPageOutput::writeTexts(JsonWriter* out, const FlightLog& log) const
{
    out->key("texts");
    out->beginArray();
    for (const std::string& text : *log.textStore)
        out->string(text);
    out->endArray();
    out->key("textRuns");
    out->beginArray();
    for (const TextRun& r : runs_) {
        out->beginArray();
        out->integer(r.first);
        out->integer(r.last);
        out->integer(r.number);
        out->integer(r.text);
        out->endArray();
    }
    out->endArray();
    out->key("showFrames");
    out->integer(showFrames_);
    out->key("droppedTexts");
    out->integer((long long)droppedTexts_);
}

// The verdict as the summary ends with it: each check's outcome and the
// verdict's line; and the findings that are no failed check.
void ReplayPageOutput::writeVerdict(JsonWriter* out, const Verdict& verdict) const
{
    out->key("verdict");
    out->beginObject();
    out->key("passed");
    out->boolean(verdict.passed());
    out->key("text");
    out->string(verdictLine(verdict));
    out->key("checks");
    out->beginArray();
    for (const CheckOutcome& c : verdict.checks) {
        out->beginObject();
        out->key("id");
        out->string(c.check->id);
        out->key("passes");
        out->boolean(c.passes());
        out->key("text");
        out->string(outcomeText(c) + ": " + c.reason);
        out->endObject();
    }
    out->endArray();
    out->endObject();
    out->key("findings");
    out->beginObject();
    out->key("hiddenByTerrain");
    out->integer((long long)verdict.aim.hiddenByGround);
    out->endObject();
}

// How the frames were thinned, and the kept frames as columns.
void ReplayPageOutput::writeColumns(JsonWriter* out) const
{
    out->key("thinning");
    out->beginObject();
    out->key("kept");
    out->integer((long long)kept_.size());
    out->key("every");
    out->integer(ordinaryStride_);
    out->key("window");
    out->integer(window_);
    out->key("compactions");
    out->integer(compactions_);
    out->key("strides");
    out->beginArray();
    for (uint32_t stride : strides_)
        out->integer(stride);
    out->endArray();
    out->endObject();

    // The kept frames: how their columns are laid out, then the columns
    // packed (page_columns.h).
    const PageFrames frames{kept_.data(), kept_.size(), sizeof(Sample)};
    const std::vector<PageColumn> columns = pageColumnsFor(frames, otherFrames_ != nullptr);
    out->key("columns");
    out->beginObject();
    out->key("count");
    out->integer((long long)kept_.size());
    out->key("layout");
    out->beginArray();
    for (const PageColumn& c : columns) {
        out->beginArray();
        out->string(c.name);
        out->string(c.type);
        out->string(c.encoding);
        out->endArray();
    }
    out->endArray();
    out->key("deflated");
    Base64Pieces pieces(out);
    packColumns(frames, columns, [&](const uint8_t* bytes, size_t size) { pieces.add(bytes, size); });
    pieces.end();
    out->endObject();
}
