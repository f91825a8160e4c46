/*
 * Calls the twelve host forwarders once each against the fixture's recording host, then reads that
 * host's log to see which slot each call reached and what arrived there.
 */
#include "tests/plugin_fixture.h"

namespace {

using HostBoundary = PluginTest;

// Each forwarder reaches its own slot and passes its arguments in order.
TEST_F(HostBoundary, ForwardersPassArgumentsInOrderAndReturnResults)
{
    Position a = {1, 2, 3}, b = {4, 5, 6};
    SiteRecord site;
    ObjectRef ref;
    uint8_t extra[8];
    // These values, like the angles below, are exact in binary floating point, so plain equality
    // is enough for results and arguments.
    world.ground = -12.5f;
    world.distance = 42.25f;
    world.activeTag = 0x01020304;

    // The three numbers differ, so two swapped arguments would show up in the log.
    HostRegisterObjectType(9, 8, 7);
    HostFindNearestSite(&a, &site, extra);
    HostGetUserObject(&ref);
    HostGetObjectPosition(&ref, &b);
    EXPECT_EQ(HostGetGroundElevation(&a), -12.5f);
    EXPECT_EQ(HostGetDistance(&a, &b), 42.25f);
    EXPECT_EQ(HostGetActiveCameraTag(), 0x01020304u);
    HostSetViewAngles(0.5f, -0.25f, 0);
    HostShowText("hello", 3);
    void* block = HostAllocate(4);
    HostRelease(block);
    EXPECT_NE(HostNewDllObject(), nullptr);

    // The log keeps call order, and the checks below index into it: entry 5 is HostGetDistance. A
    // call added or moved above shifts those indices.
    EXPECT_EQ(calledSlots(),
              (std::vector<int>{kSlotRegisterObjectType, kSlotFindNearestSite, kSlotGetUserObject,
                                kSlotGetObjectPosition, kSlotGetGroundElevation, kSlotGetDistance,
                                kSlotGetActiveCameraTag, kSlotSetViewAngles, kSlotShowText, kSlotAllocate,
                                kSlotRelease, kSlotNewDllObject}));
    EXPECT_EQ(calls[0].word[0], 9u);
    EXPECT_EQ(calls[0].word[1], 8u);
    EXPECT_EQ(calls[0].word[2], 7u);
    EXPECT_EQ(calls[1].pointer[0], &a);
    EXPECT_EQ(calls[1].pointer[1], &site);
    EXPECT_EQ(calls[1].pointer[2], extra);
    EXPECT_EQ(calls[3].pointer[0], &ref);
    EXPECT_EQ(calls[3].pointer[1], &b);
    EXPECT_EQ(calls[5].pointer[0], &a);
    EXPECT_EQ(calls[5].pointer[1], &b);
    EXPECT_EQ(calls[7].angle[0], 0.5f);
    EXPECT_EQ(calls[7].angle[1], -0.25f);
    EXPECT_STREQ(calls[8].text, "hello");
    EXPECT_EQ(calls[8].word[0], 3u);
    EXPECT_EQ(calls[9].word[0], 4u);
    EXPECT_EQ(calls[10].pointer[0], block);
    // HostNewDllObject takes no argument here, so the forwarder itself must supply the reference
    // number.
    EXPECT_EQ(calls[11].word[0], kReference) << "the stored reference number";
}

}  // namespace
