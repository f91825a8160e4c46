#include "report/stopped_from_outside.h"

#include "report/output_files.h"
#include "report/run_note.h"
#include "exit/stop_now.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> stopping{false};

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
    const ExitStatus status = event == CTRL_CLOSE_EVENT ? ExitStatus::hungUp : statusOfStop(causeWritten());
    const bool inPlace = removeEveryTemporaryFile();
    writeError(lineOfStop(status, inPlace).c_str());
    noteStopped(status);
    // At once: the plug-in's process, in its job, ends with this one.
    TerminateProcess(GetCurrentProcess(), UINT(exitCode(status)));
    return TRUE;
}

}  // namespace

ExitStatus statusOfStop(const std::string& cause)
{
    if (cause == "TERM")
        return ExitStatus::terminated;
    if (cause == "HUP")
        return ExitStatus::hungUp;
    return ExitStatus::interrupted;
}

std::string lineOfStop(ExitStatus status, bool outputsInPlace)
{
    const char* what = status == ExitStatus::terminated ? "SIGTERM"
                       : status == ExitStatus::hungUp   ? "SIGHUP (its terminal went away)"
                                                        : "an interrupt (Ctrl-C, SIGINT)";
    return std::string("host-emulator: stopped by ") + what +
           (outputsInPlace ? " after its outputs were in place, before its summary\n"
                           : " before its end; this run wrote nothing\n");
}

void stopWhenStoppedFromOutside()
{
    SetConsoleCtrlHandler(&onStop, TRUE);
}
