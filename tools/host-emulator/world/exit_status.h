// The emulator's exit statuses: one enumeration, the only source of the
// numbers it ends with. The usage text lists them with their meanings from
// kExitStatuses, and a test holds the README's table to that list.
#pragma once

enum class ExitStatus : int {
    flown = 0,             // every check came out as the scenario expects
    badInput = 1,          // the command line, scenario, track or DLL is at fault
    pluginFailed = 2,      // the plug-in left the host unable to go on
    foreignSlot = 3,       // the plug-in called a service slot other than its twelve
    checkFailed = 4,       // flown, every file written, but a check failed
    outputNotWritten = 5,  // an output could not be written
};

struct ExitStatusMeaning {
    ExitStatus status;
    const char* meaning;  // as the README's table gives it
};

constexpr ExitStatusMeaning kExitStatuses[] = {
    {ExitStatus::flown, "flown, and every check of the verdict came out as the scenario expects"},
    {ExitStatus::badInput,
     "bad input: a message names the file and line at fault (command line, scenario, track, DLL)"},
    {ExitStatus::pluginFailed,
     "the plug-in left the host unable to go on: it made no camera, faulted or ended the process in a call, "
     "wrote past a record the host handed it, or did not return within --call-timeout or end its flight within "
     "--flight-timeout"},
    {ExitStatus::foreignSlot,
     "the plug-in called a service slot other than its twelve; the message gives the slot's number"},
    {ExitStatus::checkFailed, "flown, every file written, but a check of the verdict failed"},
    {ExitStatus::outputNotWritten,
     "an output could not be written (disk full, no permission, a folder in its place); the message names it"},
};

constexpr bool everyStatusInOrder()
{
    int next = 0;
    for (const ExitStatusMeaning& m : kExitStatuses)
        if (int(m.status) != next++)
            return false;
    return next == int(ExitStatus::outputNotWritten) + 1;
}
static_assert(everyStatusInOrder(), "every status has its meaning, in the order of the numbers");

inline int exitCode(ExitStatus status)
{
    return int(status);
}
