// The plug-in DLL, loaded by path, and its five exports found by name.
// Loading and unloading run the DLL's own start-up and end code (DllMain),
// so both are calls into the plug-in, made under guard
// (flight/plugin_guard.h). Unloading calls the DLL's entry point itself, as
// the system does when the process ends, so that a fault there is told like
// any other; the library is then left to the process's end.
#pragma once

#include "plugin/plugin_interface.h"

#include <string>

struct PluginExports {
    DLLGetSDKVersionFn getSDKVersion;
    DLLInitPrivateFn initPrivate;
    DLLGetReferenceNumberFn getReferenceNumber;
    DLLInitFn init;
    DLLKillFn kill;
};

// Throws InputError when `file` names no plain file (missing, a folder, a
// device or a pipe), naming the command line's `option` that gave it.
void checkPluginFile(const std::string& file, const char* option = "--dll");

class PluginLibrary {
public:
    // Throws InputError naming the file when there is none, when it does not
    // load (naming a DLL it imports that is not to be found), or when it
    // lacks an export (all the missing ones are named). Stops the process
    // (stopNow) when DllMain faults.
    explicit PluginLibrary(const std::string& file);
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const PluginExports& exports() const { return exports_; }

    // Tells the DLL of its unload: its entry point with DLL_PROCESS_DETACH.
    void unload();

private:
    void* module_ = nullptr;
    PluginExports exports_;
};
