// The host's order: DLLGetSDKVersion, DLLInitPrivate, DLLInit, CreateObject,
// then frames of UpdateCamera with the key events delivered at their times,
// then DestroyObject and DLLKill.
#include "flight/flight.h"

#include "flight/aim_check.h"
#include "flight/plugin_guard.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const int32_t kInterfaceVersion = 200;
const uint32_t kReferenceNumber = 0x4F525631;   // the host's number for this plug-in
const uint32_t kRegistrationHandle = 0x00C0FFEE;
const size_t kSecondaryValues = 8;
const double kUntouched = -12345.5;  // the host's own values in the secondary record

std::string boundedText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

struct PluginCalls {
    decltype(&CreateObject) createObject;
    decltype(&DestroyObject) destroyObject;
    decltype(&UpdateCamera) updateCamera;
    decltype(&HandleKey) handleKey;
    decltype(&GetCameraName) getCameraName;
};

// The host's findings about the plug-in's manners: told at once, so that
// they are seen even when the flight stops later, and kept for the summary.
void warn(FlightLog* log, const std::string& finding)
{
    std::fprintf(stderr, "host-emulator: warning: %s\n", finding.c_str());
    log->warnings.push_back(finding);
}

template <typename Fn>
Fn callback(const PluginCallbacks& table, int slot)
{
    return reinterpret_cast<Fn>(table.slot[slot]);
}

}  // namespace

size_t frameCountOf(const Scenario& scenario)
{
    // The scenario reader has kept the count within kMostFrames.
    return size_t(framesBetween(scenario.start, scenario.end, scenario.frameRate));
}

const FlightLog& fly(const Scenario& scenario, const PluginLibrary& plugin, const std::vector<FlightOutput*>& outputs)
{
    const PluginExports& dll = plugin.exports();
    World world(scenario);
    host = EmulatedHost();
    host.world = &world;
    host.referenceNumber = kReferenceNumber;
    static FlightLog log;
    log = FlightLog();
    log.textStore = &host.textStore;

    log.sdkVersion = guarded("DLLGetSDKVersion", -1, 0, [&] { return dll.getSDKVersion(); });
    if (log.sdkVersion != kInterfaceVersion)
        warn(&log, "DLLGetSDKVersion answered " + std::to_string(log.sdkVersion) +
                               ", not the host's interface version 200");

    const HostServices services = emulatedHostServices();
    guarded("DLLInitPrivate", -1, 0, [&] { dll.initPrivate(&services, kReferenceNumber); });
    if (guarded("DLLGetReferenceNumber", -1, 0, [&] { return dll.getReferenceNumber(); }) != kReferenceNumber)
        warn(&log, "DLLGetReferenceNumber does not answer the number DLLInitPrivate handed in");

    PluginCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    PluginInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t initResult =
        guarded("DLLInit", -1, 0, [&] { return dll.init(&callbacks, &info, kRegistrationHandle); });
    if (initResult != 1)
        warn(&log, "DLLInit answered " + std::to_string(initResult) + ", not 1");
    log.pluginName = boundedText(info.name, sizeof info.name);
    log.pluginVersion = boundedText(info.version, sizeof info.version);

    bool registered = false;
    for (const Registration& r : host.registrations)
        if (r.type == kCameraType && r.signature == kCameraSignature) {
            registered = true;
            if (r.handle != kRegistrationHandle)
                warn(&log, "the camera type was registered under another handle than DLLInit's");
        }
    if (!registered)
        throw PluginFault("the plug-in registered no object type \"came\" with signature \"orvn\"");

    struct Needed {
        int slot;
        const char* name;
    };
    const Needed needed[] = {{kSlotCreateObject, "CreateObject"},
                             {kSlotDestroyObject, "DestroyObject"},
                             {kSlotUpdateCamera, "UpdateCamera"},
                             {kSlotHandleKey, "HandleKey"},
                             {kSlotGetCameraName, "GetCameraName"}};
    for (const Needed& n : needed)
        if (callbacks.slot[n.slot] == nullptr)
            throw PluginFault(std::string("DLLInit left the ") + n.name + " slot (" +
                              std::to_string(n.slot) + ") of the callback table empty");
    PluginCalls calls;
    calls.createObject = callback<decltype(&CreateObject)>(callbacks, kSlotCreateObject);
    calls.destroyObject = callback<decltype(&DestroyObject)>(callbacks, kSlotDestroyObject);
    calls.updateCamera = callback<decltype(&UpdateCamera)>(callbacks, kSlotUpdateCamera);
    calls.handleKey = callback<decltype(&HandleKey)>(callbacks, kSlotHandleKey);
    calls.getCameraName = callback<decltype(&GetCameraName)>(callbacks, kSlotGetCameraName);

    HostObject* camera = nullptr;
    guarded("CreateObject", -1, 0, [&] { calls.createObject(kCameraType, kCameraSignature, &camera); });
    if (camera == nullptr)
        throw PluginFault("CreateObject for \"came\"/\"orvn\" made no object");
    if (host.wrongReferenceNumbers > 0)
        warn(&log, "HostNewDllObject was called with another reference number than the host's");

    char name[64];
    std::memset(name, 0, sizeof name);
    guarded("GetCameraName", -1, 0, [&] { calls.getCameraName(camera, name, sizeof name - 1); });
    log.viewName = name;

    // The host's output records, kept from frame to frame as a host would.
    Position positionOut = {0, 0, 0};
    double secondaryOut[kSecondaryValues];
    int secondaryOverwrites = 0;

    log.frameCount = frameCountOf(scenario);
    for (FlightOutput* output : outputs)
        output->begin(log);
    size_t nextKey = 0;
    for (size_t i = 0; i < log.frameCount; ++i) {
        host.frame = i;
        host.time = scenario.start + double(i) / scenario.frameRate;
        host.aircraft = world.aircraftAt(host.time);
        host.texts.clear();
        const size_t firstKey = log.keys.size();

        while (nextKey < scenario.keys.size() && scenario.keys[nextKey].t <= host.time) {
            KeyRecord k;
            k.key = scenario.keys[nextKey++];
            k.frame = i;
            k.activeTag = world.activeCameraAt(host.time);
            const size_t textsBefore = host.texts.size();
            k.result = guarded("HandleKey", (long long)i, host.time,
                               [&] { return calls.handleKey(k.key.code, k.key.word); });
            for (size_t t = textsBefore; t < host.texts.size(); ++t)
                if (host.texts[t].number == kStatusTextNumber)
                    k.statusText = int32_t(host.texts[t].text);
                else
                    k.otherTexts.push_back(host.texts[t].text);
            log.keys.push_back(k);
        }

        for (double& value : secondaryOut)
            value = kUntouched;
        host.update = UpdateCalls();
        guarded("UpdateCamera", (long long)i, host.time,
                [&] { calls.updateCamera(camera, uint32_t(i), 0, &positionOut, secondaryOut); });
        for (size_t v = 0; v < kSecondaryValues; ++v)
            if (v != 2 && secondaryOut[v] != kUntouched)
                ++secondaryOverwrites;

        FrameRecord f;
        f.index = i;
        f.t = host.time;
        f.aircraft = host.aircraft;
        f.camera = positionOut;
        f.pitch = host.update.pitch;
        f.heading = host.update.heading;
        // A near placement measures the distance and checks the ground; a far
        // one does neither.
        if (host.update.groundCalls > 0)
            f.placement = Placement::near;
        else if (host.update.angleCalls > 0)
            f.placement = Placement::far;
        else
            f.placement = Placement::none;
        // Compared as values, with a NaN the same as a NaN: a NaN altitude
        // that the ground check left alone was not lifted, and must stay in
        // the aim check, where it shows.
        const double asked = host.update.groundAskedAt.alt;
        f.lifted = f.placement == Placement::near && positionOut.alt != asked &&
                   !(std::isnan(positionOut.alt) && std::isnan(asked));
        f.groundUnderCamera = world.groundAt(positionOut.h0, positionOut.h1);
        f.site = host.update.site;
        f.activeTag = world.activeCameraAt(host.time);
        f.firstKey = firstKey;
        f.keyCount = log.keys.size() - firstKey;
        f.texts = host.texts.data();
        f.textCount = host.texts.size();
        f.aimKnown = false;
        f.aim = aimError(f);
        f.aimKnown = true;
        for (FlightOutput* output : outputs)
            output->frame(f, log);
    }

    guarded("DestroyObject", -1, 0, [&] { calls.destroyObject(camera); });
    guarded("DLLKill", -1, 0, [&] { dll.kill(); });

    log.blocksAllocated = host.blocksAllocated;
    log.blocksReleased = host.blocksReleased;
    log.blocksOutstanding = host.liveBlocks.size();
    log.foreignReleases = host.foreignReleases;
    releaseHostMemory();

    if (secondaryOverwrites > 0)
        warn(&log, "UpdateCamera wrote values of the secondary record other than the third, " +
                               std::to_string(secondaryOverwrites) + " times");
    if (host.refusedAllocations > 0)
        warn(&log, "HostAllocate refused " + std::to_string(host.refusedAllocations) +
                       " blocks: the plug-in held " + std::to_string(kMostLiveBlocks) + " blocks or " +
                       std::to_string(kMostLiveBytes >> 20) + " MB at once");
    // The host's own bounds, not the plug-in's manners: told, not warned of.
    if (host.textsCut > 0)
        std::fprintf(stderr, "host-emulator: note: %u texts longer than %u bytes were kept cut short\n",
                     unsigned(host.textsCut), unsigned(kLongestText));
    if (host.textsDropped > 0)
        std::fprintf(stderr, "host-emulator: note: %u texts beyond %u in one frame were not kept\n",
                     unsigned(host.textsDropped), unsigned(kMostTextsInAFrame));
    if (host.textsNotKept > 0)
        std::fprintf(stderr, "host-emulator: note: %u texts beyond the first %u distinct ones are counted as one\n",
                     unsigned(host.textsNotKept), unsigned(kMostDistinctTexts - 1));
    if (host.unknownObjectQueries > 0)
        warn(&log, "the plug-in asked the position of an object the host never named, " +
                               std::to_string(host.unknownObjectQueries) + " times");
    for (FlightOutput* output : outputs)
        output->end(log);
    return log;
}
