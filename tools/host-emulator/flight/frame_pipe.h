// The flight's records on their way from the plug-in's process, which flies,
// to the emulator's, which reports. The sender gathers them and writes them
// in batches; the receiver reads them back into a FlightLog of its own and
// hands each frame to the report's outputs in turn. Each record is a kind
// and a length, then its bytes:
//
//   begin    the plug-in's texts and interface version, and the frames to come
//   text     a text the plug-in showed for the first time, by its number in the store
//   key      a key event delivered, with what it made the plug-in show
//   frame    a frame's record (FrameRecord) and the texts it showed
//   warning  a finding about the plug-in's manners, told at once
//   note     a note of the host's own bounds
//   end      the host's books: the flight is complete
//   stop     the flight stopped: the exit status and the line to tell
//
// Only an end record makes a complete flight, and of a scenario's flight
// only one after every frame of the scenario. The receiver checks every
// record against what it knows (the frames in order, every index within
// its list), since the plug-in may have damaged the host's memory; a stop
// may say only that the flight failed (statuses 1 to 3), never that it
// passed or was judged. It judges each frame as it takes it
// (flight/aim_check.h).
//
// The bytes cross in passages. A pipe's bytes go through Wine's server,
// copied twice there and back, which cost the flight more than the
// plug-in's own calls: a large passage is laid in a slot of a room of
// shared memory instead, and the pipe carries only which slot and how many
// bytes (a `Passage`), in their order among the small ones, which follow
// their passage in the pipe itself. The emulator frees each slot once it
// has copied it out, and the plug-in's process waits for a free one.
#pragma once

#include "flight/aim_check.h"
#include "flight/flight.h"
#include "exit/exit_status.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

const size_t kBatchSlots = 4;
const size_t kBatchSlotBytes = 1 << 19;
// The most bytes a passage carries in the pipe itself.
const size_t kMostInlineBytes = 4096;
const uint32_t kInlinePassage = 0xFFFFFFFFu;

// The shared room: its slots, used in turn, and how many batches the
// emulator has taken out of them.
struct BatchRoom {
    std::atomic<uint32_t> taken;
    char slots[kBatchSlots][kBatchSlotBytes];
};

// Ahead of each passage in the pipe: its slot, or kInlinePassage when its
// bytes follow here.
struct Passage {
    uint32_t slot;
    uint32_t bytes;
};

// The plug-in's process's end: the flight's records, as the flight makes them.
class FrameSender : public FlightFindings {
public:
    // Writes to `pipe`, the large passages through `room`, whose slots the
    // emulator tells freed by `roomFreed` (with no room, every passage
    // through the pipe, in pieces of kMostInlineBytes); each frame at once when `paced`,
    // for a world that waits for a frame's outcome before it gives the next.
    FrameSender(void* pipe, BatchRoom* room, void* roomFreed, bool paced);
    void pace(bool paced) { paced_ = paced; }
    // After CreateObject; once a frame; after the host's books are closed.
    void begin(const FlightLog& log);
    void frame(const FrameRecord& frame, const FlightLog& log);
    void end(const FlightLog& log);
    void warning(const std::string& finding) override;
    void note(const std::string& text) override;

    // For atStopNow: the stop record, written at once, with neither heap nor stream.
    static void sendStop(ExitStatus status, const char* line);

private:
    void record(uint32_t kind, const std::string& bytes);
    void newTextsAndKeys(const FlightLog& log);
    void flush();
    void send(const char* bytes, size_t size);
    void* pipe_;
    BatchRoom* room_;
    void* roomFreed_;
    uint32_t sent_ = 0;  // batches laid in the room
    bool paced_;
    std::string out_;
    std::string scratch_;
    size_t textsSent_ = 0, keysSent_ = 0;
};

// The emulator's end of the passages, each in turn: a small one read from
// the pipe, a large one copied out of its slot, which is then freed.
class PassageReader {
public:
    PassageReader(void* pipe, BatchRoom* room, void* roomFreed) : pipe_(pipe), room_(room), roomFreed_(roomFreed) {}
    // The next passage's bytes. False at the pipe's end, and when the
    // passage came damaged (a slot out of its turn, a size beyond its room),
    // which *damage then names; nothing more is read after either.
    bool next(std::shared_ptr<const std::string>* piece, const char** damage);

private:
    void* pipe_;
    BatchRoom* room_;
    void* roomFreed_;
    uint32_t taken_ = 0;
};

// What the receiver hands its frames to, in frame order.
class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    // After CreateObject, before the first frame: the plug-in's texts and
    // the number of frames are known.
    virtual void begin(const FlightLog& log) { (void)log; }
    // Each frame with the receiver's judgement of it.
    virtual void frame(const FrameRecord& frame, const FrameJudgement& judgement, const FlightLog& log) = 0;
};

class FrameReceiver {
public:
    // For a flight of `scenario`, into `log` and its text store `texts`,
    // handing frames, judged against `aimTolerance` (radians), to `outputs`.
    // A live flight's keys and frames are not the scenario's: it may have
    // any number of keys, and end early.
    FrameReceiver(const Scenario& scenario, double aimTolerance, FlightLog* log, std::vector<std::string>* texts,
                  const std::vector<FrameOutput*>& outputs, bool live);

    // Takes the next bytes from the pipe. False once the flight ended or
    // stopped, or its records came damaged; then nothing more is taken.
    bool take(const char* bytes, size_t size);
    // A passage that came damaged: the flight is stopped as for a damaged record. False.
    bool refuse(const char* what) { return damaged(what); }

    // Whether warnings and notes are told on standard error (by one receiver of several).
    void tellFindings(bool tell) { tells_ = tell; }
    // Names the build in the findings told, where two builds fly (--compare).
    void tellFindingsOf(const std::string& build) { build_ = build.empty() ? build : build + ": "; }

    bool ended() const { return ended_; }
    // Set when the flight stopped, or its records came damaged.
    bool stopped() const { return stopped_; }
    ExitStatus stopStatus() const { return stopStatus_; }
    const std::string& stopLine() const { return stopLine_; }

private:
    bool takeRecords(const char* bytes, size_t size, size_t* used);
    bool apply(uint32_t kind, std::string_view bytes);
    bool applyBegin(std::string_view bytes);
    bool applyKey(std::string_view bytes);
    bool applyFrame(std::string_view bytes);
    bool applyEnd(std::string_view bytes);
    bool damaged(const char* what);

    const Scenario& scenario_;
    double aimTolerance_;
    FlightLog* log_;
    std::vector<FrameOutput*> outputs_;
    std::vector<std::string>& textStore_;
    size_t mostKeys_;
    bool live_;  // a live flight may end before the scenario's last frame; a scenario's flight may not
    std::string pending_;  // a record begun in one piece of the pipe's bytes and ended in the next
    size_t nextFrame_ = 0;
    size_t keysAtFrameStart_ = 0;
    bool begun_ = false, ended_ = false, stopped_ = false, tells_ = true;
    std::string build_;  // "FILE (--compare): ", or empty
    ExitStatus stopStatus_ = ExitStatus::pluginFailed;
    std::string stopLine_;
};

// A second receiver of the same records on a thread of its own, for an
// output that takes its frames apart from the others (the trace, the
// largest), so that the two work side by side. It is handed the pipe's bytes
// in the pieces they came in, in order, and keeps a log of its own.
class ReceiverThread {
public:
    ReceiverThread(const Scenario& scenario, double aimTolerance, const std::vector<FrameOutput*>& outputs, bool live);
    ~ReceiverThread();
    // Hands on a piece; waits while a few are still to be taken.
    void give(std::shared_ptr<const std::string> piece);
    // After the last piece: waits until every piece was taken.
    void finish();
    // Whether its flight ended, after finish(): the same bytes end both receivers' or neither's.
    bool ended() const { return receiver_.ended(); }

private:
    void run();
    FlightLog log_;
    std::vector<std::string> texts_;
    FrameReceiver receiver_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const std::string>> pieces_;
    bool finished_ = false;
    std::thread thread_;
};
