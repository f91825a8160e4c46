#include "report/stopped_from_outside.h"

#include "exit/exit_status.h"
#include "exit/stop_now.h"
#include "report/output_files.h"
#include "report/run_note.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace {

std::atomic<bool> stopping{false};

// The stops by the names wine-run writes; the first, Ctrl-C's own, for any other.
const struct Stop {
    const char* cause;
    ExitStatus status;
    const char* what;
} kStops[] = {
    {"INT", ExitStatus::interrupted, "an interrupt (Ctrl-C, SIGINT)"},
    {"TERM", ExitStatus::terminated, "SIGTERM"},
    {"HUP", ExitStatus::hungUp, "SIGHUP (its terminal went away)"},
};

const Stop& stopOf(const std::string& cause)
{
    for (const Stop& stop : kStops)
        if (cause == stop.cause)
            return stop;
    return kStops[0];
}

// What wine-run wrote into the file that ORVANE_STOP_CAUSE names; "" when there is none.
std::string causeWritten()
{
    const std::wstring path = noteFileNamed(L"ORVANE_STOP_CAUSE");
    if (path.empty())
        return "";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    char text[16] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    std::string cause(text, read);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r'))
        cause.pop_back();
    return cause;
}

BOOL WINAPI onStop(DWORD event)
{
    if (stopping.exchange(true))
        return TRUE;  // a second signal: the first is being answered
    // A console closed is a hang-up.
    const Stop& stop = stopOf(event == CTRL_CLOSE_EVENT ? std::string("HUP") : causeWritten());
    const bool inPlace = removeEveryTemporaryFile();
    writeError((std::string("host-emulator: stopped by ") + stop.what +
                (inPlace ? " after its outputs were in place, before its summary\n"
                         : " before its end; this run wrote nothing\n"))
                   .c_str());
    noteStopped(stop.status);
    // At once: the plug-in's process, in its job, ends with this one.
    TerminateProcess(GetCurrentProcess(), UINT(exitCode(stop.status)));
    return TRUE;
}

}  // namespace

void stopWhenStoppedFromOutside()
{
    SetConsoleCtrlHandler(&onStop, TRUE);
    // A stop that came while Wine was starting this process never reached it
    // (Wine's process ignores an interrupt until then): wine-run's note of
    // its cause is all there is of it, and it is answered now.
    if (!causeWritten().empty())
        onStop(CTRL_C_EVENT);
}
