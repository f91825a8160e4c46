// The emulator's exit statuses: one enumeration, the only source of the
// numbers it ends with. The usage text lists them with their meanings from
// kExitStatuses, and a test holds the README's table to that list. The
// Python tests (tests/emulator/emulator_harness.py) and the Makefile read
// the names and numbers from the enumeration itself, one `name = number,`
// a line.
#pragma once

enum class ExitStatus : int {
    flown = 0,             // every check came out as the scenario expects
    badInput = 1,          // the command line, scenario, track or DLL is at fault
    pluginFailed = 2,      // the plug-in left the host unable to go on
    foreignSlot = 3,       // the plug-in called a service slot other than its twelve
    checkFailed = 4,       // flown, every file written, but a check failed
    outputNotWritten = 5,  // an output could not be written
    // Stopped from outside (report/stopped_from_outside.h): 128 and the
    // signal's number, as a shell gives for a program the signal ended.
    hungUp = 129,       // SIGHUP
    interrupted = 130,  // SIGINT, Ctrl-C
    killed = 137,       // SIGKILL: told by the shell, never by the emulator, which it gives no chance
    terminated = 143,   // SIGTERM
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
     "wrote past a record the host handed it, or did not return within --call-timeout or spent more than "
     "--flight-timeout in its calls"},
    {ExitStatus::foreignSlot,
     "the plug-in called a service slot other than its twelve; the message gives the slot's number"},
    {ExitStatus::checkFailed, "flown, every file written, but a check of the verdict failed"},
    {ExitStatus::outputNotWritten,
     "an output could not be written (disk full, a file-size limit, no permission, a folder in its place, another "
     "run writing there); the message names it"},
    {ExitStatus::hungUp, "stopped by SIGHUP (its terminal went away): its temporary files removed, nothing written"},
    {ExitStatus::interrupted, "stopped by an interrupt (Ctrl-C, SIGINT): its temporary files removed, nothing written"},
    {ExitStatus::killed,
     "killed outright (SIGKILL): at most its temporary files (NAME.part) are left, which the next run into the "
     "folder clears"},
    {ExitStatus::terminated, "stopped by SIGTERM: its temporary files removed, nothing written"},
};

constexpr bool everyStatusInOrder()
{
    int next = 0;
    for (const ExitStatusMeaning& m : kExitStatuses) {
        // 0 to 5 without a gap, then the signals' in their order.
        if (int(m.status) < next || (next <= int(ExitStatus::outputNotWritten) && int(m.status) != next))
            return false;
        next = int(m.status) + 1;
    }
    return next == int(ExitStatus::terminated) + 1;
}
static_assert(everyStatusInOrder(), "every status has its meaning, in the order of the numbers");

inline int exitCode(ExitStatus status)
{
    return int(status);
}
