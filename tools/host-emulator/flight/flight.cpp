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
const double kUntouched = -12345.5;  // the host's own values in the secondary record
const size_t kSecondaryOwned = 2;    // the one value of the secondary record that is the plug-in's

std::string boundedText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

template <typename Fn>
Fn callback(const PluginCallbacks& table, int slot)
{
    return reinterpret_cast<Fn>(table.slot[slot]);
}

// A near placement measures the distance and checks the ground; a far one
// does neither.
Placement placementOf(const UpdateCalls& update)
{
    if (update.groundCalls > 0)
        return Placement::near;
    if (update.angleCalls > 0)
        return Placement::far;
    return Placement::none;
}

}  // namespace

size_t frameCountOf(const Scenario& scenario)
{
    // The scenario reader has kept the count within kMostFrames.
    return size_t(framesBetween(scenario.start, scenario.end, scenario.frameRate));
}

Flight::Flight(const Scenario& scenario, World& world, const PluginExports& dll, FlightLog* log)
    : scenario_(scenario), world_(world), dll_(dll), log_(log)
{
    host = EmulatedHost();
    host.world = &world;
    host.referenceNumber = kReferenceNumber;
    *log_ = FlightLog();
    log_->textStore = &host.textStore;
    log_->frameTexts.reserve(kMostTextsInAFrame);
    log_->frameCount = frameCountOf(scenario);
}

// The host's findings about the plug-in's manners: told at once, so that
// they are seen even when the flight stops later, and kept for the summary.
void Flight::warn(const std::string& finding)
{
    std::fprintf(stderr, "host-emulator: warning: %s\n", finding.c_str());
    log_->warnings.push_back(finding);
}

void Flight::start()
{
    log_->sdkVersion = guarded("DLLGetSDKVersion", -1, 0, [&] { return dll_.getSDKVersion(); });
    if (log_->sdkVersion != kInterfaceVersion)
        warn("DLLGetSDKVersion answered " + std::to_string(log_->sdkVersion) +
             ", not the host's interface version 200");

    const HostServices services = emulatedHostServices();
    guarded("DLLInitPrivate", -1, 0, [&] { dll_.initPrivate(&services, kReferenceNumber); });
    if (guarded("DLLGetReferenceNumber", -1, 0, [&] { return dll_.getReferenceNumber(); }) != kReferenceNumber)
        warn("DLLGetReferenceNumber does not answer the number DLLInitPrivate handed in");

    PluginCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    PluginInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t initResult =
        guarded("DLLInit", -1, 0, [&] { return dll_.init(&callbacks, &info, kRegistrationHandle); });
    if (initResult != 1)
        warn("DLLInit answered " + std::to_string(initResult) + ", not 1");
    log_->pluginName = boundedText(info.name, sizeof info.name);
    log_->pluginVersion = boundedText(info.version, sizeof info.version);
    checkRegistration();
    takeCallbacks(callbacks);
}

void Flight::checkRegistration()
{
    bool registered = false;
    for (const Registration& r : host.registrations)
        if (r.type == kCameraType && r.signature == kCameraSignature) {
            registered = true;
            if (r.handle != kRegistrationHandle)
                warn("the camera type was registered under another handle than DLLInit's");
        }
    if (!registered)
        throw PluginFault("the plug-in registered no object type \"came\" with signature \"orvn\"");
}

void Flight::takeCallbacks(const PluginCallbacks& callbacks)
{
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
            throw PluginFault(std::string("DLLInit left the ") + n.name + " slot (" + std::to_string(n.slot) +
                              ") of the callback table empty");
    calls_.createObject = callback<decltype(&CreateObject)>(callbacks, kSlotCreateObject);
    calls_.destroyObject = callback<decltype(&DestroyObject)>(callbacks, kSlotDestroyObject);
    calls_.updateCamera = callback<decltype(&UpdateCamera)>(callbacks, kSlotUpdateCamera);
    calls_.handleKey = callback<decltype(&HandleKey)>(callbacks, kSlotHandleKey);
    calls_.getCameraName = callback<decltype(&GetCameraName)>(callbacks, kSlotGetCameraName);
}

void Flight::create()
{
    guarded("CreateObject", -1, 0, [&] { calls_.createObject(kCameraType, kCameraSignature, &camera_); });
    if (camera_ == nullptr)
        throw PluginFault("CreateObject for \"came\"/\"orvn\" made no object");
    if (host.wrongReferenceNumbers > 0)
        warn("HostNewDllObject was called with another reference number than the host's");

    char name[64];
    std::memset(name, 0, sizeof name);
    guarded("GetCameraName", -1, 0, [&] { calls_.getCameraName(camera_, name, sizeof name - 1); });
    log_->viewName = name;
}

void Flight::frame(size_t index, FrameRecord* record)
{
    host.frame = index;
    host.time = scenario_.start + double(index) / scenario_.frameRate;
    host.aircraft = world_.aircraftAt(host.time);
    host.texts.clear();
    const size_t firstKey = log_->keys.size();
    deliverKeys(index);
    update(index);
    log_->frameTexts.assign(host.texts.begin(), host.texts.end());
    describe(index, firstKey, record);
}

// The key events due by this frame's time: the scenario's, or a live
// world's of this frame.
void Flight::deliverKeys(size_t index)
{
    if (const std::vector<KeyEvent>* live = world_.frameKeys()) {
        for (const KeyEvent& key : *live)
            deliverKey(index, key);
        return;
    }
    while (nextKey_ < scenario_.keys.size() && scenario_.keys[nextKey_].t <= host.time)
        deliverKey(index, scenario_.keys[nextKey_++]);
}

// One key event, with what it made the plug-in show.
void Flight::deliverKey(size_t index, const KeyEvent& key)
{
    KeyRecord k;
    k.key = key;
    k.frame = index;
    k.activeTag = world_.activeCameraAt(host.time);
    const size_t textsBefore = host.texts.size();
    k.result = guarded("HandleKey", (long long)index, host.time,
                       [&] { return calls_.handleKey(k.key.code, k.key.word); });
    for (size_t t = textsBefore; t < host.texts.size(); ++t)
        if (host.texts[t].number == kStatusTextNumber)
            k.statusText = int32_t(host.texts[t].text);
        else
            k.otherTexts.push_back(host.texts[t].text);
    log_->keys.push_back(k);
}

void Flight::update(size_t index)
{
    for (double& value : secondaryOut_)
        value = kUntouched;
    host.update = UpdateCalls();
    guarded("UpdateCamera", (long long)index, host.time,
            [&] { calls_.updateCamera(camera_, uint32_t(index), 0, &positionOut_, secondaryOut_); });
    for (size_t v = 0; v < sizeof secondaryOut_ / sizeof secondaryOut_[0]; ++v)
        if (v != kSecondaryOwned && secondaryOut_[v] != kUntouched)
            ++secondaryOverwrites_;
}

// What the host makes of the update: where the camera is, how it was
// placed, and how well it aims.
void Flight::describe(size_t index, size_t firstKey, FrameRecord* f) const
{
    f->index = index;
    f->t = host.time;
    f->aircraft = host.aircraft;
    f->camera = positionOut_;
    f->pitch = host.update.pitch;
    f->heading = host.update.heading;
    f->placement = placementOf(host.update);
    // Compared as values, with a NaN the same as a NaN: a NaN altitude that
    // the ground check left alone was not lifted, and must stay in the aim
    // check, where it shows.
    const double asked = host.update.groundAskedAt.alt;
    f->lifted = f->placement == Placement::near && positionOut_.alt != asked &&
                !(std::isnan(positionOut_.alt) && std::isnan(asked));
    f->groundUnderCamera = world_.groundAt(positionOut_.h0, positionOut_.h1);
    f->hiddenByGround = f->placement == Placement::near && sightLineUnderGround(world_, f->camera, f->aircraft);
    f->site = host.update.site;
    f->activeTag = world_.activeCameraAt(host.time);
    f->firstKey = firstKey;
    f->keyCount = log_->keys.size() - firstKey;
    f->textCount = log_->frameTexts.size();
    f->aimKnown = false;
    f->aim = aimError(*f);
    f->aimKnown = true;
}

void Flight::end()
{
    guarded("DestroyObject", -1, 0, [&] { calls_.destroyObject(camera_); });
    guarded("DLLKill", -1, 0, [&] { dll_.kill(); });
    log_->blocksAllocated = host.blocksAllocated;
    log_->blocksReleased = host.blocksReleased;
    log_->blocksOutstanding = host.liveBlocks.size();
    log_->foreignReleases = host.foreignReleases;
    log_->textsCut = host.textsCut;
    log_->textsDropped = host.textsDropped;
    log_->textsNotKept = host.textsNotKept;
    releaseHostMemory();
    closeTheBooks();
}

// The host's findings at the end of the flight.
void Flight::closeTheBooks()
{
    if (secondaryOverwrites_ > 0)
        warn("UpdateCamera wrote values of the secondary record other than the third, " +
             std::to_string(secondaryOverwrites_) + " times");
    if (host.refusedAllocations > 0)
        warn("HostAllocate refused " + std::to_string(host.refusedAllocations) + " blocks: the plug-in held " +
             std::to_string(kMostLiveBlocks) + " blocks or " + std::to_string(kMostLiveBytes >> 20) +
             " MB at once");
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
        warn("the plug-in asked the position of an object the host never named, " +
             std::to_string(host.unknownObjectQueries) + " times");
}

void fly(const Scenario& scenario, World& world, const PluginLibrary& plugin, FlightLog* log,
         const std::vector<FlightOutput*>& outputs)
{
    Flight flight(scenario, world, plugin.exports(), log);
    flight.start();
    flight.create();
    for (FlightOutput* output : outputs)
        output->begin(*log);
    FrameRecord record;
    for (size_t i = 0; i < log->frameCount; ++i) {
        if (!world.nextFrame(scenario.start + double(i) / scenario.frameRate)) {
            log->frameCount = i;  // a live world ended the flight
            break;
        }
        flight.frame(i, &record);
        for (FlightOutput* output : outputs)
            output->frame(record, *log);
    }
    flight.end();
    for (FlightOutput* output : outputs)
        output->end(*log);
}
