// The note that cmake/wine-run keeps of a run, in the file that
// ORVANE_RUN_NOTE names (a Unix name under Wine): that the run started,
// each temporary file it opens and each folder it makes for them, and last
// that it finished, with its status. A run that
// ends without that line was ended from outside (a signal at Wine's own
// process, or a plug-in that ended its host's process): wine-run then
// removes its temporary files, and counts no such run as passed. Without the
// variable (natively on Windows) nothing is noted.
#pragma once

#include "exit/exit_status.h"

#include <filesystem>
#include <string>

// A file that wine-run names by the variable `variable`, as the system can open it; "" for none.
std::wstring noteFileNamed(const wchar_t* variable);

// "started": the first line, by which wine-run knows that Wine started the emulator.
void noteStarted();

// "part NAME": a temporary file opened, by its Unix name; "folder NAME" a folder made for one.
void noteTemporaryFile(const std::filesystem::path& part);
void noteMadeFolder(const std::filesystem::path& folder);

// "finished STATUS": the run's own end, after its summary; the last line.
void noteFinished(ExitStatus status);

// "stopped STATUS": stopped from outside, its temporary files removed and
// its stop told; wine-run removes the folders it made, which the files
// held until the process ended.
void noteStopped(ExitStatus status);
