// The plug-in DLL, loaded by path, and its five exports found by name.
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
    // Throws InputError naming the file when it does not load or lacks an
    // export (all the missing ones are named).
    explicit PluginLibrary(const std::string& file);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const PluginExports& exports() const { return exports_; }

private:
    void* module_ = nullptr;
    PluginExports exports_;
};
