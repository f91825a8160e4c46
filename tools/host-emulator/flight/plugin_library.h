// The plug-in DLL, loaded by path, and its five exports found by name.
// Loading and unloading run the DLL's own start-up and end code, so both are
// calls into the plug-in, made under guard (flight/plugin_guard.h).
#pragma once

#include "plugin/plugin_entry.h"

#include <string>

struct PluginExports {
    decltype(&DLLGetSDKVersion) getSDKVersion;
    decltype(&DLLInitPrivate) initPrivate;
    decltype(&DLLGetReferenceNumber) getReferenceNumber;
    decltype(&DLLInit) init;
    decltype(&DLLKill) kill;
};

class PluginLibrary {
public:
    // Throws InputError naming the file when there is none, when it does not
    // load or when it lacks an export (all the missing ones are named).
    explicit PluginLibrary(const std::string& file);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const PluginExports& exports() const { return exports_; }

private:
    void* module_ = nullptr;
    PluginExports exports_;
};
