// The summary as JSON (--json): the members that docs/host-emulator.md
// lists, each the value that the text shows, unrounded.
#include "report/summary.h"

#include "report/json_writer.h"
#include "scenario/clock_time.h"

namespace {

// Like the helpers below, it writes into the object that writeSummaryJson holds open, a key and
// then that key's one value, so it must be called before that object is ended.
void writePlugin(JsonWriter* out, const Report& r)
{
    out->key("plugin");
    out->beginObject();
    out->key("file");
    out->string(r.dll);
    out->key("name");
    out->string(r.log.pluginName);
    out->key("version");
    out->string(r.log.pluginVersion);
    out->key("interfaceVersion");
    out->integer(r.log.sdkVersion);
    out->key("viewName");
    out->string(r.log.viewName);
    out->endObject();
}

void writeFrames(JsonWriter* out, const Report& r)
{
    const FlightSummary& s = r.summary;
    out->key("frames");
    out->beginObject();
    out->key("count");
    out->integer((long long)s.frames);
    out->key("rate");
    out->number(r.scenario.frameRate);
    out->key("first");
    out->number(s.firstT);
    out->key("last");
    out->number(s.lastT);
    out->key("near");
    out->integer((long long)s.nearFrames);
    out->key("far");
    out->integer((long long)s.farFrames);
    out->key("notPlaced");
    // Derived as in the text, but written even when it is 0: 100 frames with 60 near and 30 far
    // give 10.
    out->integer((long long)(s.frames - s.nearFrames - s.farFrames));
    out->endObject();
}

// How many sites, and where they came from (null where the scenario does not say).
void writeSites(JsonWriter* out, const Report& r)
{
    out->key("sites");
    out->beginObject();
    out->key("count");
    out->integer((long long)r.scenario.sites.size());
    out->key("source");
    if (r.scenario.siteSource.empty())
        out->null();
    else
        out->string(r.scenario.siteSource);
    out->endObject();
}

// The clock time of a real flight's path, or null for a made-up one.
void writeClock(JsonWriter* out, const Report& r)
{
    out->key("clock");
    // The key is already out, so a null has to follow before the return; past this point
    // clockAtZero is known to be set.
    if (!r.scenario.clockAtZero) {
        out->null();
        return;
    }
    const int64_t atZero = *r.scenario.clockAtZero;
    out->beginObject();
    out->key("atZero");
    out->string(clockTimeText(atZero, 0.0));
    out->key("unixMillisecondsAtZero");
    out->integer((long long)atZero);
    out->key("first");
    out->string(clockTimeText(atZero, r.summary.firstT));
    out->key("last");
    out->string(clockTimeText(atZero, r.summary.lastT));
    out->endObject();
}

// `distinct` keeps the order in which the texts were first shown, and its counts add up to
// `shown`: A, B, A gives shown 3, with A counted 2 and B counted 1.
void writeTexts(JsonWriter* out, const Report& r)
{
    const FlightSummary& s = r.summary;
    const std::vector<std::string>& store = *r.log.textStore;
    out->key("texts");
    out->beginObject();
    out->key("shown");
    out->integer((long long)s.textsShown);
    out->key("distinct");
    out->beginArray();
    for (const TextCount& t : s.texts) {
        out->beginObject();
        out->key("count");
        out->integer((long long)t.count);
        out->key("number");
        out->integer(t.number);
        out->key("text");
        out->string(store[t.text]);
        out->endObject();
    }
    out->endArray();
    out->key("finalStatus");
    // The -1 for no status must be caught before the cast: size_t(-1) would index far outside the
    // store.
    if (s.finalStatus < 0)
        out->null();
    else
        out->string(store[size_t(s.finalStatus)]);
    // These three counts come straight from the log; the text summary has no line for them.
    out->key("cutShort");
    out->integer(r.log.textsCut);
    out->key("droppedInTheirFrame");
    out->integer(r.log.textsDropped);
    out->key("beyondTheStore");
    out->integer(r.log.textsNotKept);
    out->endObject();
}

void writeBlocks(JsonWriter* out, const FlightLog& log)
{
    out->key("blocks");
    out->beginObject();
    out->key("allocated");
    out->integer(log.blocksAllocated);
    out->key("released");
    out->integer(log.blocksReleased);
    out->key("outstanding");
    out->integer((long long)log.blocksOutstanding);
    out->key("foreignReleases");
    out->integer(log.foreignReleases);
    out->endObject();
}

// The counts of checked, lifted and directionless frames are written even when nothing was
// checked, where the text gives none of them.
void writeAim(JsonWriter* out, const Report& r)
{
    const AimSummary& aim = r.summary.aim;
    out->key("aim");
    out->beginObject();
    out->key("tolerance");
    out->number(r.aimTolerance);
    out->key("checked");
    out->integer((long long)aim.checked);
    out->key("lifted");
    out->integer((long long)aim.lifted);
    out->key("noDirection");
    out->integer((long long)aim.noDirection);
    // With nothing checked there is no largest error; an infinite one (a
    // NaN angle) is null too, with `checked` above 0.
    out->key("largest");
    // One arm runs, so the key gets exactly one value. The next two keys test the same condition,
    // so all three are null together when nothing was checked.
    aim.checked == 0 ? out->null() : out->number(aim.largest);
    out->key("largestIn");
    aim.checked == 0 ? out->null() : out->string(aim.largestIsPitch ? "pitch" : "heading");
    out->key("largestAt");
    aim.checked == 0 ? out->null() : out->number(aim.largestAt);
    // A finding, not a check: near frames whose sight line passes under the ground.
    out->key("hiddenByTerrain");
    out->integer((long long)aim.hiddenByGround);
    out->endObject();
}

void writeFindings(JsonWriter* out, const Report& r)
{
    const NonFiniteSummary& n = r.summary.nonFinite;
    out->key("nonFinite");
    out->beginObject();
    out->key("frames");
    out->integer((long long)n.frames);
    out->key("firstFrame");
    // Null rather than 0, since a 0 could be read as a real frame number or, in the next member, a
    // real time.
    n.frames == 0 ? out->null() : out->integer((long long)n.firstFrame);
    out->key("firstT");
    n.frames == 0 ? out->null() : out->number(n.firstAt);
    out->key("firstValues");
    out->beginArray();
    for (const std::string& value : n.firstValues)
        out->string(value);
    out->endArray();
    out->endObject();
    out->key("warnings");
    out->beginArray();
    for (const std::string& w : r.log.warnings)
        out->string(w);
    out->endArray();
}

// Adds three members to the caller's object: the `checks` array, then `verdict` and `exitStatus`,
// which sum up the run.
void writeChecks(JsonWriter* out, const Report& r)
{
    const Verdict& verdict = r.verdict;
    out->key("checks");
    out->beginArray();
    for (const CheckOutcome& o : verdict.checks) {
        out->beginObject();
        out->key("id");
        out->string(o.check->id);
        out->key("expect");
        out->string(o.check->expectWord);
        out->key("description");
        out->string(o.check->description);
        out->key("result");
        // The bare outcome, whatever the scenario expects; `status` below is the judgement by
        // passes(). A failure that the scenario expects thus reads "failed" here, beside an
        // expectedToFail of true.
        out->string(o.failed ? "failed" : "passed");
        out->key("expectedToFail");
        out->boolean(o.expected);
        out->key("status");
        out->string(o.passes() ? "pass" : "fail");
        out->key("reason");
        out->string(o.reason);
        out->endObject();
    }
    out->endArray();
    out->key("verdict");
    out->string(verdict.passed() ? "pass" : "fail");
    out->key("exitStatus");
    // Taken from the whole Report and not from the verdict alone, so a difference from the other
    // build gives checkFailed here even beside a `verdict` of "pass".
    out->integer(exitCode(exitStatusOf(r)));
}

}  // namespace

// Opens the one object that all members go into; the order of the calls is the order in which the
// members are handed to the writer.
void writeSummaryJson(JsonWriter* out, const Report& r)
{
    out->beginObject();
    out->key("scenario");
    out->string(r.scenario.file);
    writePlugin(out, r);
    writeFrames(out, r);
    writeSites(out, r);
    writeClock(out, r);
    writeTexts(out, r);
    writeBlocks(out, r.log);
    writeAim(out, r);
    writeFindings(out, r);
    writeChecks(out, r);
    out->key("compare");
    // `compare` is there in either case, null without a comparison. writeComparisonJson has to
    // write exactly one value, as the key is already out.
    if (r.comparison)
        writeComparisonJson(out, *r.comparison);
    else
        out->null();
    out->key("outputs");
    out->beginObject();
    // The first part of each pair becomes a key, so the names in r.files need to differ for each
    // key to stand for one path.
    for (const auto& file : r.files) {
        out->key(file.first);
        out->string(file.second);
    }
    out->endObject();
    out->endObject();
}
