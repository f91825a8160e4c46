// One flight: the host's calls into the plug-in, in the host's order, and
// what came back of them, frame by frame.
#pragma once

#include "world/emulated_host.h"
#include "world/plugin_library.h"
#include "scenario/scenario.h"

#include <stdexcept>
#include <string>
#include <vector>

enum class Placement { none, near, far };

struct FrameRecord {
    double t;
    Position aircraft;
    Position camera;  // as the plug-in reported it
    float pitch, heading;
    Placement placement;
    bool lifted;  // the ground check raised the reported position
    double groundUnderCamera;
    size_t site;
    size_t firstText, textCount;  // into FlightLog::texts
};

struct KeyRecord {
    KeyEvent key;
    size_t frame;    // delivered just before this frame's update
    int32_t result;  // HandleKey's answer
    FourCharTag activeTag;  // the camera the host was showing
    int32_t statusText = -1;  // index into the text store of the status line shown, or -1
    std::vector<uint32_t> otherTexts;  // the other texts it made the plug-in show, such as the site's name
};

struct FlightLog {
    std::string pluginName;  // from PluginInfo
    std::string pluginVersion;
    std::string viewName;  // from GetCameraName
    int32_t sdkVersion = 0;
    std::vector<FrameRecord> frames;
    std::vector<KeyRecord> keys;
    std::vector<ShownText> texts;        // every HostShowText, in order
    std::vector<std::string> textStore;  // each distinct text once
    uint32_t blocksAllocated = 0;
    uint32_t blocksReleased = 0;
    size_t blocksOutstanding = 0;
    uint32_t foreignReleases = 0;
    std::vector<std::string> warnings;  // the host's findings about the plug-in's manners
};

// The number that HostShowText gets with the status line.
const int32_t kStatusTextNumber = 1;

// Runs the whole session against the loaded plug-in. Throws PluginFault when
// the plug-in leaves the host unable to go on (no camera type, no object).
FlightLog fly(const Scenario& scenario, const PluginLibrary& plugin);

class PluginFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
