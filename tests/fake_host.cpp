/*
 * Puts the recording host to work under GoogleTest. A policy table hands it two allocators, which
 * draw on fixed pools and answer null once 16 are out, and a handler that turns a broken rule into
 * a test failure. Pools and log outlive a test, so resetFakeHost has to run before each one; the
 * query functions then read the log.
 */
#include "tests/fake_host.h"

#include <gtest/gtest.h>

namespace {

struct ObjectRecord {
    HostObject object;
    uint8_t hostBytes[12];
};

const int kPoolSize = 16;
ObjectRecord objectPool[kPoolSize];
int objectsMade;
uint32_t blockPool[kPoolSize];
int blocksMade;

// Room for every call of the longest test.
const int kLogCapacity = 4096;
ServiceCall callStorage[kLogCapacity];

// The host's own bytes fill each new record but for the field the plug-in sets.
HostObject* newObject()
{
    if (objectsMade == kPoolSize)
        return nullptr;
    ObjectRecord* made = &objectPool[objectsMade++];
    memset(made, 0xCC, sizeof *made);
    return &made->object;
}

void* newBlock()
{
    return blocksMade < kPoolSize ? &blockPool[blocksMade++] : nullptr;
}

void complain(const char* what)
{
    ADD_FAILURE() << what;
}

const HostPolicy kPolicy = {newObject, newBlock, complain};

}  // namespace

void resetFakeHost()
{
    startRecordingHost(&kPolicy, callStorage, kLogCapacity);
    world.distance = 100.0f;
    setSite("Testfield", 0.0, 0.0, 0.0);
    // Starts the pools over, so pointers from before the reset now name records that will be
    // handed out again.
    objectsMade = 0;
    blocksMade = 0;
}

HostServices fakeHostServices()
{
    return *recordingHostServices();
}

std::vector<int> calledSlots()
{
    std::vector<int> slots;
    for (const ServiceCall& call : calls)
        slots.push_back(call.slot);
    return slots;
}

std::vector<ServiceCall> callsOf(int slot)
{
    std::vector<ServiceCall> found;
    for (const ServiceCall& call : calls)
        if (call.slot == slot)
            found.push_back(call);
    return found;
}
