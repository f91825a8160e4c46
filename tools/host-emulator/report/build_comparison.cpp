/*
 * Records one build's camera frames in a temporary file, sets a second build's frames beside them
 * bit for bit, and tells the result as summary text or JSON. CameraRecorder::frame writes each
 * frame as a fixed-size record followed by its texts, and BuildComparison::frame reads that same
 * layout back in the same order, so the two must change together. What differs gathers in one
 * BuildDifferences, which comparisonText and writeComparisonJson only read. The frame count given
 * to BuildComparison bounds its reading, so it must not exceed what the recorder wrote.
 */
#include "report/build_comparison.h"

#include "report/json_writer.h"
#include "report/number_text.h"
#include "report/output_files.h"
#include "scenario/text_fields.h"
#include "world/world.h"

#include <cmath>
#include <cstring>

namespace {

// Number 7 with the text "Left" gives "[7] Left".
std::string textOf(int32_t number, std::string_view text)
{
    return "[" + std::to_string(number) + "] " + std::string(text);
}

// The frame's texts are the first textCount entries of log.frameTexts; each entry holds a key into
// the log's text store, not the text itself.
std::vector<std::string> frameTexts(const FrameRecord& f, const FlightLog& log)
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < f.textCount; ++i) {
        const ShownText& shown = log.frameTexts[i];
        texts.push_back(textOf(shown.number, (*log.textStore)[shown.text]));
    }
    return texts;
}

// Unlike ==, this tells 0.0 from -0.0 and takes two NaNs of the same bits as equal.
bool sameBits(const void* a, const void* b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// The larger of a kept difference and this frame's; NaN counts as infinite.
void keepLargest(LargestDifference* largest, double value, size_t frame)
{
    // Only NaN is unequal to itself. Left as NaN it would lose every later comparison, or, if kept
    // first, could never be replaced.
    if (!(value == value))
        value = INFINITY;
    // The test for a negative frame lets a first difference of 0 be kept, as between 0.0 and -0.0,
    // whose bits differ. On a tie the earlier frame stays.
    if (largest->frame < 0 || value > largest->value) {
        largest->value = value;
        largest->frame = (long long)frame;
    }
}

// The remainder brings the difference into -pi to pi, so headings on either side of the wrap count
// as close: 3.1 and -3.1 differ by 6.2, which becomes about -0.083 and gives 0.083. A NaN or
// infinite heading gives NaN, which keepLargest turns into infinity.
double headingApart(float a, float b)
{
    return std::fabs(std::remainder(double(a) - double(b), 2.0 * kPi));
}

const uint64_t kFnvStart = 14695981039346656037ull;

// Works byte by byte and carries its whole state in the hash, so bytes added in several pieces
// give the same result as in one run. The product wraps at 64 bits, as the algorithm wants.
uint64_t fnvAdded(uint64_t hash, const void* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
    return hash;
}

// A short read counts as a failure just as an error does. An empty text asks for no bytes and
// leaves the file alone.
void readOrFail(void* to, size_t size, FILE* file)
{
    if (size > 0 && std::fread(to, 1, size, file) != size)
        throw OutputError("the other build's frames could not be read back from their temporary file");
}

}  // namespace

// Must hash the same bytes as CameraRecorder::frame lays out: number, length, then text. The
// length keeps neighbouring texts apart, so that "ab", "c" and "a", "bc" feed different bytes.
uint64_t textsHash(const FrameRecord& f, const FlightLog& log)
{
    // FNV-1a over the bytes that follow a frame's camera in the recorder's file.
    uint64_t hash = kFnvStart;
    for (size_t i = 0; i < f.textCount; ++i) {
        const ShownText& shown = log.frameTexts[i];
        const std::string& text = (*log.textStore)[shown.text];
        const uint32_t head[2] = {uint32_t(shown.number), uint32_t(text.size())};
        hash = fnvAdded(fnvAdded(hash, head, sizeof head), text.data(), text.size());
    }
    return hash;
}

CameraDifference cameraDifference(const OtherCameraFrame& other, const FrameRecord& f)
{
    // The values fill CameraDifference by position, so their order must stay that of its members.
    return {other.placement != uint32_t(f.placement), !sameBits(&other.camera, &f.camera, sizeof f.camera),
            !sameBits(&other.pitch, &f.pitch, sizeof f.pitch), !sameBits(&other.heading, &f.heading, sizeof f.heading)};
}

void CameraRecorder::frame(const FrameRecord& f, const FrameJudgement& judgement, const FlightLog& log)
{
    (void)judgement;
    OtherCameraFrame camera = {f.camera, f.pitch, f.heading, uint32_t(f.placement), uint32_t(f.textCount), 0};
    // Room for the record comes first, because the hash it carries is known only once the texts
    // behind it are laid out; the finished record is copied over these zeros below.
    scratch_.assign(sizeof camera, '\0');
    for (size_t i = 0; i < f.textCount; ++i) {
        const ShownText& shown = log.frameTexts[i];
        const std::string& text = (*log.textStore)[shown.text];
        const uint32_t head[2] = {uint32_t(shown.number), uint32_t(text.size())};
        scratch_.append(reinterpret_cast<const char*>(head), sizeof head);
        scratch_ += text;
    }
    // The texts' hash, as textsHash gives it, over the bytes just laid out.
    camera.texts = fnvAdded(kFnvStart, scratch_.data() + sizeof camera, scratch_.size() - sizeof camera);
    std::memcpy(&scratch_[0], &camera, sizeof camera);
    // The comparison's file gets the record with its texts, the page's file the record alone. The
    // && skips the second write when the first came up short.
    const bool written = std::fwrite(scratch_.data(), 1, scratch_.size(), file_) == scratch_.size() &&
                         std::fwrite(&camera, sizeof camera, 1, pageFile_) == 1;
    if (!written)
        throw OutputError("the other build's frames could not be kept in their temporary file (is the disk full?)");
    // Counted only after both writes succeeded, so the count never exceeds the whole frames handed
    // to the files.
    ++frames_;
}

BuildComparison::BuildComparison(FILE* file, const std::string& other, size_t otherFrames) : file_(file)
{
    found_.other = other;
    found_.otherFrames = otherFrames;
}

// Called once for each frame that differs, in rising order of index. Consecutive frames join into
// one stretch: 4, 5 and 9 give the ranges 4-5 and 9-9.
void BuildComparison::differs(const FrameRecord& f, const std::vector<std::string>& what)
{
    ++found_.differing;
    if (found_.firstFrame < 0) {
        found_.firstFrame = (long long)f.index;
        found_.firstT = f.t;
        found_.firstWhat = what;
    }
    // The sign is tested first because -1 turned into size_t and raised by one is 0, which would
    // make frame 0 seem to continue a stretch when there is no range yet to extend.
    const bool goesOn = lastDiffering_ >= 0 && size_t(lastDiffering_) + 1 == f.index;
    lastDiffering_ = (long long)f.index;
    // Once a stretch has been left out, the last kept range is no longer the one going on. Its
    // further frames then change no range and are not counted as new stretches.
    if (goesOn && found_.rangesLeftOut == 0)
        found_.ranges.back().last = f.index;
    else if (!goesOn && found_.ranges.size() < kMostRanges)
        found_.ranges.push_back({f.index, f.index});
    else if (!goesOn)
        ++found_.rangesLeftOut;
}

void BuildComparison::frame(const FrameRecord& f, const FrameJudgement& judgement, const FlightLog& log)
{
    (void)judgement;
    ++found_.frames;
    // Past the other build's last frame there is nothing to read, so the frame is only counted:
    // with 90 frames recorded, the 91st ends here. The unequal counts alone then keep identical()
    // from being true.
    if (found_.frames > found_.otherFrames)
        return;
    OtherCameraFrame other;
    readOrFail(&other, sizeof other, file_);
    // The vector only grows, so the strings keep their room. Entries from otherTextCount_ on are
    // left over from earlier frames and must not be read.
    if (otherTexts_.size() < other.textCount)
        otherTexts_.resize(other.textCount);
    otherTextCount_ = other.textCount;
    // The texts are read in full even if the camera already differs, since the next frame's record
    // starts right behind them.
    for (uint32_t i = 0; i < other.textCount; ++i) {
        uint32_t head[2];
        readOrFail(head, sizeof head, file_);
        otherTexts_[i].first = int32_t(head[0]);
        otherTexts_[i].second.resize(head[1]);
        readOrFail(&otherTexts_[i].second[0], head[1], file_);
    }
    const CameraDifference apart = cameraDifference(other, f);
    std::vector<std::string> what;
    if (apart.placement)
        what.push_back("placement");
    if (apart.position) {
        what.push_back("position");
        // The straight-line distance over all three coordinates: differences of 3, 4 and 0 give 5.
        keepLargest(&found_.position, std::sqrt(std::pow(f.camera.h0 - other.camera.h0, 2) +
                                                std::pow(f.camera.h1 - other.camera.h1, 2) +
                                                std::pow(f.camera.alt - other.camera.alt, 2)),
                    f.index);
    }
    if (apart.pitch) {
        what.push_back("pitch");
        keepLargest(&found_.pitch, std::fabs(double(f.pitch) - double(other.pitch)), f.index);
    }
    if (apart.heading) {
        what.push_back("heading");
        keepLargest(&found_.heading, headingApart(f.heading, other.heading), f.index);
    }
    if (!sameTexts(f, log)) {
        what.push_back("texts");
        // Both builds' texts are copied here because otherTexts_ is overwritten by the next frame.
        // Past kMostTexts such frames are only counted, yet they still go to differs below.
        if (found_.texts.size() < kMostTexts)
            found_.texts.push_back({f.index, f.t, frameTexts(f, log), otherTextsShown()});
        else
            ++found_.textFramesLeftOut;
    }
    if (!what.empty())
        differs(f, what);
}

// Compares the frame just read into otherTexts_ with this build's, so it holds only after the
// reading in frame(). Order counts: the same texts in another order differ.
bool BuildComparison::sameTexts(const FrameRecord& f, const FlightLog& log) const
{
    if (otherTextCount_ != f.textCount)
        return false;
    for (size_t i = 0; i < f.textCount; ++i) {
        const ShownText& shown = log.frameTexts[i];
        if (otherTexts_[i].first != shown.number || otherTexts_[i].second != (*log.textStore)[shown.text])
            return false;
    }
    return true;
}

std::vector<std::string> BuildComparison::otherTextsShown() const
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < otherTextCount_; ++i)
        texts.push_back(textOf(otherTexts_[i].first, otherTexts_[i].second));
    return texts;
}

namespace {

// The separator goes in only once something stands before it: "pitch" and "texts" with ", " give
// "pitch, texts".
std::string joined(const std::vector<std::string>& parts, const char* between)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : between) + part;
    return out;
}

std::string echoedTexts(const std::vector<std::string>& texts)
{
    if (texts.empty())
        return "none";
    std::vector<std::string> shown;
    for (const std::string& text : texts)
        shown.push_back(echoed(text));
    return joined(shown, " / ");
}

// A position to the trace's four decimals; an angle as the shortest text of
// its single precision, as the plug-in's angles are.
std::string largestText(const char* what, const LargestDifference& d, bool angle)
{
    std::string out = what;
    if (d.frame < 0)
        return out + " none";
    out += " ";
    if (angle)
        appendShortest(&out, float(d.value));
    else
        appendFixed(&out, d.value, 4);
    return out + (angle ? " rad" : "") + " at frame " + std::to_string(d.frame);
}

}  // namespace

// Builds the text in stages and stops early where nothing more can be told: one line for identical
// flights, one for flights that differ only in length, and otherwise the details.
std::string comparisonText(const BuildDifferences& d, const std::string& here)
{
    // Names and texts are made fit for the summary here, while writeComparisonJson hands them over
    // raw and leaves the escaping to JsonWriter.
    const std::string other = printable(d.other);
    if (d.identical())
        return "compare:      " + other + " flew every one of the " + std::to_string(d.frames) +
               " frames to the bit as " + printable(here) + " did\n";
    std::string out = "compare:      " + other + " differs from " + printable(here);
    if (d.frames != d.otherFrames)
        out += ": it flew " + std::to_string(d.otherFrames) + " frames, against " + std::to_string(d.frames);
    // No compared frame differed, so the differing frame counts are all there is to tell.
    if (d.firstFrame < 0)
        return out + "\n";
    // Only frames that both builds flew were compared. With 100 here, 90 there and 3 differing,
    // the line goes on "; 3 of 90 frames differ".
    out += (d.frames != d.otherFrames ? "; " : ": ") + std::to_string(d.differing) + " of " +
           std::to_string(std::min(d.frames, d.otherFrames)) + " frames differ, first frame " +
           std::to_string(d.firstFrame) + " (t = ";
    appendFixed(&out, d.firstT, 3);
    out += "): " + joined(d.firstWhat, ", ") + "\n";
    std::vector<std::string> ranges;
    for (const FrameRange& r : d.ranges)
        ranges.push_back(r.first == r.last ? std::to_string(r.first)
                                           : std::to_string(r.first) + "-" + std::to_string(r.last));
    out += "              frames: " + joined(ranges, ", ");
    if (d.rangesLeftOut > 0)
        out += ", and " + std::to_string(d.rangesLeftOut) + " stretches more";
    out += "\n              largest: " + largestText("position", d.position, false) + "; " +
           largestText("pitch", d.pitch, true) + "; " + largestText("heading", d.heading, true) + "\n";
    for (const TextDifference& t : d.texts)
        out += "              texts at frame " + std::to_string(t.frame) + ": " + echoedTexts(t.here) +
               " here, " + echoedTexts(t.other) + " in " + other + "\n";
    if (d.textFramesLeftOut > 0)
        out += "              and " + std::to_string(d.textFramesLeftOut) + " frames more whose texts differ\n";
    return out;
}

namespace {

// Writes null when there was no difference of this kind. An infinite difference still gives an
// object with its frame, but its value comes out as null, since JsonWriter writes no infinity.
void writeLargest(JsonWriter* out, const char* name, const LargestDifference& d)
{
    out->key(name);
    if (d.frame < 0) {
        out->null();
        return;
    }
    out->beginObject();
    out->key("value");
    out->number(d.value);
    out->key("frame");
    out->integer(d.frame);
    out->endObject();
}

void writeStrings(JsonWriter* out, const char* name, const std::vector<std::string>& texts)
{
    out->key(name);
    out->beginArray();
    for (const std::string& text : texts)
        out->string(text);
    out->endArray();
}

}  // namespace

// Every member is written whatever was found, with null or an empty array where there is nothing,
// so a reader can count on the same keys.
void writeComparisonJson(JsonWriter* out, const BuildDifferences& d)
{
    out->beginObject();
    out->key("other");
    out->string(d.other);
    out->key("identical");
    out->boolean(d.identical());
    out->key("frames");
    out->integer((long long)d.frames);
    out->key("otherFrames");
    out->integer((long long)d.otherFrames);
    out->key("differing");
    out->integer((long long)d.differing);
    out->key("first");
    if (d.firstFrame < 0) {
        out->null();
    } else {
        out->beginObject();
        out->key("frame");
        out->integer(d.firstFrame);
        out->key("t");
        out->number(d.firstT);
        writeStrings(out, "what", d.firstWhat);
        out->endObject();
    }
    out->key("ranges");
    out->beginArray();
    // Each stretch is a pair, also when it is one frame long: [7,7].
    for (const FrameRange& r : d.ranges) {
        out->beginArray();
        out->integer((long long)r.first);
        out->integer((long long)r.last);
        out->endArray();
    }
    out->endArray();
    out->key("rangesLeftOut");
    out->integer((long long)d.rangesLeftOut);
    out->key("largest");
    out->beginObject();
    writeLargest(out, "position", d.position);
    writeLargest(out, "pitch", d.pitch);
    writeLargest(out, "heading", d.heading);
    out->endObject();
    out->key("texts");
    out->beginArray();
    for (const TextDifference& t : d.texts) {
        out->beginObject();
        out->key("frame");
        out->integer((long long)t.frame);
        out->key("t");
        out->number(t.t);
        writeStrings(out, "here", t.here);
        writeStrings(out, "other", t.other);
        out->endObject();
    }
    out->endArray();
    out->key("textFramesLeftOut");
    out->integer((long long)d.textFramesLeftOut);
    out->endObject();
}
