// The emulator's side of the plug-in's process: two pipes (the plan there,
// the flight's records back), the call record in shared memory, and a
// watchdog thread that ends the plug-in's process when a call or the whole
// flight takes too long. The watchdog only ends the process and says why;
// the reading thread then finds the pipe closed and tells it.
#include "flight/plugin_process.h"

#include "flight/call_record.h"
#include "flight/frame_pipe.h"
#include "flight/pipe_io.h"
#include "flight/plugin_child.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

namespace {

const DWORD kPipeRoom = 1 << 20;
const DWORD kWatchEvery = 20;  // ms

}  // namespace

struct PluginProcess::Child {
    HANDLE process = nullptr;
    HANDLE records = nullptr;  // the flight's records, read here
    HANDLE plan = nullptr;     // the plan, written here
    HANDLE mapping = nullptr;
    HANDLE job = nullptr;      // ends the process with the emulator's
    CallUnderWay* call = nullptr;
    HANDLE roomMapping = nullptr;  // the large passages' room (flight/frame_pipe.h)
    HANDLE roomFreed = nullptr;
    BatchRoom* room = nullptr;
    // The start, on a thread of its own, and what it threw.
    std::thread starting;
    std::exception_ptr startFault;
    ~Child()
    {
        if (process != nullptr)
            TerminateProcess(process, UINT(exitCode(ExitStatus::pluginFailed)));
        if (call != nullptr)
            UnmapViewOfFile(call);
        if (room != nullptr)
            UnmapViewOfFile(room);
        for (HANDLE h : {process, records, plan, mapping, job, roomMapping, roomFreed})
            if (h != nullptr)
                CloseHandle(h);
    }
};

namespace {

typedef PluginProcess::Child Child;

struct Watch {
    PluginProcess::Child* child;
    ProcessLimits limits;
    HANDLE stop;
    std::atomic<bool> fired{false};
    char reason[768];
};

HANDLE inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

[[noreturn]] void cannotStart(const char* what)
{
    const DWORD error = GetLastError();  // before anything else can set it
    throw FlightStopped(ExitStatus::pluginFailed, std::string("host-emulator: cannot start the plug-in's process: ") +
                                                      what + " (error " + std::to_string(error) + ")");
}

// The child's end of a pipe is inherited; the emulator's is not.
void makePipe(HANDLE* read, HANDLE* write, bool childReads)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(read, write, &inherit, kPipeRoom))
        cannotStart("no pipe");
    SetHandleInformation(childReads ? *write : *read, HANDLE_FLAG_INHERIT, 0);
}

// Starts this program with the private argument and the handles' numbers.
// Its standard input is the emulator's; its standard output goes to
// standard error, so that what the plug-in prints never mixes with the summary.
void startChild(Child* child, HANDLE planRead, HANDLE recordsWrite)
{
    wchar_t program[32768];
    const DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
    if (length == 0 || length >= sizeof program / sizeof program[0])
        cannotStart("the program's own name is not to be had");
    // Its own handle to this process, by which it ends itself when this one ends.
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0);
    std::wstring line = L"\"" + std::wstring(program) + L"\" " + kPluginProcessArgument;
    for (HANDLE h : {planRead, recordsWrite, child->mapping, self, child->roomMapping, child->roomFreed})
        line += L" " + std::to_wstring(uintptr_t(h));
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    start.hStdOutput = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    start.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    PROCESS_INFORMATION started = {};
    const BOOL made = CreateProcessW(program, &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                                     &start, &started);
    for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError, self})
        if (h != nullptr)
            CloseHandle(h);
    if (!made)
        cannotStart("CreateProcess failed");
    // In a job that ends it when the emulator's process ends, however that ends.
    if (child->job != nullptr)
        AssignProcessToJobObject(child->job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    child->process = started.hProcess;
}

// A job whose last handle, the emulator's, ends every process in it when
// closed: a plug-in's process never outlives the run, even one stopped from
// outside. Without one (the system refuses it), the run goes on as it is.
HANDLE jobThatEndsWithTheEmulator()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

void startPluginProcess(Child* child)
{
    child->job = jobThatEndsWithTheEmulator();
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    child->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(CallUnderWay), nullptr);
    if (child->mapping == nullptr)
        cannotStart("no shared memory");
    child->call = static_cast<CallUnderWay*>(MapViewOfFile(child->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (child->call == nullptr)
        cannotStart("no shared memory");
    // Without the room (a file-size limit on the Wine server, which keeps
    // shared memory in files, refuses its 2 MB) every passage goes through
    // the pipe, slower but the same: the run goes on, to tell of the outputs
    // that the limit will stop in turn.
    child->roomMapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(BatchRoom), nullptr);
    child->roomFreed = CreateEventW(&inherit, FALSE, FALSE, nullptr);
    if (child->roomFreed == nullptr)
        cannotStart("no event");
    if (child->roomMapping != nullptr)
        child->room = static_cast<BatchRoom*>(MapViewOfFile(child->roomMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    HANDLE planRead, recordsWrite;
    makePipe(&planRead, &child->plan, true);
    makePipe(&child->records, &recordsWrite, false);
    startChild(child, planRead, recordsWrite);
    CloseHandle(planRead);
    CloseHandle(recordsWrite);
}

// A plug-in's process that ends before it has read its plan is told of by
// its end, as any other.
void sendPlan(Child* child, const FlightPlan& plan)
{
    const std::string bytes = planBytes(plan);
    const uint32_t size = uint32_t(bytes.size());
    if (writeAll(child->plan, reinterpret_cast<const char*>(&size), sizeof size))
        writeAll(child->plan, bytes.data(), bytes.size());
    CloseHandle(child->plan);
    child->plan = nullptr;
}

// Ends the plug-in's process and every process it started: a helper that
// inherited the pipe's end, or was handed it, would hold the pipe open after
// the plug-in's process has gone, and the reading would wait for ever.
void endEveryProcess(const Child& child)
{
    if (child.job == nullptr || !TerminateJobObject(child.job, UINT(exitCode(ExitStatus::pluginFailed))))
        TerminateProcess(child.process, UINT(exitCode(ExitStatus::pluginFailed)));
}

// Ends the plug-in's process, once, with `reason` as what the run tells.
void fire(Watch* watch, const FixedText& reason)
{
    std::memcpy(watch->reason, reason.text, reason.length + 1);
    watch->fired = true;
    endEveryProcess(*watch->child);
}

DWORD WINAPI watchdog(void* context)
{
    Watch* watch = static_cast<Watch*>(context);
    const ULONGLONG callAllowed = ULONGLONG(watch->limits.callTimeout * 1000.0 + 0.5);
    const ULONGLONG flightAllowed = ULONGLONG(watch->limits.flightTimeout * 1000.0 + 0.5);
    uint32_t watched = 0;
    ULONGLONG since = GetTickCount64();
    while (WaitForSingleObject(watch->stop, kWatchEvery) == WAIT_TIMEOUT) {
        // The plug-in's process itself is watched, not only the pipe: when it
        // ends, the flight has ended, whoever else holds the pipe. What it
        // sent before is still read; its end is then told as any other.
        if (WaitForSingleObject(watch->child->process, 0) == WAIT_OBJECT_0) {
            endEveryProcess(*watch->child);
            return 0;
        }
        const uint32_t count = watch->child->call->count.load(std::memory_order_acquire);
        const ULONGLONG now = GetTickCount64();
        if ((count & 1) == 0 || count != watched) {
            watched = count;
            since = now;
        }
        const CallSeen seen = readCallUnderWay(*watch->child->call);
        FixedText reason;
        char seconds[64];
        if ((count & 1) != 0 && now - since >= callAllowed) {
            std::snprintf(seconds, sizeof seconds, " did not return within %g s", watch->limits.callTimeout);
            reason.add(seen.known ? pluginCallName(seen.call) : "a call whose record the plug-in wrote over").add(seconds);
            if (seen.known)
                addFrame(&reason, seen.frame, seen.t, false);
        } else if (watch->child->call->msInCalls.load(std::memory_order_relaxed) + ((count & 1) != 0 ? now - since : 0) >=
                   flightAllowed) {
            // The plug-in's own time, not the host's between its calls.
            std::snprintf(seconds, sizeof seconds, "the plug-in's calls took more than the flight's budget of %g s",
                          watch->limits.flightTimeout);
            reason.add(seconds).add(" (--flight-timeout); the last call begun was ");
            addCall(&reason, seen);
        } else {
            continue;
        }
        fire(watch, reason);
        return 0;
    }
    return 0;
}

// "0", "3", or "0xC00000FD, a stack overflow" for the system's codes.
std::string exitCodeText(DWORD code)
{
    static const struct {
        DWORD code;
        const char* text;
    } named[] = {
        {0xC0000005, "an access violation"},    {0xC00000FD, "a stack overflow"},
        {0xC0000409, "a fast fail"},            {0xC000001D, "an illegal instruction"},
        {0xC0000094, "an integer division by zero"}, {0xC0000374, "a corrupted heap"},
        {0xC00002B4, "a floating-point trap"},  {0xC00002B5, "a floating-point trap"},
    };
    if (code < 0x10000000)
        return std::to_string(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", (unsigned long)code);
    for (const auto& n : named)
        if (n.code == code)
            return std::string(hex) + ", " + n.text;
    return hex;
}

// Why the plug-in's process ended without its flight's end. One that closed
// the pipe and lives on is ended here.
std::string endedWithoutEnd(const Child& child)
{
    DWORD code = 0;
    if (WaitForSingleObject(child.process, 5000) != WAIT_OBJECT_0)
        TerminateProcess(child.process, UINT(exitCode(ExitStatus::pluginFailed)));
    WaitForSingleObject(child.process, INFINITE);
    GetExitCodeProcess(child.process, &code);
    const CallSeen seen = readCallUnderWay(*child.call);
    FixedText where;
    if (seen.known && seen.call == uint32_t(PluginCall::none))
        return "host-emulator: the plug-in's process ended (exit code " + exitCodeText(code) +
               ") before the plug-in was loaded";
    addCall(&where, seen);
    if (seen.underWay || !seen.known)
        return "host-emulator: the plug-in ended the process (exit code " + exitCodeText(code) + ") during " +
               where.text;
    return "host-emulator: the plug-in's process ended (exit code " + exitCodeText(code) + ") between calls, after " +
           where.text;
}

typedef std::vector<std::unique_ptr<ReceiverThread>> Apart;

// Every passage from the pipe, to the receiver here and to each one apart.
// A passage that came damaged stops the flight, as a damaged record does.
void readRecords(const Child& child, FrameReceiver* receiver, const Apart& apart)
{
    PassageReader passages(child.records, child.room, child.roomFreed);
    std::shared_ptr<const std::string> piece;
    const char* damage = nullptr;
    while (passages.next(&piece, &damage)) {
        for (const auto& thread : apart)
            thread->give(piece);
        if (!receiver->take(piece->data(), piece->size()))
            break;
    }
    if (damage != nullptr)
        receiver->refuse(damage);
    for (const auto& thread : apart)
        thread->finish();
}

}  // namespace

double defaultFlightTimeout(size_t frames)
{
    return 30.0 + 0.001 * double(frames);
}

// Creating the process takes the emulator's thread 10-15 ms under Wine:
// it is done on a thread of its own, while the scenario is read.
PluginProcess::PluginProcess() : child_(new Child)
{
    child_->starting = std::thread([child = child_] {
        try {
            startPluginProcess(child);
        } catch (...) {
            child->startFault = std::current_exception();
        }
    });
}

PluginProcess::~PluginProcess()
{
    if (child_->starting.joinable())
        child_->starting.join();
    delete child_;
}

// Throws FlightStopped when the process could not be started.
void PluginProcess::started()
{
    if (child_->starting.joinable())
        child_->starting.join();
    if (child_->startFault)
        std::rethrow_exception(child_->startFault);
}


void PluginProcess::fly(const FlightPlan& plan, const ProcessLimits& limits, double aimTolerance, FlightLog* log,
                        std::vector<std::string>* texts, const std::vector<FrameOutput*>& outputs,
                        const std::vector<FrameOutput*>& apart)
{
    started();
    Child& child = *child_;
    sendPlan(&child, plan);
    Watch watch;
    watch.child = &child;
    watch.limits = limits;
    watch.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE watching = CreateThread(nullptr, 64 * 1024, &watchdog, &watch, 0, nullptr);
    FrameReceiver receiver(plan.scenario, aimTolerance, log, texts, outputs, plan.live);
    receiver.tellFindingsOf(build_);
    Apart apartReceivers;
    for (FrameOutput* output : apart)
        apartReceivers.push_back(std::make_unique<ReceiverThread>(plan.scenario, aimTolerance,
                                                                  std::vector<FrameOutput*>{output}, plan.live));
    readRecords(child, &receiver, apartReceivers);
    bool everyOneEnded = receiver.ended();
    for (const auto& thread : apartReceivers)
        everyOneEnded = everyOneEnded && thread->ended();
    SetEvent(watch.stop);
    WaitForSingleObject(watching, INFINITE);
    CloseHandle(watching);
    CloseHandle(watch.stop);
    if (everyOneEnded) {
        if (WaitForSingleObject(child.process, 2000) != WAIT_OBJECT_0)
            TerminateProcess(child.process, 0);
        return;
    }
    if (receiver.ended())
        stop(ExitStatus::pluginFailed, "host-emulator: a reading of the flight's records apart did not come to their end");
    // A stop the host told, or records that came damaged: its process is done with.
    if (receiver.stopped()) {
        TerminateProcess(child.process, UINT(exitCode(ExitStatus::pluginFailed)));
        stop(receiver.stopStatus(), receiver.stopLine());
    }
    if (watch.fired)
        stop(ExitStatus::pluginFailed, std::string("host-emulator: ") + watch.reason);
    stop(ExitStatus::pluginFailed, endedWithoutEnd(child));
}

void PluginProcess::stop(ExitStatus status, std::string line) const
{
    const std::string own = "host-emulator: ";
    if (!build_.empty())
        line.insert(line.compare(0, own.size(), own) == 0 ? own.size() : 0, build_ + ": ");
    throw FlightStopped(status, line);
}
