// The plug-in's process: the emulator started again with a private
// argument and the numbers of the handles it inherited (the plan's pipe, the
// records' pipe, the shared call record, the emulator's process, the shared
// room of the large passages and the event that tells a slot of it freed). It reads its plan, builds the
// world, loads the plug-in and flies it, sending every record to the
// emulator's process, and ends itself after the end record, without running
// the plug-in's code again. What it tells goes through the pipe; it writes
// no file.
#pragma once

extern const wchar_t kPluginProcessArgument[];  // L"--plugin-process"

// True for the command line of the plug-in's process.
bool isPluginProcess(int argc, wchar_t** argv);

// The plug-in's process from start to end; does not return.
[[noreturn]] void runPluginProcess(int argc, wchar_t** argv);
