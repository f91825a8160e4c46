/*
 * Ends the process from any depth of call: a line built in static storage goes to the registered
 * callbacks, or to standard error when there are none, and termination follows.
 */
#include "exit/stop_now.h"

#include <windows.h>

#include <cstring>

namespace {

const int kMostCallbacks = 4;
void (*callbacks[kMostCallbacks])(ExitStatus, const char*);
int callbackCount = 0;
char stopLine[1024];

}  // namespace

void atStopNow(void (*callback)(ExitStatus, const char*))
{
    if (callbackCount < kMostCallbacks)
        callbacks[callbackCount++] = callback;
}

void writeError(const char* text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

void stopWithLine(ExitStatus status, const char* line)
{
    for (int i = 0; i < callbackCount; ++i)
        callbacks[i](status, line);
    if (callbackCount == 0) {
        writeError(line);
        writeError("\n");
    }
    TerminateProcess(GetCurrentProcess(), UINT(exitCode(status)));
    // Keeps the promise not to return, should control come back from the termination request.
    for (;;)
        Sleep(INFINITE);
}

void stopNow(ExitStatus status, const char* message)
{
    const char prefix[] = "host-emulator: ";
    std::memcpy(stopLine, prefix, sizeof prefix);
    // The prefix takes 15 characters and a null, so 1024 - 16 leaves 1008 for the message; a
    // longer one is cut there.
    const size_t room = sizeof stopLine - sizeof prefix;
    std::strncpy(stopLine + sizeof prefix - 1, message, room);
    stopLine[sizeof stopLine - 1] = 0;
    stopWithLine(status, stopLine);
}
