#include "flight/flight.h"

#include "flight/aim_check.h"
#include "flight/manners.h"
#include "flight/plugin_guard.h"
#include "world/guarded_records.h"
#include "exit/stop_now.h"

#include <cmath>
#include <cstring>

namespace {

const int32_t kInterfaceVersion = 200;
const uint32_t kReferenceNumber = 0x4F525631;   // the host's number for this plug-in
const uint32_t kRegistrationHandle = 0x00C0FFEE;
const double kUntouched = -12345.5;  // the host's own values in the secondary record
const size_t kSecondaryOwned = 2;    // the one value of the secondary record that is the plug-in's
const size_t kSecondaryValues = 8;
const uint32_t kNameLength = 63;     // the room GetCameraName is given

std::string boundedText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

template <typename T>
T* newRecord(const char* name, size_t size, bool eachFrame)
{
    uint8_t* bytes = newGuardedRecord(name, size, 0, eachFrame);
    if (bytes == nullptr)
        throw std::bad_alloc();
    return reinterpret_cast<T*>(bytes);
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

Flight::Flight(const Scenario& scenario, World& world, PluginLibrary& plugin, FlightLog* log, FlightFindings& out)
    : scenario_(scenario), world_(world), plugin_(plugin), log_(log), out_(out)
{
    resetHost(&world, kReferenceNumber);
    *log_ = FlightLog();
    log_->textStore = &host.textStore;
    log_->frameTexts.reserve(kMostTextsInAFrame);
    log_->frameCount = frameCountOf(scenario);
    positionOut_ = newRecord<Position>("the position record", sizeof(Position), true);
    secondaryOut_ = newRecord<double>("the secondary record", kSecondaryValues * sizeof(double), true);
}

// The host's findings about the plug-in's manners: told at once, so that
// they are seen even when the flight stops later, and kept for the summary.
void Flight::warn(const std::string& finding)
{
    log_->warnings.push_back(finding);
    out_.warning(finding);
}

uint32_t Flight::call(PluginCall which, long long frame, double t, const void* entry,
                      std::initializer_list<uint32_t> args)
{
    const uint32_t eax = guardedCall(which, frame, t, entry, args);
    afterCall(which, frame, t);
    return eax;
}

// What the call may have broken. The frame's calls have their records'
// near bytes checked, every other call every zone.
void Flight::afterCall(PluginCall which, long long frame, double t)
{
    if (lastBreaches() != 0)
        tellBreaches(which, frame, lastBreaches());
    const bool eachFrame = which == PluginCall::updateCamera || which == PluginCall::handleKey;
    // Every zone in full now and then during the frames too: a write that
    // jumps past the bytes next to a record is found as well.
    const bool everyByte = !eachFrame || frame % kFramesBetweenFullChecks == 0;
    Overrun overrun;
    if (findOverrun(everyByte, &overrun)) {
        FixedText text;
        text.add(pluginCallName(uint32_t(which))).add(" wrote ").addCount(overrun.bytes);
        text.add(overrun.before ? " bytes before " : " bytes past ").add(overrun.record);
        addFrame(&text, int32_t(frame), t, true);
        stopNow(ExitStatus::pluginFailed, text.text);
    }
    tellBooks();
    const uint32_t foreign = foreignThreadCalls.count.load();
    if (foreign != foreignCallsSeen_ && foreignCallsSeen_ == 0) {
        const char* service = serviceName(foreignThreadCalls.firstSlot.load());
        FixedText where;
        where.add(pluginCallName(uint32_t(which)));
        addFrame(&where, int32_t(frame), t, false);
        warn(std::string("a thread of the plug-in's own called ") + (service != nullptr ? service : "a service") +
             ", found after " + where.text + "; the host serves its own thread only, and refused it");
    }
    foreignCallsSeen_ = foreign;
}

// Each broken manner once for each call, at the first frame it is seen.
void Flight::tellBreaches(PluginCall which, long long frame, uint32_t breaches)
{
    const uint32_t fresh = breaches & ~warnedBreaches_[size_t(which)];
    warnedBreaches_[size_t(which)] |= breaches;
    for (uint32_t bit = 0; bit < kMannersBreachCount; ++bit) {
        if ((fresh & (1u << bit)) == 0)
            continue;
        FixedText text;
        text.add(pluginCallName(uint32_t(which))).add(" ").add(mannersBreachText(1u << bit));
        addFrame(&text, int32_t(frame), 0.0, false);
        std::string finding = text.text;
        if ((1u << bit) == kChangedLocale)
            finding += " (to \"" + localeLeft() + "\"); the host set it back";
        warn(finding);
    }
}

// The bounds of the host's books, told when first reached.
void Flight::tellBooks()
{
    if (host.registrationsRefused > 0 && !registrationsTold_) {
        registrationsTold_ = true;
        warn("the plug-in registered more than " + std::to_string(kMostRegistrations) +
             " object types; the host keeps no more");
    }
    if (host.objectsRefused > 0 && !objectsTold_) {
        objectsTold_ = true;
        warn("HostNewDllObject was asked for more than " + std::to_string(kMostObjects) +
             " objects; the host makes no more, and answers null");
    }
}

void Flight::start()
{
    // The loader ran DllMain, not the thunk: what it may have changed but the registers.
    if (const uint32_t breaches = checkMachineState(true))
        tellBreaches(PluginCall::loading, -1, breaches);
    log_->sdkVersion = int32_t(call(PluginCall::getSDKVersion, -1, 0, (const void*)plugin_.exports().getSDKVersion, {}));
    if (log_->sdkVersion != kInterfaceVersion)
        warn("DLLGetSDKVersion answered " + std::to_string(log_->sdkVersion) +
             ", not the host's interface version 200");

    auto* services = newRecord<HostServices>("the service table", sizeof(HostServices), false);
    *services = emulatedHostServices();
    const HostServices handed = *services;
    call(PluginCall::initPrivate, -1, 0, (const void*)plugin_.exports().initPrivate,
         {argument(services), kReferenceNumber});
    if (std::memcmp(services, &handed, sizeof handed) != 0)
        stopNow(ExitStatus::pluginFailed, "DLLInitPrivate wrote into the host's service table");
    if (call(PluginCall::getReferenceNumber, -1, 0, (const void*)plugin_.exports().getReferenceNumber, {}) !=
        kReferenceNumber)
        warn("DLLGetReferenceNumber does not answer the number DLLInitPrivate handed in");

    auto* callbacks = newRecord<PluginCallbacks>("the callback table", sizeof(PluginCallbacks), false);
    auto* info = newRecord<PluginInfo>("PluginInfo", sizeof(PluginInfo), false);
    const int32_t initResult = int32_t(call(PluginCall::init, -1, 0, (const void*)plugin_.exports().init,
                                            {argument(callbacks), argument(info), kRegistrationHandle}));
    if (initResult != 1)
        warn("DLLInit answered " + std::to_string(initResult) + ", not 1");
    log_->pluginName = boundedText(info->name, sizeof info->name);
    log_->pluginVersion = boundedText(info->version, sizeof info->version);
    checkRegistration();
    takeCallbacks(*callbacks);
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
        const void* PluginCalls::*call;
    };
    const Needed needed[] = {{kSlotCreateObject, "CreateObject", &PluginCalls::createObject},
                             {kSlotDestroyObject, "DestroyObject", &PluginCalls::destroyObject},
                             {kSlotUpdateCamera, "UpdateCamera", &PluginCalls::updateCamera},
                             {kSlotHandleKey, "HandleKey", &PluginCalls::handleKey},
                             {kSlotGetCameraName, "GetCameraName", &PluginCalls::getCameraName}};
    for (const Needed& n : needed) {
        if (callbacks.slot[n.slot] == nullptr)
            throw PluginFault(std::string("DLLInit left the ") + n.name + " slot (" + std::to_string(n.slot) +
                              ") of the callback table empty");
        calls_.*n.call = reinterpret_cast<const void*>(callbacks.slot[n.slot]);
    }
}

void Flight::create()
{
    camera_ = newRecord<HostObject*>("CreateObject's out record", sizeof(HostObject*), false);
    call(PluginCall::createObject, -1, 0, calls_.createObject, {kCameraType, kCameraSignature, argument(camera_)});
    if (*camera_ == nullptr)
        throw PluginFault("CreateObject for \"came\"/\"orvn\" made no object");
    if (host.wrongReferenceNumbers > 0)
        warn("HostNewDllObject was called with another reference number than the host's");

    char* name = newRecord<char>("the name buffer", kNameLength, false);
    call(PluginCall::getCameraName, -1, 0, calls_.getCameraName, {argument(*camera_), argument(name), kNameLength});
    log_->viewName = boundedText(name, kNameLength);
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
    k.result = int32_t(call(PluginCall::handleKey, (long long)index, host.time, calls_.handleKey,
                            {uint32_t(k.key.code), uint32_t(k.key.word)}));
    for (size_t t = textsBefore; t < host.texts.size(); ++t)
        if (host.texts[t].number == kStatusTextNumber)
            k.statusText = int32_t(host.texts[t].text);
        else
            k.otherTexts.push_back(host.texts[t].text);
    log_->keys.push_back(k);
}

void Flight::update(size_t index)
{
    for (size_t v = 0; v < kSecondaryValues; ++v)
        secondaryOut_[v] = kUntouched;
    host.update = UpdateCalls();
    call(PluginCall::updateCamera, (long long)index, host.time, calls_.updateCamera,
         {argument(*camera_), uint32_t(index), 0, argument(positionOut_), argument(secondaryOut_)});
    for (size_t v = 0; v < kSecondaryValues; ++v)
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
    f->camera = *positionOut_;
    f->pitch = host.update.pitch;
    f->heading = host.update.heading;
    f->placement = placementOf(host.update);
    // Compared as values, with a NaN the same as a NaN: a NaN altitude that
    // the ground check left alone was not lifted, and must stay in the aim
    // check, where it shows.
    const double asked = host.update.groundAskedAt.alt;
    f->lifted = f->placement == Placement::near && positionOut_->alt != asked &&
                !(std::isnan(positionOut_->alt) && std::isnan(asked));
    f->groundUnderCamera = world_.groundAt(positionOut_->h0, positionOut_->h1);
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
    call(PluginCall::destroyObject, -1, 0, calls_.destroyObject, {argument(*camera_)});
    call(PluginCall::kill, -1, 0, (const void*)plugin_.exports().kill, {});
    plugin_.unload();
    afterCall(PluginCall::unloading, -1, 0);
    log_->blocksAllocated = host.blocksAllocated;
    log_->blocksReleased = host.blocksReleased;
    log_->blocksOutstanding = host.liveBlocks.size();
    log_->foreignReleases = host.foreignReleases;
    log_->textsCut = host.textsCut;
    log_->textsDropped = host.textsDropped;
    log_->textsNotKept = host.textsNotKept;
    closeTheBooks();
    releaseHostMemory();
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
        out_.note(std::to_string(host.textsCut) + " texts longer than " + std::to_string(kLongestText) +
                  " bytes were kept cut short");
    if (host.textsDropped > 0)
        out_.note(std::to_string(host.textsDropped) + " texts beyond " + std::to_string(kMostTextsInAFrame) +
                  " in one frame were not kept");
    if (host.textsNotKept > 0)
        out_.note(std::to_string(host.textsNotKept) + " texts beyond the first " +
                  std::to_string(kMostDistinctTexts - 1) + " distinct ones are counted as one");
    if (host.unknownObjectQueries > 0)
        warn("the plug-in asked the position of an object the host never named, " +
             std::to_string(host.unknownObjectQueries) + " times");
}
