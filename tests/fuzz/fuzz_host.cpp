/*
 * Owns the host memory and hands out its object records and blocks in order, never reusing one
 * within an input; resetFuzzHost starts the counts again.
 */
#include "tests/fuzz/fuzz_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

HostMemory hostMemory;
static int objectsMade;
static int blocksMade;
static ServiceCall callStorage[kMaxCallsPerHostCall];

void fuzzFailure(const char* what)
{
    fprintf(stderr, "plug-in fuzz check failed: %s\n", what);
    abort();
}

static HostObject* newObject()
{
    return objectsMade < kMaxObjects ? &hostMemory.objects[objectsMade++].object : nullptr;
}

static void* newBlock()
{
    return blocksMade < kMaxBlocks ? &hostMemory.blocks[blocksMade++].bytes : nullptr;
}

static const HostPolicy kPolicy = {newObject, newBlock, fuzzFailure};

void resetFuzzHost(uint8_t fill)
{
    startRecordingHost(&kPolicy, callStorage, kMaxCallsPerHostCall);
    memset(&hostMemory, fill, sizeof hostMemory);
    // Must follow the memset, which for a nonzero fill would leave a non-null instance here.
    hostMemory.instanceless.object.instance = nullptr;
    objectsMade = 0;
    blocksMade = 0;
}
