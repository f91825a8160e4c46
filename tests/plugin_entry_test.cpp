/*
 * Drives the plug-in's exported functions as a host would: handing over the service table,
 * registering the plug-in, creating, updating and destroying camera objects, and asking for names.
 * A test steers the fake host through `world`, then reads the recorded `calls` and the plug-in's
 * own `cameraState`. Several buffers are filled with a known byte beforehand, which shows both
 * what was written and what was left alone. `calls` accumulates within a test, so it is cleared
 * where only the next step's calls matter.
 */
#include "tests/plugin_fixture.h"

namespace {

const char kViewName[] = "Orvane View";

// SetUp has already made a camera live without calling CreateObject, with its instance block
// inside the fixture. A camera from create() is a second one and takes its block from the fake
// host.
class PluginLife : public PluginTest {
protected:
    // Creates a camera object the way the host does, into a fresh pointer.
    HostObject* create()
    {
        HostObject* made = nullptr;
        CreateObject(kCameraType, kCameraSignature, &made);
        return made;
    }
};

TEST_F(PluginLife, ReportsInterfaceVersionAndReferenceNumber)
{
    EXPECT_EQ(DLLGetSDKVersion(), 200);
    EXPECT_EQ(DLLGetReferenceNumber(), kReference);
    const HostServices table = fakeHostServices();
    DLLInitPrivate(&table, 77);
    EXPECT_EQ(DLLGetReferenceNumber(), 77u) << "a later call replaces the number";
    EXPECT_TRUE(calls.empty()) << "none of these call the host";
}

TEST_F(PluginLife, KeepsItsOwnCopyOfTheWholeTable)
{
    HostServices table = fakeHostServices();
    DLLInitPrivate(&table, 5);
    memset(&table, 0, sizeof table);  // the host's table may go away
    EXPECT_NE(memcmp(&hostServices, &table, sizeof table), 0);
    // Needs host services, which must now come from the plug-in's copy: a kept pointer to the
    // caller's table would lead to zeroed slots.
    HostObject* made = create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(callsOf(kSlotNewDllObject)[0].word[0], 5u) << "the new reference number goes with it";
}

// What DLLInit must already have written when it registers the camera type.
PluginInfo* infoSeen;
// Globals, because the world.onRegister hook takes no arguments; both pointers must be set before
// DLLInit is called.
PluginCallbacks* callbacksSeen;
bool describedBeforeRegistering;

void checkDescribedAtRegistration()
{
    describedBeforeRegistering = strcmp(infoSeen->name, "Orvane Camera DLL") == 0 &&
                                 infoSeen->level == 100 &&
                                 callbacksSeen->slot[kSlotHandleKey] == reinterpret_cast<PluginEntry>(HandleKey);
}

TEST_F(PluginLife, InitDescribesInstallsThenRegisters)
{
    Guarded<PluginInfo> info;
    info.fill(0x77);
    Guarded<PluginCallbacks> callbacks;
    callbacks.fill(0x66);
    infoSeen = &info.value;
    callbacksSeen = &callbacks.value;
    describedBeforeRegistering = false;
    world.onRegister = checkDescribedAtRegistration;

    EXPECT_EQ(DLLInit(&callbacks.value, &info.value, 0xC0FFEE11), 1);

    EXPECT_EQ(calledSlots(), std::vector<int>{kSlotRegisterObjectType});
    const ServiceCall reg = calls[0];
    EXPECT_EQ(reg.word[0], 0xC0FFEE11u);
    EXPECT_EQ(reg.word[1], 0x63616D65u);
    EXPECT_EQ(reg.word[2], makeFourCharTag("orvn"));
    EXPECT_TRUE(describedBeforeRegistering);

    // Each text is a plain copy: the bytes after its terminator stay the host's.
    struct Text {
        const char* field;
        const char* text;
    } texts[] = {
        {info.value.name, "Orvane Camera DLL"},
        {info.value.shortName, "VUKO"},
        {info.value.version, "1.00 28/04/02"},
    };
    for (const Text& t : texts) {
        EXPECT_STREQ(t.field, t.text);
        // Counts the terminator: "VUKO" uses 5 of the field's 128 bytes, and the other 123 must
        // still hold 0x77.
        const size_t used = strlen(t.text) + 1;
        EXPECT_TRUE(bytesAre(t.field + used, 128 - used, 0x77)) << t.text;
    }
    for (const char* free : {info.value.author, info.value.contact}) {
        const size_t used = strnlen(free, 128) + 1;
        // Stops the test before the subtraction below: with no terminator in 128 bytes, used is
        // 129 and 128 - used would wrap to a huge size.
        ASSERT_LT(used, 128u);
        EXPECT_GT(used, 1u);
        EXPECT_TRUE(bytesAre(free + used, 128 - used, 0x77));
    }
    EXPECT_NE(strchr(info.value.contact, '@'), nullptr) << "an e-mail address";
    EXPECT_EQ(info.value.level, 100);
    EXPECT_TRUE(info.guardsIntact());

    const PluginEntry installed[][2] = {
        {callbacks.value.slot[0], reinterpret_cast<PluginEntry>(ClearSiteRecord)},
        {callbacks.value.slot[2], reinterpret_cast<PluginEntry>(DestroyObject)},
        {callbacks.value.slot[4], reinterpret_cast<PluginEntry>(CreateObject)},
        {callbacks.value.slot[24], reinterpret_cast<PluginEntry>(UpdateCamera)},
        {callbacks.value.slot[25], reinterpret_cast<PluginEntry>(ZeroQuery)},
        {callbacks.value.slot[26], reinterpret_cast<PluginEntry>(GetCameraName)},
        {callbacks.value.slot[50], reinterpret_cast<PluginEntry>(HandleKey)},
    };
    for (const auto& pair : installed)
        EXPECT_EQ(pair[0], pair[1]);
    // The slots skipped here are those compared above, so a newly installed callback has to be
    // added to both lists.
    for (int slot = 0; slot < kPluginSlotCount; ++slot) {
        if (slot == 0 || slot == 2 || slot == 4 || slot == 24 || slot == 25 || slot == 26 || slot == 50)
            continue;
        EXPECT_TRUE(bytesAre(&callbacks.value.slot[slot], 4, 0x66)) << "slot " << slot;
    }
    EXPECT_TRUE(callbacks.guardsIntact());
}

TEST_F(PluginLife, CreateObjectMakesALiveCamera)
{
    // Drops the camera planted by SetUp, so that the pointer checked below can only come from this
    // creation.
    cameraState.liveInstance = nullptr;
    HostObject* made = create();
    // The order matters: the host's record comes first and the block second, so a refused record
    // leaves no block to release.
    EXPECT_EQ(calledSlots(), (std::vector<int>{kSlotNewDllObject, kSlotAllocate}));
    EXPECT_EQ(calls[0].word[0], kReference);
    EXPECT_EQ(calls[1].word[0], 4u);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->instance, nullptr);
    EXPECT_EQ(cameraState.liveInstance, made->instance);
    EXPECT_EQ(liveBlockCount(), 1);
}

TEST_F(PluginLife, CreateObjectIgnoresOtherTypesAndSignatures)
{
    const FourCharTag came = makeFourCharTag("came"), orvn = makeFourCharTag("orvn");
    // In turn: the right tags swapped, the signature in the wrong case, a wrong type with the
    // right signature, and zeros. Both tags have to match exactly.
    const FourCharTag pairs[][2] = {
        {orvn, came}, {came, makeFourCharTag("ORVN")}, {makeFourCharTag("plne"), orvn}, {0, 0},
    };
    cameraState.zoom = 0.25;
    const CameraState before = cameraState;
    for (const auto& pair : pairs) {
        HostObject sentinel;
        HostObject* out = &sentinel;
        CreateObject(pair[0], pair[1], &out);
        EXPECT_EQ(out, &sentinel);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(memcmp(&before, &cameraState, sizeof before), 0);
}

TEST_F(PluginLife, CreateObjectWritesNothingWhenTheHostFails)
{
    cameraState.liveInstance = nullptr;
    CreateObject(kCameraType, kCameraSignature, nullptr);
    EXPECT_TRUE(calls.empty()) << "no record made for a null out address";

    world.failNewObject = true;
    HostObject sentinel;
    HostObject* out = &sentinel;
    CreateObject(kCameraType, kCameraSignature, &out);
    EXPECT_EQ(calledSlots(), std::vector<int>{kSlotNewDllObject}) << "no block for a missing record";
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(cameraState.liveInstance, nullptr);
}

// The host's record is still handed back, but with a null instance. SetUp had left a live camera,
// so the null liveInstance shows that a failed creation ends the previous camera's turn instead of
// keeping it.
TEST_F(PluginLife, FailedAllocationLeavesTheCameraDead)
{
    world.failAllocate = true;
    HostObject* made = create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->instance, nullptr);
    EXPECT_EQ(cameraState.liveInstance, nullptr);
    calls.clear();
    update(made);
    EXPECT_EQ(HandleKey(0x48, 1), 0);
    EXPECT_TRUE(calls.empty());
}

// Keys depend on cameraState.liveInstance, while updates go by the object passed in. Destroying
// the first camera therefore silences the keys even though the second was the live one, yet the
// second still gets its updates.
TEST_F(PluginLife, TheCameraCreatedLastIsLiveAndEitherDestroyEndsIt)
{
    HostObject* first = create();
    HostObject* second = create();
    EXPECT_EQ(cameraState.liveInstance, second->instance);
    void* const firstBlock = first->instance;

    calls.clear();
    DestroyObject(first);
    EXPECT_EQ(calledSlots(), std::vector<int>{kSlotRelease});
    EXPECT_EQ(calls[0].pointer[0], firstBlock);
    EXPECT_EQ(first->instance, firstBlock) << "the host's record keeps its field";
    EXPECT_EQ(cameraState.liveInstance, nullptr);
    EXPECT_EQ(HandleKey(0x48, 1), 0);

    calls.clear();
    update(second);
    EXPECT_EQ(calls.size(), 6u) << "the other object is still served";

    DestroyObject(second);
    EXPECT_EQ(liveBlockCount(), 0);
    HostObject* third = create();
    EXPECT_EQ(cameraState.liveInstance, third->instance);
    EXPECT_EQ(HandleKey(0x48, 1), 1);
}

// The failed creation overwrites liveInstance with null, so keys stop for the first camera too,
// although its block is still allocated and its updates still make their six host calls.
TEST_F(PluginLife, FailedSecondAllocationIgnoresKeysButNotTheFirstObject)
{
    HostObject* first = create();
    world.failAllocate = true;
    HostObject* second = create();
    EXPECT_EQ(second->instance, nullptr);
    EXPECT_EQ(cameraState.liveInstance, nullptr);
    EXPECT_EQ(HandleKey(0x4D, 1), 0);
    calls.clear();
    update(first);
    EXPECT_EQ(calls.size(), 6u);
}

TEST_F(PluginLife, DestroyingAnObjectWithoutBlockChangesNothing)
{
    HostObject empty = {nullptr};
    void* const live = cameraState.liveInstance;
    DestroyObject(&empty);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cameraState.liveInstance, live);
}

// The settings sit in cameraState, not in the instance block, so neither releasing the block, nor
// DLLKill, nor the next creation may reset them.
TEST_F(PluginLife, SettingsOutliveTheObject)
{
    HostObject* made = create();
    for (int32_t code : {0x48, 0x49, 0x4D})
        HandleKey(code, 1);
    DestroyObject(made);
    DLLKill();
    create();
    EXPECT_EQ(cameraState.zoom, 0.1);
    EXPECT_EQ(cameraState.heightMode, 1);
    EXPECT_EQ(cameraState.heightOffset, 0.25);
}

TEST_F(PluginLife, ClearSiteRecordZeroesTheSiteOnly)
{
    world.user = {10.0, 10.0, 100.0};
    update();
    HandleKey(0x4D, 1);
    // The snapshot becomes the expected state by zeroing its site alone; comparing the whole
    // record then catches a write to a neighbouring field.
    CameraState before = cameraState;
    ClearSiteRecord();
    EXPECT_TRUE(bytesAre(&cameraState.site, sizeof cameraState.site, 0));
    memset(&before.site, 0, sizeof before.site);
    EXPECT_EQ(memcmp(&before, &cameraState, sizeof before), 0);
}

TEST_F(PluginLife, CameraNameFillsExactlyLengthBytes)
{
    // The name has 11 characters. Lengths 5 and 11 leave no room for a terminator and none is
    // written; 12 adds one zero byte, and 32 pads with 21 zeros. Length 0 must leave the buffer as
    // it was.
    struct Case {
        uint32_t length;
        size_t nameBytes;  // characters of the name written
    } cases[] = {{0, 0}, {5, 5}, {11, 11}, {12, 11}, {32, 11}};
    for (const Case& c : cases) {
        char buffer[48];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(GetCameraName(nullptr, buffer, c.length), buffer);
        EXPECT_EQ(memcmp(buffer, kViewName, c.nameBytes), 0) << c.length;
        EXPECT_TRUE(bytesAre(buffer + c.nameBytes, c.length - c.nameBytes, 0)) << c.length;
        EXPECT_TRUE(bytesAre(buffer + c.length, sizeof buffer - c.length, '#')) << c.length;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(PluginLife, ZeroQueryAnswers0WhateverItIsPassed)
{
    typedef int32_t(HOST_CALL * WithArguments)(uint32_t, uint32_t, uint32_t);
    PluginCallbacks callbacks;
    PluginInfo info;
    DLLInit(&callbacks, &info, 1);
    EXPECT_EQ(ZeroQuery(), 0);
    EXPECT_EQ(reinterpret_cast<WithArguments>(callbacks.slot[kSlotZeroQuery])(1, 2, 3), 0);
}

}  // namespace
