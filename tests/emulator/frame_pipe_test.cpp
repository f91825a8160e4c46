// The flight's records between the plug-in's process and the emulator's: the
// passages through the pipe and the shared room, here both ends in one
// process, the sender on a thread of its own.
#include "tools/host-emulator/flight/frame_pipe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    Pipe() { CreatePipe(&read, &write, nullptr, 1 << 16); }
    ~Pipe()
    {
        for (HANDLE h : {read, write})
            if (h != nullptr)
                CloseHandle(h);
    }
    void closeWrite()
    {
        CloseHandle(write);
        write = nullptr;
    }
};

struct Room {
    std::unique_ptr<BatchRoom> room{new BatchRoom()};
    HANDLE freed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~Room() { CloseHandle(freed); }
};

// What the receiving end was handed.
struct Taken : FrameOutput {
    size_t begun = 0, frames = 0;
    std::vector<size_t> indices;
    std::vector<std::string> texts;
    void begin(const FlightLog& log) override
    {
        ++begun;
        texts = *log.textStore;
    }
    void frame(const FrameRecord& frame, const FrameJudgement&, const FlightLog&) override
    {
        ++frames;
        indices.push_back(frame.index);
    }
};

// What the reading end read: every passage, even after the receiver has
// stopped, so that the sender never waits for ever.
struct Read {
    size_t slotted = 0, inline_ = 0, largest = 0;
    const char* damage = nullptr;
};

Read readEveryPassage(HANDLE pipe, Room* room, FrameReceiver* receiver)
{
    PassageReader passages(pipe, room == nullptr ? nullptr : room->room.get(), room == nullptr ? nullptr : room->freed);
    std::shared_ptr<const std::string> piece;
    Read read;
    bool taking = true;
    while (passages.next(&piece, &read.damage)) {
        ++(piece->size() > kMostInlineBytes ? read.slotted : read.inline_);
        read.largest = std::max(read.largest, piece->size());
        taking = taking && receiver->take(piece->data(), piece->size());
    }
    return read;
}

Scenario scenarioOf(size_t frames)
{
    Scenario s;
    s.sites.push_back({"Strip", {0, 0, 0}});
    s.frameRate = 60;
    s.end = double(frames) / s.frameRate;
    return s;
}

}  // namespace

// Texts more than a slot holds in the beginning, and frames enough to go
// round the slots several times, so that the sender waits for freed ones;
// then, with a warning between, the last frames each at once, as a live
// flight sends them, in the pipe itself.
TEST(FramePassages, EveryRecordArrivesInOrderThroughTheSlotsAndThePipe)
{
    const size_t frames = 20500;  // 20,000 batched: about 3 MB, the four slots taken three times over
    const Scenario scenario = scenarioOf(frames);
    Pipe pipe;
    Room room;
    std::vector<std::string> sentTexts;
    for (int i = 0; i < 700; ++i)  // 700 KB, beyond a slot's 512 KB
        sentTexts.push_back(std::to_string(i) + std::string(1000, char('a' + i % 26)));
    std::thread sending([&] {
        FrameSender sender(pipe.write, room.room.get(), room.freed, false);
        FlightLog log;
        log.textStore = &sentTexts;
        log.frameCount = frames;
        sender.begin(log);
        for (size_t i = 0; i < frames; ++i) {
            if (i == frames - 500) {
                sender.warning("a finding before the last frames");
                sender.pace(true);
            }
            FrameRecord f = {};
            f.index = i;
            f.t = double(i) / 60;
            sender.frame(f, log);
        }
        sender.end(log);
        pipe.closeWrite();
    });
    FlightLog log;
    std::vector<std::string> texts;
    Taken taken;
    FrameReceiver receiver(scenario, 1e-3, &log, &texts, {&taken}, false);
    receiver.tellFindings(false);
    const Read read = readEveryPassage(pipe.read, &room, &receiver);
    sending.join();
    EXPECT_EQ(read.damage, nullptr);
    EXPECT_TRUE(receiver.ended());
    EXPECT_EQ(taken.begun, 1u);
    EXPECT_EQ(taken.texts, sentTexts);
    ASSERT_EQ(taken.frames, frames);
    for (size_t i = 0; i < frames; ++i)
        ASSERT_EQ(taken.indices[i], i);
    EXPECT_EQ(log.warnings, std::vector<std::string>{"a finding before the last frames"});
    EXPECT_GE(read.slotted, 3 * kBatchSlots);
    EXPECT_GE(read.inline_, 500u);
}

// With no room (the system gave no shared memory for it), every batch,
// however large, crosses the pipe in pieces, and arrives whole and in order;
// a passage that names a slot is then damage.
TEST(FramePassages, WithoutARoomEveryBatchCrossesThePipeInPieces)
{
    const size_t frames = 3000;  // 300 KB, beyond a batch
    const Scenario scenario = scenarioOf(frames);
    Pipe pipe;
    std::vector<std::string> sentTexts(200, std::string(1000, 'x'));  // a beginning of 200 KB
    std::thread sending([&] {
        FrameSender sender(pipe.write, nullptr, nullptr, false);
        FlightLog log;
        log.textStore = &sentTexts;
        log.frameCount = frames;
        sender.begin(log);
        for (size_t i = 0; i < frames; ++i) {
            FrameRecord f = {};
            f.index = i;
            sender.frame(f, log);
        }
        sender.end(log);
        const Passage slotted = {0, 16};
        DWORD written = 0;
        WriteFile(pipe.write, &slotted, sizeof slotted, &written, nullptr);
        pipe.closeWrite();
    });
    FlightLog log;
    std::vector<std::string> texts;
    Taken taken;
    FrameReceiver receiver(scenario, 1e-3, &log, &texts, {&taken}, false);
    receiver.tellFindings(false);
    const Read read = readEveryPassage(pipe.read, nullptr, &receiver);
    sending.join();
    EXPECT_TRUE(receiver.ended());
    EXPECT_EQ(taken.texts, sentTexts);
    ASSERT_EQ(taken.frames, frames);
    for (size_t i = 0; i < frames; ++i)
        ASSERT_EQ(taken.indices[i], i);
    EXPECT_EQ(read.slotted, 0u);
    EXPECT_EQ(read.largest, kMostInlineBytes);
    EXPECT_GE(read.inline_, (200000 + frames * sizeof(FrameRecord)) / kMostInlineBytes);
    EXPECT_STREQ(read.damage, "a passage out of its turn or its room");
}

// Passages the plug-in may have damaged are refused, and named; a pipe that
// ends is the end, with no damage.
TEST(FramePassages, ADamagedPassageIsRefusedAndAnEndedPipeEnds)
{
    const struct {
        const char* what;
        std::vector<Passage> passages;  // the last one is the one at fault
        const char* damage;
    } cases[] = {
        {"longer than the pipe's own", {{kInlinePassage, uint32_t(kMostInlineBytes + 1)}},
         "a passage longer than any the host sends"},
        {"a slot out of its turn", {{1, 16}}, "a passage out of its turn or its room"},
        {"a slot skipped", {{0, 16}, {2, 16}}, "a passage out of its turn or its room"},
        {"beyond the slot's room", {{0, uint32_t(kBatchSlotBytes + 1)}}, "a passage out of its turn or its room"},
        {"the pipe's end", {}, nullptr},
        {"cut short in its header", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        Room room;
        DWORD written = 0;
        for (const Passage& p : c.passages)
            WriteFile(pipe.write, &p, sizeof p, &written, nullptr);
        if (std::string(c.what) == "cut short in its header")
            WriteFile(pipe.write, "\xFF\xFF", 2, &written, nullptr);
        pipe.closeWrite();
        PassageReader passages(pipe.read, room.room.get(), room.freed);
        std::shared_ptr<const std::string> piece;
        const char* damage = nullptr;
        size_t read = 0;
        while (passages.next(&piece, &damage))
            ++read;
        EXPECT_EQ(read, c.passages.empty() ? 0 : c.passages.size() - 1);
        if (c.damage == nullptr)
            EXPECT_EQ(damage, nullptr);
        else
            EXPECT_STREQ(damage, c.damage);
    }
}

// A record may claim what the flight did not do: an end before the
// scenario's last frame, or a stop that says the flight passed or was
// judged. Each is refused as damage; a live flight may end early, and a
// stop may say that the flight failed.
TEST(FrameRecords, AnEndOrAStopThatClaimsWhatTheFlightDidNotDoIsRefused)
{
    const size_t scenarioFrames = 3;
    const struct {
        const char* what;
        bool live;
        size_t framesFlown;      // frames sent before the end or the stop
        size_t framesClaimed;    // the end record's count; 0 with a stop
        int stop;                // the stop's status, or -1 for an end record
        bool accepted;
        ExitStatus status;       // when a stop is accepted
    } cases[] = {
        {"an end with no frame", false, 0, 0, -1, false, ExitStatus::pluginFailed},
        {"an end a frame short", false, 2, 2, -1, false, ExitStatus::pluginFailed},
        {"an end of every frame", false, 3, 3, -1, true, ExitStatus::pluginFailed},
        {"a live flight's end a frame short", true, 2, 2, -1, true, ExitStatus::pluginFailed},
        {"an end beyond the frames flown", true, 2, 3, -1, false, ExitStatus::pluginFailed},
        {"an end short of the frames flown", true, 3, 2, -1, false, ExitStatus::pluginFailed},
        {"a stop that says the flight passed", false, 1, 0, 0, false, ExitStatus::pluginFailed},
        {"a stop that says a check failed", false, 1, 0, 4, false, ExitStatus::pluginFailed},
        {"a stop that says an output failed", false, 1, 0, 5, false, ExitStatus::pluginFailed},
        {"a stop beyond every status", false, 1, 0, 130, false, ExitStatus::pluginFailed},
        {"a stop for bad input", false, 1, 0, 1, true, ExitStatus::badInput},
        {"a stop for the plug-in's fault", false, 1, 0, 2, true, ExitStatus::pluginFailed},
        {"a stop for a foreign slot", false, 1, 0, 3, true, ExitStatus::foreignSlot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scenario scenario = scenarioOf(scenarioFrames);
        Pipe pipe;
        Room room;
        {
            FrameSender sender(pipe.write, room.room.get(), room.freed, true);
            std::vector<std::string> sentTexts;
            FlightLog sent;
            sent.textStore = &sentTexts;
            sent.frameCount = scenarioFrames;
            sender.begin(sent);
            for (size_t i = 0; i < c.framesFlown; ++i) {
                FrameRecord f = {};
                f.index = i;
                sender.frame(f, sent);
            }
            if (c.stop >= 0) {
                FrameSender::sendStop(ExitStatus(c.stop), "host-emulator: the line the plug-in's process told");
            } else {
                sent.frameCount = c.framesClaimed;
                sender.end(sent);
            }
        }
        pipe.closeWrite();
        FlightLog log;
        std::vector<std::string> texts;
        Taken taken;
        FrameReceiver receiver(scenario, 1e-3, &log, &texts, {&taken}, c.live);
        receiver.tellFindings(false);
        readEveryPassage(pipe.read, &room, &receiver);
        const bool damaged = receiver.stopped() &&
                             receiver.stopLine().find("came back damaged") != std::string::npos;
        EXPECT_EQ(damaged, !c.accepted) << receiver.stopLine();
        if (c.stop < 0) {
            EXPECT_EQ(receiver.ended(), c.accepted);
            if (c.accepted) {
                EXPECT_EQ(log.frameCount, c.framesClaimed);
            }
        } else {
            EXPECT_FALSE(receiver.ended());
            EXPECT_TRUE(receiver.stopped());
            EXPECT_EQ(receiver.stopStatus(), c.status);
            if (c.accepted) {
                EXPECT_EQ(receiver.stopLine(), "host-emulator: the line the plug-in's process told");
            }
        }
        EXPECT_EQ(taken.frames, c.framesFlown);
    }
}
