// The recording host itself: its fail switches, and the rules of the host it
// holds the plug-in to. The calls go through the plug-in's own forwarders.
#include "tests/plugin_fixture.h"

#include <gtest/gtest-spi.h>

namespace {

using RecordingHost = PluginTest;

TEST_F(RecordingHost, FailNextSwitchesFailOneCallThenServe)
{
    world.failNextAllocate = true;
    world.failNextNewObject = true;
    EXPECT_EQ(HostAllocate(4), nullptr);
    EXPECT_EQ(HostNewDllObject(), nullptr);
    EXPECT_FALSE(world.failNextAllocate || world.failNextNewObject) << "each switch turns itself off";
    EXPECT_NE(HostAllocate(4), nullptr);
    EXPECT_NE(HostNewDllObject(), nullptr);
    // Entries 0 and 1 are the two refused calls, 2 and 3 the served ones, so this pair sets the
    // first HostAllocate against the second.
    EXPECT_EQ(calls[0].result, nullptr);
    EXPECT_NE(calls[2].result, nullptr) << "the log keeps what the host answered";
}

TEST_F(RecordingHost, FailSwitchesFailEveryCallWhileOn)
{
    world.failAllocate = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(HostAllocate(4), nullptr);
    world.failAllocate = false;
    EXPECT_NE(HostAllocate(4), nullptr);
}

TEST_F(RecordingHost, AFullLogKeepsItsFirstCallsAndComplainsOnce)
{
    const int capacity = calls.capacity;
    for (int i = 0; i < capacity; ++i)
        HostGetActiveCameraTag();
    // The loop has filled the log to its last entry, so both calls here overflow it.
    // EXPECT_NONFATAL_FAILURE demands exactly one failure: a second complaint, from the second
    // call, would fail the test as surely as none.
    EXPECT_NONFATAL_FAILURE(
        {
            HostShowText("one too many", 1);
            HostShowText("two too many", 1);
        },
        "the call log is full");
    EXPECT_EQ(calls.size(), size_t(capacity));
    EXPECT_EQ(calls.dropped, 2);
    EXPECT_EQ(calls.back().slot, kSlotGetActiveCameraTag);
}

TEST_F(RecordingHost, BrokenRulesOfTheHostFailTheTest)
{
    void* block = HostAllocate(4);
    HostRelease(block);
    EXPECT_NONFATAL_FAILURE(HostRelease(block), "a block released twice");
    uint32_t foreign = 0;
    EXPECT_NONFATAL_FAILURE(HostRelease(&foreign), "a block released that the host never allocated");

    // No byte of this zeroed ObjectRef holds kUserRefByte, the mark by which the host knows a
    // record that HostGetUserObject filled.
    const ObjectRef unnamed = {};
    Position position;
    EXPECT_NONFATAL_FAILURE(HostGetObjectPosition(&unnamed, &position),
                            "position asked for an object the host did not name");

    char unterminated[300];
    memset(unterminated, 'x', sizeof unterminated);
    EXPECT_NONFATAL_FAILURE(HostShowText(unterminated, 1), "a text handed to the host has no terminator");
    // The log entry ends its copy itself: one byte of the field goes to the terminator that the
    // text lacked.
    EXPECT_EQ(strlen(calls.back().text), sizeof calls.back().text - 1) << "kept as far as it fits";

    const HostServices table = fakeHostServices();
    // A trap logs its own slot number besides complaining, so the call shows up in the log as slot
    // 3.
    EXPECT_NONFATAL_FAILURE(table.slot[3](), "the plug-in called unused host slot 3");
    EXPECT_EQ(calls.back().slot, 3);
}

}  // namespace
