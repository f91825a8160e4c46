// Each test starts from a freshly loaded plug-in (all module state zero) that
// has been handed the fake host's table, and from an empty call record.
#pragma once

#include "plugin/plugin_entry.h"
#include "tests/fake_host.h"

#include <gtest/gtest.h>

class PluginTest : public ::testing::Test {
protected:
    static constexpr uint32_t kReference = 0x2468ACE1;
    static constexpr uint8_t kUntouched = 0x77;

    void SetUp() override
    {
        resetFakeHost();
        memset(&cameraState, 0, sizeof cameraState);
        const HostServices table = fakeHostServices();
        DLLInitPrivate(&table, kReference);
        camera.instance = &instanceBlock;
        cameraState.liveInstance = &instanceBlock;
        positionOut.fill(kUntouched);
        secondaryOut.fill(kUntouched);
    }

    void TearDown() override
    {
        EXPECT_TRUE(positionOut.guardsIntact()) << "write outside positionOut";
        EXPECT_TRUE(secondaryOut.guardsIntact()) << "write outside secondaryOut";
    }

    // A fresh start inside a table-driven test, after checking the last case's guards.
    void restart()
    {
        TearDown();
        SetUp();
    }

    void update() { update(&camera); }
    void update(HostObject* object)
    {
        UpdateCamera(object, 0x11111111, 0x22222222, &positionOut.value, secondaryOut.value.number);
    }

    // The camera object the host made, with its instance block.
    uint32_t instanceBlock = 0;
    HostObject camera = {nullptr};

    struct Doubles {
        double number[6];
    };
    Guarded<Position> positionOut;
    Guarded<Doubles> secondaryOut;  // the host's record is at least 24 bytes; give it more
};

inline bool bytesAre(const void* bytes, size_t size, uint8_t value)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<const uint8_t*>(bytes)[i] != value)
            return false;
    return true;
}
