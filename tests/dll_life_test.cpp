// Loads the built orvane.dll the way the host does, by name, and drives one
// whole life through its exports and the callbacks it installs: start,
// describe, register, create, a near and a far update, keys, the view's name,
// destroy. Nothing of the plug-in is linked in: only the DLL's own code runs.
#include "plugin/plugin_entry.h"
#include "tests/fake_host.h"

#include <locale.h>
#include <math.h>
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace {

std::string dllPath = "orvane.dll";

// ZeroQuery reads no arguments; the host may pass some all the same.
typedef int32_t(HOST_CALL* ZeroQueryWithArgumentsFn)(uint32_t, uint32_t);

// GetProcAddress answers a generic address; the export's own type is ours to know.
template <typename Fn>
Fn exported(HMODULE dll, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

template <typename Fn>
Fn callback(const PluginCallbacks& table, int slot)
{
    return reinterpret_cast<Fn>(table.slot[slot]);
}

TEST(LoadedDll, ExportsExactlyTheFiveUndecoratedNames)
{
    HMODULE dll = LoadLibraryA(dllPath.c_str());
    ASSERT_NE(dll, nullptr) << dllPath;
    for (const char* name : {"DLLGetSDKVersion", "DLLInitPrivate", "DLLGetReferenceNumber", "DLLInit", "DLLKill"})
        EXPECT_NE(exported<void*>(dll, name), nullptr) << name;
    for (const char* name : {"_DLLInit", "DLLInit@12", "UpdateCamera", "HandleKey", "cameraState"})
        EXPECT_EQ(exported<void*>(dll, name), nullptr) << name;
    FreeLibrary(dll);
}

TEST(LoadedDll, LivesOneWholeLife)
{
    HMODULE dll = LoadLibraryA(dllPath.c_str());
    ASSERT_NE(dll, nullptr) << dllPath;
    auto getSdkVersion = exported<DLLGetSDKVersionFn>(dll, "DLLGetSDKVersion");
    auto initPrivate = exported<DLLInitPrivateFn>(dll, "DLLInitPrivate");
    auto getReference = exported<DLLGetReferenceNumberFn>(dll, "DLLGetReferenceNumber");
    auto init = exported<DLLInitFn>(dll, "DLLInit");
    auto kill = exported<DLLKillFn>(dll, "DLLKill");
    ASSERT_TRUE(getSdkVersion && initPrivate && getReference && init && kill);

    // Start.
    resetFakeHost();
    EXPECT_EQ(getSdkVersion(), 200);
    EXPECT_EQ(getReference(), 0u) << "nothing stored before the host hands it in";
    const HostServices table = fakeHostServices();
    initPrivate(&table, 0x13572468);
    EXPECT_EQ(getReference(), 0x13572468u);

    // Describe and register.
    Guarded<PluginInfo> info;
    info.fill(0);
    Guarded<PluginCallbacks> callbacks;
    callbacks.fill(0);
    EXPECT_EQ(init(&callbacks.value, &info.value, 0xABCD), 1);
    EXPECT_STREQ(info.value.name, "Orvane Camera DLL");
    EXPECT_STREQ(info.value.shortName, "VUKO");
    EXPECT_STREQ(info.value.version, "1.00 28/04/02");
    EXPECT_EQ(info.value.level, 100);
    EXPECT_TRUE(info.guardsIntact() && callbacks.guardsIntact());
    ASSERT_EQ(callsOf(kSlotRegisterObjectType).size(), 1u);
    EXPECT_EQ(callsOf(kSlotRegisterObjectType)[0].word[0], 0xABCDu);
    EXPECT_EQ(callsOf(kSlotRegisterObjectType)[0].word[1], makeFourCharTag("came"));
    EXPECT_EQ(callsOf(kSlotRegisterObjectType)[0].word[2], makeFourCharTag("orvn"));
    for (int slot : {0, 2, 4, 24, 25, 26, 50})
        ASSERT_NE(callbacks.value.slot[slot], nullptr) << "slot " << slot;

    // Create.
    HostObject* camera = nullptr;
    callback<CreateObjectFn>(callbacks.value, kSlotCreateObject)(makeFourCharTag("came"), makeFourCharTag("orvn"),
                                                                 &camera);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->instance, nullptr);
    EXPECT_EQ(liveBlockCount(), 1);

    // A near update, then a far one.
    auto update = callback<UpdateCameraFn>(callbacks.value, kSlotUpdateCamera);
    setSite("Riverbend", 1000.0, 1000.0, 30.0);
    world.user = {1300.0, 1400.0, 525.0};
    world.distance = 500.0f;
    Guarded<Position> positionOut;
    Guarded<double[4]> secondaryOut;
    calls.clear();
    update(camera, 0, 0, &positionOut.value, secondaryOut.value);
    EXPECT_EQ(calledSlots(), (std::vector<int>{kSlotGetUserObject, kSlotGetObjectPosition, kSlotFindNearestSite,
                                               kSlotGetDistance, kSlotSetViewAngles, kSlotGetGroundElevation}));
    EXPECT_EQ(positionOut.value.h0, 1000.0);
    EXPECT_EQ(positionOut.value.h1, 1000.0);
    EXPECT_EQ(positionOut.value.alt, 25.0);
    EXPECT_EQ(secondaryOut.value[2], 0.0);
    EXPECT_EQ(callsOf(kSlotSetViewAngles)[0].angle[0], float(-0.78539816339744831));
    EXPECT_EQ(callsOf(kSlotSetViewAngles)[0].angle[1], float(atan2(400.0, 300.0)));

    world.user = {1000.0, 3100.0, 525.0};
    calls.clear();
    update(camera, 0, 0, &positionOut.value, secondaryOut.value);
    EXPECT_EQ(positionOut.value.alt, 7530.0);
    EXPECT_EQ(callsOf(kSlotSetViewAngles)[0].angle[0], 1.57f);
    EXPECT_STREQ(callsOf(kSlotShowText)[0].text, "Riverbend");
    EXPECT_TRUE(positionOut.guardsIntact() && secondaryOut.guardsIntact());

    // Keys, under the comma locale a host may have set for the whole process.
    ASSERT_NE(setlocale(LC_ALL, "German_Germany.1252"), nullptr);
    auto key = callback<HandleKeyFn>(callbacks.value, kSlotHandleKey);
    calls.clear();
    EXPECT_EQ(key(0x4D, 1), 1);
    EXPECT_EQ(key(0x48, 1), 1);
    EXPECT_EQ(key(0x4C, 1), 0);
    EXPECT_EQ(key(0x47, 1), 1);
    setlocale(LC_ALL, "C");
    std::vector<ServiceCall> texts = callsOf(kSlotShowText);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_STREQ(texts[0].text, "zoom : 0.10 - pos : do");
    EXPECT_STREQ(texts[1].text, "zoom : 0.10 - pos : up");
    EXPECT_STREQ(texts[2].text, "zoom : 0.10 - pos : up");
    EXPECT_STREQ(texts[3].text, "Riverbend");
    EXPECT_EQ(texts[3].word[0], 10u);
    EXPECT_EQ(texts[4].word[0], 1u);
    world.activeTag = makeFourCharTag("othr");
    calls.clear();
    EXPECT_EQ(key(0x4D, 1), 0);
    EXPECT_TRUE(callsOf(kSlotShowText).empty());
    world.activeTag = makeFourCharTag("orvn");

    // The elevated camera now stands a tenth of the way, 5 above the aircraft.
    world.user = {1300.0, 1400.0, 525.0};
    update(camera, 0, 0, &positionOut.value, secondaryOut.value);
    EXPECT_EQ(positionOut.value.alt, 530.0);

    // The view's name, the site cache and the zero query.
    char name[16];
    memset(name, '#', sizeof name);
    EXPECT_EQ(callback<GetCameraNameFn>(callbacks.value, kSlotGetCameraName)(camera, name, 14), name);
    EXPECT_EQ(std::string(name, 14), std::string("Orvane View\0\0\0", 14));
    EXPECT_EQ(name[14], '#');
    callback<ClearSiteRecordFn>(callbacks.value, kSlotClearSiteRecord)();
    calls.clear();
    key(0x47, 1);
    EXPECT_STREQ(callsOf(kSlotShowText)[0].text, "");
    EXPECT_EQ(callback<ZeroQueryWithArgumentsFn>(callbacks.value, kSlotZeroQuery)(5, 6), 0);

    // Destroy: the block goes back and keys are no longer the camera's.
    callback<DestroyObjectFn>(callbacks.value, kSlotDestroyObject)(camera);
    EXPECT_EQ(liveBlockCount(), 0);
    calls.clear();
    EXPECT_EQ(key(0x4D, 1), 0);
    EXPECT_TRUE(calls.empty());
    kill();
    FreeLibrary(dll);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        dllPath = argv[1];
    return RUN_ALL_TESTS();
}
