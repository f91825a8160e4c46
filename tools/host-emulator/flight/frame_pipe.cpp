/*
 * Carries a flight's records from the plug-in's process to the emulator through a pipe, with large
 * batches laid in shared memory and only announced in the pipe. FrameSender packs records, each
 * behind a small header, into one buffer and flushes it as passages. PassageReader turns passages
 * back into pieces of bytes, and FrameReceiver rebuilds whole records from them, checks them
 * against the scenario and its own counts, and hands them to the outputs. Texts and keys must
 * travel before the records that index them, since both ends number them by order of arrival.
 * ReceiverThread runs a receiver on a thread of its own, fed through a short queue.
 */
#include "flight/frame_pipe.h"

#include "flight/pipe_io.h"
#include "flight/wire_bytes.h"
#include "world/emulated_host.h"

#include <windows.h>

#include <psapi.h>
// windows.h makes these two words macros of the 16-bit days; here they are placements.
#undef near
#undef far

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace {

// The kinds start at 1, so a header of zero bytes is refused as a record of no kind.
enum WireKind : uint32_t { kBegin = 1, kText, kKey, kFrame, kWarning, kNote, kEnd, kStop };

// A flush is due once this many bytes (262144) are waiting; the buffer may pass it by the last
// frame's records.
const size_t kBatchBytes = 1 << 18;
// Bounds what the receiver will wait for: a damaged length would otherwise keep take gathering
// bytes for a record that never completes.
const size_t kLongestRecord = 1 << 20;
const size_t kLongestName = 4096;
const size_t kMostWarnings = 1000;

// Kept outside the sender, because sendStop uses no member: it may run in a fault handler.
HANDLE stopPipe = INVALID_HANDLE_VALUE;

// Precedes each record on the wire; `bytes` counts the body alone, without these 8 bytes.
struct Header {
    uint32_t kind;
    uint32_t bytes;
};

// The plug-in's process may stop a flight only as failed: a pass, a
// verdict or an output's fate is the emulator's own to tell.
bool stopStatusOfTheProcess(uint32_t status)
{
    return status == uint32_t(ExitStatus::badInput) || status == uint32_t(ExitStatus::pluginFailed) ||
           status == uint32_t(ExitStatus::foreignSlot);
}

}  // namespace

// The 4096 bytes are the room for the records that carry a batch over the threshold: 262143
// waiting bytes plus one ordinary frame still go as one slot.
static_assert(kBatchBytes + 4096 <= kBatchSlotBytes, "a usual batch fits its slot");

FrameSender::FrameSender(void* pipe, BatchRoom* room, void* roomFreed, bool paced)
    : pipe_(pipe), room_(room), roomFreed_(roomFreed), paced_(paced)
{
    stopPipe = pipe;
    // Reserved once, so that ordinary batches do not make the buffer grow during the flight;
    // clear() in flush keeps the room.
    out_.reserve(kBatchBytes + 4096);
}

// Only appends; nothing leaves the process before a flush.
void FrameSender::record(uint32_t kind, const std::string& bytes)
{
    const Header header = {kind, uint32_t(bytes.size())};
    out_.append(reinterpret_cast<const char*>(&header), sizeof header);
    out_ += bytes;
}

// The buffer holds whole records when this is called, so the stream stands at a record's end
// afterwards, and a stop sent later starts cleanly. The passages in between may cut a record
// anywhere; FrameReceiver::take joins it again.
void FrameSender::flush()
{
    // Larger than a slot (a beginning with many texts), it crosses a slot's room at a time.
    for (size_t at = 0; at < out_.size(); at += kBatchSlotBytes)
        send(out_.data() + at, std::min(kBatchSlotBytes, out_.size() - at));
    out_.clear();
}

// Small batches travel inside the pipe, larger ones in a slot of the room with only the slot's
// number and size in the pipe. The pipe thus keeps the order of both sorts.
void FrameSender::send(const char* bytes, size_t size)
{
    // Without a room, a large batch goes through the pipe a passage's room at a time.
    for (; room_ == nullptr && size > kMostInlineBytes; bytes += kMostInlineBytes, size -= kMostInlineBytes)
        send(bytes, kMostInlineBytes);
    bool written;
    // Passage and bytes are joined first so that one write carries both.
    if (size <= kMostInlineBytes) {
        char passage[sizeof(Passage) + kMostInlineBytes];
        const Passage header = {kInlinePassage, uint32_t(size)};
        std::memcpy(passage, &header, sizeof header);
        std::memcpy(passage + sizeof header, bytes, size);
        written = writeAll(pipe_, passage, sizeof header + size);
    } else {
        // The slots are used in a ring. With kBatchSlots batches sent and none taken, the next
        // would land on slot 0, still unread, so the sender waits. The count is read again after
        // each wake, since the event alone does not prove a free slot.
        while (sent_ - room_->taken.load(std::memory_order_acquire) >= kBatchSlots)
            WaitForSingleObject(roomFreed_, INFINITE);
        const uint32_t slot = sent_ % kBatchSlots;
        std::memcpy(room_->slots[slot], bytes, size);
        ++sent_;
        // Announced only after the bytes are in the slot: the reader copies them as soon as it has
        // this passage.
        const Passage header = {slot, uint32_t(size)};
        written = writeAll(pipe_, reinterpret_cast<const char*>(&header), sizeof header);
    }
    // A pipe that cannot be written has lost the emulator: nothing to tell it any more.
    if (!written)
        TerminateProcess(GetCurrentProcess(), UINT(exitCode(ExitStatus::pluginFailed)));
}

// Sends what the log has gained since the last call. textsSent_ and keysSent_ only move forward,
// so a text or key goes once.
void FrameSender::newTextsAndKeys(const FlightLog& log)
{
    // Texts go first, because the receiver refuses a key whose text index it does not yet know.
    for (; textsSent_ < log.textStore->size(); ++textsSent_) {
        scratch_.clear();
        ByteWriter(&scratch_).putText((*log.textStore)[textsSent_]);
        record(kText, scratch_);
    }
    for (; keysSent_ < log.keys.size(); ++keysSent_) {
        const KeyRecord& k = log.keys[keysSent_];
        scratch_.clear();
        ByteWriter w(&scratch_);
        // The fields carry no names or tags: applyKey must read them in this same order and with
        // the same types.
        w.put(k.key.t), w.put(k.key.code), w.put(k.key.word);
        w.putText(k.key.name);
        w.put(k.frame), w.put(k.result), w.put(k.activeTag), w.put(k.statusText);
        // The count goes ahead of the indices so that the reader knows how many follow.
        w.put(uint32_t(k.otherTexts.size()));
        for (uint32_t text : k.otherTexts)
            w.put(text);
        record(kKey, scratch_);
    }
}

void FrameSender::begin(const FlightLog& log)
{
    // Texts shown while the plug-in started may precede the beginning; keys may not, as applyKey
    // refuses them until the flight has begun.
    newTextsAndKeys(log);
    scratch_.clear();
    ByteWriter w(&scratch_);
    w.put(log.sdkVersion), w.put(log.frameCount);
    w.putText(log.pluginName), w.putText(log.pluginVersion), w.putText(log.viewName);
    record(kBegin, scratch_);
    flush();
}

// Must be called once for each frame, in order, while log.frameTexts still holds that frame's
// texts. Its keys go ahead of it, as applyFrame counts them when the frame arrives.
void FrameSender::frame(const FrameRecord& frame, const FlightLog& log)
{
    newTextsAndKeys(log);
    const size_t texts = log.frameTexts.size() * sizeof(ShownText);
    const Header header = {kFrame, uint32_t(sizeof frame + texts)};
    // The header and the record put together here, where their sizes are
    // known, and appended at once: each append is a call into Wine's memcpy.
    char record[sizeof header + sizeof frame];
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, &frame, sizeof frame);
    out_.append(record, sizeof record);
    if (texts > 0)
        out_.append(reinterpret_cast<const char*>(log.frameTexts.data()), texts);
    // A paced flight sends each frame at once; otherwise frames gather until the batch is large
    // enough.
    if (paced_ || out_.size() >= kBatchBytes)
        flush();
}

// Must follow the last frame. applyEnd reads the same fields in the same order and compares the
// frame count with the frames it received.
void FrameSender::end(const FlightLog& log)
{
    newTextsAndKeys(log);
    scratch_.clear();
    ByteWriter w(&scratch_);
    w.put(log.frameCount), w.put(log.blocksAllocated), w.put(log.blocksReleased), w.put(log.blocksOutstanding);
    w.put(log.foreignReleases), w.put(log.textsCut), w.put(log.textsDropped), w.put(log.textsNotKept);
    // Its own memory, told by the process itself: once it has ended, the system tells none.
    PROCESS_MEMORY_COUNTERS counters = {};
    // The call needs the structure's size filled in beforehand. Should it fail, the zeroed
    // counters are sent as 0.
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    w.put(uint64_t(counters.PeakWorkingSetSize)), w.put(uint64_t(counters.PeakPagefileUsage));
    record(kEnd, scratch_);
    flush();
}

void FrameSender::warning(const std::string& finding)
{
    scratch_.clear();
    ByteWriter(&scratch_).putText(finding);
    record(kWarning, scratch_);
    // Flushed at once: sendStop does not send what waits in the buffer, so a finding left there
    // would be lost if the plug-in then failed.
    flush();
}

void FrameSender::note(const std::string& text)
{
    scratch_.clear();
    ByteWriter(&scratch_).putText(text);
    record(kNote, scratch_);
    flush();
}

// In the pipe itself, with one write: it may come from a fault handler, with the room's slots full.
void FrameSender::sendStop(ExitStatus status, const char* line)
{
    // A static buffer, so that building the record needs neither the heap nor much stack.
    static char bytes[2048 + sizeof(Passage)];
    // The 16 bytes kept back are the header and the two fields, 8 each: a line of 2032 bytes or
    // more is cut to 2032 and fills the 2048 exactly.
    const uint32_t length = uint32_t(strnlen(line, 2048 - 16));
    const Header header = {kStop, 8 + length};
    const Passage passage = {kInlinePassage, uint32_t(sizeof header + 8 + length)};
    const uint32_t fields[2] = {uint32_t(exitCode(status)), length};
    char* at = bytes;
    // The layout is passage, header, status, length, line. Length and line together form what
    // getText reads in apply.
    std::memcpy(at, &passage, sizeof passage);
    std::memcpy(at += sizeof passage, &header, sizeof header);
    std::memcpy(at += sizeof header, fields, sizeof fields);
    std::memcpy(at += sizeof fields, line, length);
    writeAll(stopPipe, bytes, sizeof passage + sizeof header + sizeof fields + length);
}

// Gives the next piece, in the order sent. On false, *damage tells the cases apart: null when the
// pipe could not be read further, a text when the passage itself makes no sense.
bool PassageReader::next(std::shared_ptr<const std::string>* piece, const char** damage)
{
    *damage = nullptr;
    Passage passage;
    if (!readAll(pipe_, reinterpret_cast<char*>(&passage), sizeof passage))
        return false;
    if (passage.slot == kInlinePassage) {
        // Checked before the read, which would otherwise run past the fixed buffer below.
        if (passage.bytes > kMostInlineBytes) {
            *damage = "a passage longer than any the host sends";
            return false;
        }
        char bytes[kMostInlineBytes];
        if (!readAll(pipe_, bytes, passage.bytes))
            return false;
        *piece = std::make_shared<const std::string>(bytes, passage.bytes);
        return true;
    }
    // The emulator's own count of the slots taken, not the room's, which the plug-in may have written over.
    if (room_ == nullptr || passage.slot != taken_ % kBatchSlots || passage.bytes > kBatchSlotBytes) {
        *damage = "a passage out of its turn or its room";
        return false;
    }
    *piece = std::make_shared<const std::string>(room_->slots[passage.slot], passage.bytes);
    // Given back only after the bytes were copied out, since the sender may refill the slot at
    // once. The release store pairs with the acquire load in send.
    room_->taken.store(++taken_, std::memory_order_release);
    SetEvent(roomFreed_);
    return true;
}

// `log` and `texts` belong to the caller and must outlive the receiver; both are emptied here. A
// live flight has no known number of keys, so its limit is the largest size_t.
FrameReceiver::FrameReceiver(const Scenario& scenario, double aimTolerance, FlightLog* log,
                             std::vector<std::string>* texts, const std::vector<FrameOutput*>& outputs, bool live)
    : scenario_(scenario), aimTolerance_(aimTolerance), log_(log), outputs_(outputs), textStore_(*texts),
      mostKeys_(live ? size_t(-1) : scenario.keys.size()), live_(live)
{
    textStore_.clear();
    *log_ = FlightLog();
    log_->textStore = &textStore_;
    log_->frameTexts.reserve(kMostTextsInAFrame);
}

// Takes a piece cut at any place. False means that nothing more is wanted: the flight ended,
// stopped or came back damaged.
bool FrameReceiver::take(const char* bytes, size_t size)
{
    // A record begun in the piece before is completed first, header then
    // body, from as many bytes as it lacks; the rest are read where they lie.
    if (!pending_.empty()) {
        if (pending_.size() < sizeof(Header)) {
            // If the last piece ended 3 bytes into a header, the first 5 bytes of this one
            // complete it.
            const size_t taken = std::min(size, sizeof(Header) - pending_.size());
            pending_.append(bytes, taken);
            bytes += taken;
            size -= taken;
            if (pending_.size() < sizeof(Header))
                return true;
        }
        Header header;
        std::memcpy(&header, pending_.data(), sizeof header);
        if (header.bytes > kLongestRecord)
            return damaged("a record longer than any the host sends");
        const size_t wanted = sizeof header + header.bytes;
        // Takes no more than this record lacks, so that the following records can be read in place
        // without a copy.
        const size_t taken = std::min(size, wanted - pending_.size());
        pending_.append(bytes, taken);
        bytes += taken;
        size -= taken;
        if (pending_.size() < wanted)
            return true;
        const std::string record = std::move(pending_);
        // A moved-from string has no promised content, and the code below relies on it being
        // empty.
        pending_.clear();
        size_t used = 0;
        if (!takeRecords(record.data(), record.size(), &used))
            return false;
    }
    size_t used = 0;
    if (!takeRecords(bytes, size, &used))
        return false;
    // What is left is less than one whole record, kept until the next piece.
    pending_.assign(bytes + used, size - used);
    return true;
}

// The whole records in `bytes`; *used gets how many bytes they took.
bool FrameReceiver::takeRecords(const char* bytes, size_t size, size_t* used)
{
    size_t at = 0;
    // Stops at the first end or stop record; bytes after it are not looked at.
    while (!ended_ && !stopped_ && size - at >= sizeof(Header)) {
        Header header;
        std::memcpy(&header, bytes + at, sizeof header);
        if (header.bytes > kLongestRecord)
            return damaged("a record longer than any the host sends");
        // An incomplete body: `at` still points to its header, so the caller keeps both.
        if (size - at - sizeof header < header.bytes)
            break;
        const std::string_view record(bytes + at + sizeof header, header.bytes);
        at += sizeof header + header.bytes;
        if (!apply(header.kind, record))
            break;
    }
    *used = at;
    return !ended_ && !stopped_;
}

// Marks the flight as stopped and answers false, so that a check can return it directly.
bool FrameReceiver::damaged(const char* what)
{
    stopped_ = true;
    stopStatus_ = ExitStatus::pluginFailed;
    stopLine_ = std::string("host-emulator: the flight's records came back damaged from the plug-in's process (") +
                what + "): the plug-in wrote into the host's memory";
    return false;
}

bool FrameReceiver::apply(uint32_t kind, std::string_view bytes)
{
    ByteReader in(bytes);
    std::string text;
    switch (kind) {
    case kBegin:
        return applyBegin(bytes);
    case kText:
        // The store's size is tested before the text is added, so it never exceeds
        // kMostDistinctTexts. A text's place in the store is the index that keys and frames use.
        if (!in.getText(&text, kLongestName) || !in.atEnd() || textStore_.size() >= kMostDistinctTexts)
            return damaged("a text");
        textStore_.push_back(std::move(text));
        return true;
    case kKey:
        return applyKey(bytes);
    case kFrame:
        return applyFrame(bytes);
    case kWarning:
    case kNote:
        if (!in.getText(&text, kLongestName) || log_->warnings.size() >= kMostWarnings)
            return damaged("a warning");
        if (tells_)
            std::fprintf(stderr, "host-emulator: %s%s: %s\n", build_.c_str(), kind == kWarning ? "warning" : "note",
                         text.c_str());
        if (kind == kWarning)
            log_->warnings.push_back(text);
        return true;
    case kEnd:
        return applyEnd(bytes);
    case kStop: {
        uint32_t status = 0;
        // The number is checked before it is cast to ExitStatus, so only the three permitted
        // values get that far.
        if (!in.get(&status) || !in.getText(&stopLine_, kLongestName) || !stopStatusOfTheProcess(status))
            return damaged("the stop");
        stopped_ = true;
        stopStatus_ = ExitStatus(status);
        return false;
    }
    default:
        return damaged("a record of no kind the host sends");
    }
}

bool FrameReceiver::applyBegin(std::string_view bytes)
{
    ByteReader in(bytes);
    // Both processes work out the frame count from the scenario by the same function, so a
    // difference means damage. A second beginning is refused too.
    if (begun_ || !in.get(&log_->sdkVersion) || !in.get(&log_->frameCount) ||
        !in.getText(&log_->pluginName, kLongestName) || !in.getText(&log_->pluginVersion, kLongestName) ||
        !in.getText(&log_->viewName, kLongestName) || log_->frameCount != frameCountOf(scenario_))
        return damaged("the flight's beginning");
    begun_ = true;
    for (FrameOutput* output : outputs_)
        output->begin(*log_);
    return true;
}

bool FrameReceiver::applyKey(std::string_view bytes)
{
    ByteReader in(bytes);
    KeyRecord k;
    uint32_t others = 0;
    bool whole = in.get(&k.key.t) && in.get(&k.key.code) && in.get(&k.key.word) &&
                 in.getText(&k.key.name, kLongestName) && in.get(&k.frame) && in.get(&k.result) &&
                 in.get(&k.activeTag) && in.get(&k.statusText) && in.get(&others) && others <= kMostTextsInAFrame;
    // The loop ends at the first missing or unknown index; `whole` carries the failure to the
    // check below.
    for (uint32_t i = 0; whole && i < others; ++i) {
        uint32_t text = 0;
        whole = in.get(&text) && text < textStore_.size();
        k.otherTexts.push_back(text);
    }
    // A key arrives ahead of its frame, so it must name the frame expected next.
    if (!whole || !in.atEnd() || !begun_ || k.frame != nextFrame_ || log_->keys.size() >= mostKeys_ ||
        k.statusText < -1 || k.statusText >= int32_t(textStore_.size()))
        return damaged("a key event");
    log_->keys.push_back(std::move(k));
    return true;
}

bool FrameReceiver::applyFrame(std::string_view bytes)
{
    FrameRecord f;
    ByteReader in(bytes);
    // For a record shorter than a frame this subtraction wraps, but the size test comes first in
    // the condition below and the result goes unused.
    const size_t texts = (bytes.size() - sizeof f) / sizeof(ShownText);
    if (!begun_ || bytes.size() < sizeof f || (bytes.size() - sizeof f) % sizeof(ShownText) != 0 ||
        texts > kMostTextsInAFrame || !in.get(&f))
        return damaged("a frame");
    // The reader now stands just behind the frame, where its texts begin; their number has been
    // bounded above.
    log_->frameTexts.resize(texts);
    for (ShownText& shown : log_->frameTexts)
        if (!in.get(&shown) || shown.text >= textStore_.size())
            return damaged("a frame's texts");
    // A bool holds 0 or 1; any other byte would be read as neither.
    const bool placed = (f.placement == Placement::none || f.placement == Placement::near ||
                         f.placement == Placement::far) &&
                        uint8_t(bytes[offsetof(FrameRecord, lifted)]) <= 1 &&
                        uint8_t(bytes[offsetof(FrameRecord, hiddenByGround)]) <= 1 &&
                        uint8_t(bytes[offsetof(FrameRecord, aimKnown)]) <= 1 &&
                        uint8_t(bytes[offsetof(FrameRecord, aim) + offsetof(AimError, checked)]) <= 1;
    // Ties the frame to what came before it. If 3 keys were known after the last frame and 2 have
    // arrived since, this one must say firstKey 3 and keyCount 2, matching the 5 now held.
    if (f.index != nextFrame_ || nextFrame_ >= log_->frameCount || f.textCount != texts || !placed ||
        f.site >= scenario_.sites.size() || f.firstKey != keysAtFrameStart_ ||
        f.firstKey + f.keyCount != log_->keys.size())
        return damaged("a frame");
    // Judged on the emulator's side, once for all outputs, after the record has passed the checks.
    const FrameJudgement judgement = judgeFrame(f, aimTolerance_);
    for (FrameOutput* output : outputs_)
        output->frame(f, judgement, *log_);
    ++nextFrame_;
    keysAtFrameStart_ = log_->keys.size();
    return true;
}

bool FrameReceiver::applyEnd(std::string_view bytes)
{
    ByteReader in(bytes);
    FlightLog& l = *log_;
    size_t frames = 0;
    // Only a live flight may end early, yet even then the count told must equal the frames
    // received.
    if (!in.get(&frames) || !in.get(&l.blocksAllocated) || !in.get(&l.blocksReleased) || !in.get(&l.blocksOutstanding) ||
        !in.get(&l.foreignReleases) || !in.get(&l.textsCut) || !in.get(&l.textsDropped) || !in.get(&l.textsNotKept) ||
        !in.get(&l.peakWorkingSet) || !in.get(&l.peakCommitted) || !in.atEnd() || !begun_ ||
        frames > l.frameCount || (!live_ && frames != l.frameCount) || nextFrame_ != frames)
        return damaged("the flight's end");
    l.frameCount = frames;  // fewer than the scenario's only when a live world ended it
    ended_ = true;
    return false;
}

// The receiver writes into this object's own log and texts, so several such threads share neither.
ReceiverThread::ReceiverThread(const Scenario& scenario, double aimTolerance, const std::vector<FrameOutput*>& outputs,
                               bool live)
    : receiver_(scenario, aimTolerance, &log_, &texts_, outputs, live), thread_(&ReceiverThread::run, this)
{
    // Still in time although the thread is already running: it touches the receiver only once give
    // has handed over a piece.
    receiver_.tellFindings(false);
}

ReceiverThread::~ReceiverThread()
{
    finish();
}

void ReceiverThread::give(std::shared_ptr<const std::string> piece)
{
    std::unique_lock<std::mutex> hold(lock_);
    // At most 8 pieces wait; a faster giver is held back here, which bounds the memory.
    changed_.wait(hold, [&] { return pieces_.size() < 8; });
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
}

// Returns when the pieces already given have been worked through. The log is settled only after
// this, and give must not be called again.
void ReceiverThread::finish()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        finished_ = true;
        changed_.notify_all();
    }
    // Makes a second call harmless, such as the destructor's after an explicit finish.
    if (thread_.joinable())
        thread_.join();
}

void ReceiverThread::run()
{
    bool taking = true;
    while (true) {
        std::shared_ptr<const std::string> piece;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return !pieces_.empty() || finished_; });
            // The wait ended with an empty queue, so finished_ is set; pieces still queued at that
            // moment are taken first.
            if (pieces_.empty())
                return;
            piece = std::move(pieces_.front());
            pieces_.pop_front();
            changed_.notify_all();
        }
        // After the end, a stop or damage, pieces are still removed but dropped; otherwise the
        // queue would fill and give would wait forever.
        if (taking)
            taking = receiver_.take(piece->data(), piece->size());
    }
}
