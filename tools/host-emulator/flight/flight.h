// One flight: the host's calls into the plug-in, in the host's order, and
// what came back of them, frame by frame. The host's phases:
//
//   start   DLLGetSDKVersion, DLLInitPrivate, DLLGetReferenceNumber and
//           DLLInit: the plug-in takes the services, describes itself,
//           installs its callbacks and registers its camera type
//   create  CreateObject for that type, then GetCameraName
//   frame   once a frame: the key events due (HandleKey), then UpdateCamera,
//           then what the host makes of the update
//   end     DestroyObject and DLLKill, then the host's books
//
// The flight keeps no list of its frames. It hands each frame to its outputs
// as soon as UpdateCamera has returned, so that what the emulator holds does
// not grow with the length of the flight; each output keeps only what it
// needs (the trace streams to its file, the picture keeps what it draws).
// A frame's record holds values only, and indices into the log's lists.
#pragma once

#include "flight/call_record.h"
#include "flight/plugin_library.h"
#include "world/emulated_host.h"
#include "scenario/scenario.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

enum class Placement { none, near, far };

struct KeyRecord {
    KeyEvent key;
    size_t frame;    // delivered just before this frame's update
    int32_t result;  // HandleKey's answer
    FourCharTag activeTag;  // the camera the host was showing
    int32_t statusText = -1;  // index into the text store of the status line shown, or -1
    std::vector<uint32_t> otherTexts;  // the other texts it made the plug-in show, such as the site's name
};

// The aim check's finding for one frame (flight/aim_check.h).
struct AimError {
    bool checked;  // false for far frames, lifted frames, and frames with no direction
    double pitch;    // plug-in minus geometric, radians
    double heading;  // the same, wrapped into [-pi, pi]
};

struct FrameRecord {
    size_t index;  // frames count from 0
    double t;
    Position aircraft;
    Position camera;  // as the plug-in reported it
    float pitch, heading;
    Placement placement;
    bool lifted;  // the ground check raised the reported position
    double groundUnderCamera;
    // Near frames only: the sight line from the camera to the aircraft
    // passes under the ground (World::sightLineUnderGround).
    bool hiddenByGround;
    size_t site;            // into Scenario::sites
    FourCharTag activeTag;  // the camera the host was showing
    // The key events delivered just before this frame's update, into
    // FlightLog::keys.
    size_t firstKey, keyCount;
    // How many texts the frame showed, by its keys and its update: the
    // first textCount of FlightLog::frameTexts, in order.
    size_t textCount;
    // The aim error, worked out once by the flight when `aimKnown`.
    bool aimKnown;
    AimError aim;
};

// Values and indices only: a frame copies as its bytes, across a pipe too.
static_assert(std::is_trivially_copyable<FrameRecord>::value, "a frame's record copies as its bytes");

// What the flight learned besides its frames. `keys` grows with the
// scenario's key events, never with the flight's length.
struct FlightLog {
    std::string pluginName;  // from PluginInfo
    std::string pluginVersion;
    std::string viewName;  // from GetCameraName
    int32_t sdkVersion = 0;
    size_t frameCount = 0;  // the frames the flight will fly (begin) or flew (end)
    std::vector<KeyRecord> keys;
    const std::vector<std::string>* textStore = nullptr;  // each distinct text once, by ShownText::text
    std::vector<ShownText> frameTexts;  // the texts of the frame being handed over
    uint32_t blocksAllocated = 0;
    uint32_t blocksReleased = 0;
    size_t blocksOutstanding = 0;
    uint32_t foreignReleases = 0;
    // What the host's bounds on texts left out (world/emulated_host.h).
    uint32_t textsCut = 0, textsDropped = 0, textsNotKept = 0;
    std::vector<std::string> warnings;  // the host's findings about the plug-in's manners
    // The plug-in's process's own peak working set and committed memory, in bytes.
    uint64_t peakWorkingSet = 0, peakCommitted = 0;
};

// Where the flight tells what it finds, as soon as it finds it.
class FlightFindings {
public:
    virtual ~FlightFindings() = default;
    // A finding about the plug-in's manners.
    virtual void warning(const std::string& finding) = 0;
    // A note of the host's own bounds.
    virtual void note(const std::string& text) = 0;
};

// The number that HostShowText gets with the status line.
const int32_t kStatusTextNumber = 1;

// How many frames the scenario asks for: from its start while before its end.
size_t frameCountOf(const Scenario& scenario);

class PluginFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The callbacks that DLLInit installed, by slot.
struct PluginCalls {
    const void* createObject;
    const void* destroyObject;
    const void* updateCamera;
    const void* handleKey;
    const void* getCameraName;
};

// The host's side of one flight, phase by phase, in the plug-in's process.
// Every call into the plug-in is made under guard (flight/plugin_guard.h),
// and after each the host looks at what it may have broken: its machine
// state, the guard zones around its records, its services called from
// another thread, its bounded books. A broken manner is a warning, and the
// flight goes on with the host's state put back; a record written past
// stops the flight (stopNow), since the host's memory is not to be trusted.
// What the flight learns goes into the caller's log, which stays valid,
// text store included, until the next flight.
class Flight {
public:
    // Resets the emulated host for a flight of `scenario` in `world`;
    // findings go to `out` as they are made.
    Flight(const Scenario& scenario, World& world, PluginLibrary& plugin, FlightLog* log, FlightFindings& out);

    // Throws PluginFault when the plug-in registers no camera type or leaves
    // a callback it must have out.
    void start();
    // Throws PluginFault when CreateObject makes no object.
    void create();
    // Flies frame `index` (from 0, in order) and describes it in *record.
    void frame(size_t index, FrameRecord* record);
    // DestroyObject, DLLKill and the unload, then the host's books.
    void end();

private:
    uint32_t call(PluginCall which, long long frame, double t, const void* entry,
                  std::initializer_list<uint32_t> args);
    void afterCall(PluginCall which, long long frame, double t);
    void tellBreaches(PluginCall which, long long frame, uint32_t breaches);
    void tellBooks();
    void checkRegistration();
    void takeCallbacks(const PluginCallbacks& callbacks);
    void deliverKeys(size_t index);
    void deliverKey(size_t index, const KeyEvent& key);
    void update(size_t index);
    void describe(size_t index, size_t firstKey, FrameRecord* f) const;
    void closeTheBooks();
    void warn(const std::string& finding);

    const Scenario& scenario_;
    World& world_;
    PluginLibrary& plugin_;
    FlightLog* log_;
    FlightFindings& out_;
    PluginCalls calls_ = {};
    HostObject** camera_ = nullptr;  // CreateObject's out record
    size_t nextKey_ = 0;
    // The host's output records, kept from frame to frame as a host would.
    Position* positionOut_ = nullptr;
    double* secondaryOut_ = nullptr;
    int secondaryOverwrites_ = 0;
    uint32_t warnedBreaches_[size_t(PluginCall::count)] = {};
    uint32_t foreignCallsSeen_ = 0;
    bool registrationsTold_ = false, objectsTold_ = false;
};
