/*
 * Ends the process through system calls alone, after the message is written and the registered
 * callbacks have run in order.
 */
#include "world/stop_now.h"

#include <windows.h>

#include <cstring>

namespace {

const int kMostCallbacks = 4;
void (*callbacks[kMostCallbacks])();
int callbackCount = 0;

}  // namespace

void atStopNow(void (*callback)())
{
    // A fifth callback is dropped without notice.
    if (callbackCount < kMostCallbacks)
        callbacks[callbackCount++] = callback;
}

void writeError(const char* text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

void stopNow(ExitStatus status, const char* message)
{
    writeError("host-emulator: ");
    writeError(message);
    writeError("\n");
    for (int i = 0; i < callbackCount; ++i)
        callbacks[i]();
    TerminateProcess(GetCurrentProcess(), UINT(exitCode(status)));
    // Keeps the [[noreturn]] promise should TerminateProcess come back.
    for (;;)
        Sleep(INFINITE);
}
