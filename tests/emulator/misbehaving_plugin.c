/* A plug-in that keeps the host's rules except in one way, chosen by name
 * from the table below by the environment variable ORVANE_MISBEHAVE (none
 * for a sound flight). Each mode misbehaves in one call: in DllMain on load
 * or unload, in DLLInitPrivate, DLLInit, CreateObject, GetCameraName or
 * DLLKill once, or in UpdateCamera from frame 30 on; its test
 * (misbehaviour_test.py) holds what the host must say of it. Built twice:
 * once more without DLLKill. */
#define FIXTURE_NAME "Misbehaving Camera DLL"
#define FIXTURE_VIEW "Misbehaving View"
#define FIXTURE_HOOKS
#include "fixture_plugin.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include <tlhelp32.h>

/* Frames 0 to 29 are sound, so a fault in UpdateCamera comes in the middle of a running flight. */
#define FIRST_BAD_FRAME 30u

/* The first two act from DllMain, IN_UPDATE acts on each frame from FIRST_BAD_FRAME on, and
   ELSEWHERE leaves the choice of call to the mode's call field. */
enum Where { ON_LOAD, ON_UNLOAD, IN_UPDATE, ELSEWHERE };

typedef struct {
    const char* name;
    int where;       /* an enum Where, or an enum FixtureCall for ELSEWHERE */
    int call;        /* the FixtureCall, with ELSEWHERE */
    /* What the two pointers are depends on the call: the object and the secondary output in
       UpdateCamera, the object and null when it is destroyed, and null twice in DllMain. An action
       that uses them therefore fits certain calls and no others. */
    void (*act)(void* first, void* second);
} Mode;

/* Set once, when the library is loaded. It stays null if the variable names no mode, so each use
   tests it first. */
static const Mode* mode;
/* Volatile, so that the endless loop in spin has an effect the compiler must keep. */
static volatile int depth;

static void endProcess(void* a, void* b) { (void)a, (void)b; ExitProcess(0); }
static void terminate0(void* a, void* b) { (void)a, (void)b; TerminateProcess(GetCurrentProcess(), 0); }
static void terminate4(void* a, void* b) { (void)a, (void)b; TerminateProcess(GetCurrentProcess(), 4); }
static void callExit(void* a, void* b) { (void)a, (void)b; exit(0); }
static void callAbort(void* a, void* b) { (void)a, (void)b; abort(); }
static void throwCpp(void* a, void* b) { (void)a, (void)b; RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, 0); }
static void readNull(void* a, void* b) { (void)a, (void)b; if (*(volatile int*)0 == 1) depth = 1; }
static void writeNull(void* a, void* b) { (void)a, (void)b; *(volatile int*)0 = 1; }
/* Two ways not to return: a loop that never ends, which holds a core until
 * the host gives up on the call, and a wait for what never comes (a lock
 * another thread holds for ever, the loader's in DllMain). The host must
 * catch both alike; the waits cost the tests no CPU while the host waits. */
static void spin(void* a, void* b) { (void)a, (void)b; for (;;) ++depth; }
static void waitForever(void* a, void* b) { (void)a, (void)b; Sleep(INFINITE); }
static void slow(void* a, void* b) { (void)a, (void)b; Sleep(400); }
static void recurse(void* a, void* b) { volatile char room[256]; room[0] = 1; recurse(a, b); (void)room[0]; }
static void germanLocale(void* a, void* b) { (void)a, (void)b; setlocale(LC_ALL, "German"); }
/* Both leave exceptions unmasked and round toward zero, so that a host that
 * kept either would compute its numbers differently from then on. */
static void x87Control(void* a, void* b) { unsigned short w = 0x0E72; (void)a, (void)b; __asm__ volatile("fldcw %0" : : "m"(w)); }
static void mxcsrUnmasked(void* a, void* b) { unsigned m = (0x1F80 & ~0x0200u) | 0x6000u; (void)a, (void)b; __asm__ volatile("ldmxcsr %0" : : "m"(m)); }
/* Every MXCSR exception unmasked, then a division by zero: the trap is taken in the call. */
static void sseTrap(void* a, void* b)
{
    static const double one = 1.0, zero = 0.0;
    unsigned m = 0;
    (void)a, (void)b;
    __asm__ volatile("ldmxcsr %0\n\tmovsd %1, %%xmm0\n\tdivsd %2, %%xmm0" : : "m"(m), "m"(one), "m"(zero) : "xmm0");
}
/* One control at a time, the host's exception masks kept: a check that
 * compared the masks alone would pass each of these. */
static void orMxcsr(unsigned bits) { unsigned m; __asm__ volatile("stmxcsr %0" : "=m"(m)); m |= bits; __asm__ volatile("ldmxcsr %0" : : "m"(m)); }
static void mxcsrRounding(void* a, void* b) { (void)a, (void)b; orMxcsr(0x6000u); }
static void mxcsrFlushToZero(void* a, void* b) { (void)a, (void)b; orMxcsr(0x8000u); }
static void mxcsrDenormalsAreZero(void* a, void* b) { (void)a, (void)b; orMxcsr(0x0040u); }
/* Rounding toward zero; single precision. */
static void controlWordAs(unsigned short keep, unsigned short set)
{
    unsigned short w;
    __asm__ volatile("fnstcw %0" : "=m"(w));
    w = (unsigned short)((w & keep) | set);
    __asm__ volatile("fldcw %0" : : "m"(w));
}
static void x87Rounding(void* a, void* b) { (void)a, (void)b; controlWordAs(0xFFFF, 0x0C00); }
static void x87Precision(void* a, void* b) { (void)a, (void)b; controlWordAs((unsigned short)~0x0300u, 0); }
static void x87Left(void* a, void* b) { (void)a, (void)b; __asm__ volatile("fld1"); }
static void directionSet(void* a, void* b) { (void)a, (void)b; __asm__ volatile("std"); }

/* A register cannot be left changed from C, whose code saves and restores
 * what it uses: these take UpdateCamera's place, call it, and change one
 * register on the way back, from the first frame on. */
void* realUpdate;
/* The return address is kept here rather than on the stack, so a second call before the first has
   returned would overwrite it. */
void* wrapperReturn;
/* Each wrapper takes its return address off the stack before calling, so that the real function
   finds the arguments where it expects them. It then flips one bit of the register, puts the
   address back and returns. The leading underscores are those that C names carry on 32-bit
   Windows. */
__asm__(".text\n"
        "_updateThenChangeEbx:\n\tpopl _wrapperReturn\n\tcall *_realUpdate\n\txorl $0x100000, %ebx\n"
        "\tpushl _wrapperReturn\n\tret\n"
        "_updateThenChangeEsi:\n\tpopl _wrapperReturn\n\tcall *_realUpdate\n\txorl $0x100000, %esi\n"
        "\tpushl _wrapperReturn\n\tret\n"
        "_updateThenChangeEdi:\n\tpopl _wrapperReturn\n\tcall *_realUpdate\n\txorl $0x100000, %edi\n"
        "\tpushl _wrapperReturn\n\tret\n"
        "_updateThenChangeEbp:\n\tpopl _wrapperReturn\n\tcall *_realUpdate\n\txorl $0x100000, %ebp\n"
        "\tpushl _wrapperReturn\n\tret\n");
void updateThenChangeEbx(void);
void updateThenChangeEsi(void);
void updateThenChangeEdi(void);
void updateThenChangeEbp(void);
/* Entry 24 of the callbacks is UpdateCamera. realUpdate must be set before the wrapper is first
   called, and the swap lasts as long as nothing writes that entry again. */
static void changeEbx(void* callbacks, void* b) { (void)b; realUpdate = (void*)updateCamera; ((Entry*)callbacks)[24] = updateThenChangeEbx; }
static void changeEsi(void* callbacks, void* b) { (void)b; realUpdate = (void*)updateCamera; ((Entry*)callbacks)[24] = updateThenChangeEsi; }
static void changeEdi(void* callbacks, void* b) { (void)b; realUpdate = (void*)updateCamera; ((Entry*)callbacks)[24] = updateThenChangeEdi; }
static void changeEbp(void* callbacks, void* b) { (void)b; realUpdate = (void*)updateCamera; ((Entry*)callbacks)[24] = updateThenChangeEbp; }

/* UpdateCamera and the records it is handed: object, position, secondary. */
static void pastHostObject(void* object, void* b) { (void)b; memset(object, 'B', 4096); }
static void farPastHostObject(void* object, void* b) { (void)b; memset(object, 'B', 40000); }
/* One byte on each untouchable page: just before the zone in front of the
 * record (one page, from the record's page-aligned start), and just past the
 * zone behind it (16,384 bytes at least, to its page's end). */
static void justBeforeHostZone(void* object, void* b) { (void)b; ((volatile uint8_t*)object)[-4096 - 1] = 'B'; }
static void justPastHostZone(void* object, void* b)
{
    (void)b;
    *(volatile uint8_t*)((((uintptr_t)object + sizeof(HostObject) + 16384u) + 4095u) & ~(uintptr_t)4095u) = 'B';
}
static void beforeHostObject(void* object, void* b) { (void)b; ((volatile uint8_t*)object)[-8] = 'B'; }
static void pastSecondary(void* a, void* secondary) { (void)a; memset(secondary, 'B', 64 + 200); }
static void secondaryValues(void* a, void* secondary) { (void)a; ((double*)secondary)[0] = 1.0; }
static void unknownObject(void* a, void* b)
{
    uint8_t nobody[12];
    Position where;
    (void)a, (void)b;
    memset(nobody, 'X', sizeof nobody);
    ((GetObjectPositionFn)services[118])(nobody, &where);
}
static void pastPluginInfo(void* callbacks, void* info) { (void)callbacks; memset(info, 'B', 644 + 3812); }
static void pastCallbacks(void* callbacks, void* info) { (void)info; memset(callbacks, 0, 204 + 100); }
static void pastName(void* buffer, void* b) { (void)b; memset(buffer, 'B', 4096); }
static void intoServices(void* table, void* b) { (void)b; ((Entry*)table)[300] = 0; }

static void registerForever(void* a, void* b)
{
    int i;
    (void)a, (void)b;
    /* The tag grows by one each time, so these are 100,000 different types and not one type
       registered again. */
    for (i = 0; i < 100000; ++i)
        ((RegisterObjectTypeFn)services[5])(0x1234, 0x74797065u + (uint32_t)i, ORVN);
}

static void objectsForever(void* a, void* b)
{
    int i;
    (void)a, (void)b;
    /* The objects returned are dropped, so the plug-in keeps no way to give them back. */
    for (i = 0; i < 100000; ++i)
        ((NewDllObjectFn)services[0])(referenceNumber);
}

/* Every block the host will give, one byte each, and one larger than all it
 * gives at once; then all given back. */
static void blocksForever(void* a, void* b)
{
    /* Static because it takes 4.4 million bytes with 4-byte pointers, more than a usual thread
       stack holds. */
    static void* blocks[1100000];
    int held = 0, i;
    (void)a, (void)b;
    /* The bound is tested first, so no call is made without a place for its result. The null that
       ends the loop is stored but not counted in held. */
    while (held < (int)(sizeof blocks / sizeof blocks[0]) && (blocks[held] = ((AllocateFn)services[249])(1)) != 0)
        ++held;
    /* This asks for 269,484,032 bytes in one block. If the host gives them, the function leaves
       with all blocks still held; if it refuses, they are given back below. */
    if (((AllocateFn)services[249])(257u << 20) != 0)
        return;
    for (i = 0; i < held; ++i)
        ((ReleaseFn)services[250])(blocks[i]);
}

static HANDLE called;
static DWORD WINAPI showFromThread(void* unused)
{
    (void)unused;
    ((ShowTextFn)services[229])("from a thread of its own", 3);
    /* Signalled after the service has returned, so the waiting UpdateCamera does not go on before
       the call is over. */
    SetEvent(called);
    return 0;
}

static void threadCalls(void* a, void* b)
{
    /* The thread is started on the first bad frame; later frames return at once. */
    static int started;
    (void)a, (void)b;
    if (started++)
        return;
    /* The event must exist before the thread starts, since the thread signals it. */
    called = CreateEventA(0, TRUE, FALSE, 0);
    /* Closing the handle does not stop the thread; it merely gives up this reference to it. */
    CloseHandle(CreateThread(0, 0, showFromThread, 0, 0, 0));
    WaitForSingleObject(called, INFINITE);
}

/* A thread of the plug-in's own that writes past the HostObject it is
 * handed, while UpdateCamera waits for it. */
static DWORD WINAPI writeFromThread(void* object)
{
    memset(object, 'B', 4096);
    return 0;
}

static void threadWrites(void* object, void* b)
{
    HANDLE thread = CreateThread(0, 0, writeFromThread, object, 0, 0);
    (void)b;
    /* Waiting for the thread means that the write is finished before UpdateCamera returns, so a
       check made after the call can find it. */
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

/* A helper process (an updater, a logger) that outlives the plug-in's
 * process and holds what it was handed: rundll32 running helperWaits of this
 * very DLL. Handed every handle of the plug-in's process, by inheritance
 * (with the flag set back on each) or by duplication into it. */
__declspec(dllexport) void CALLBACK helperWaits(HWND window, HINSTANCE instance, char* line, int show)
{
    (void)window, (void)instance, (void)line, (void)show;
    Sleep(INFINITE);
}

static HANDLE startHelper(BOOL inherit)
{
    char dll[MAX_PATH], line[2 * MAX_PATH];
    STARTUPINFOA start;
    PROCESS_INFORMATION started;
    uintptr_t h;
    GetModuleFileNameA(GetModuleHandleA("misbehaving_plugin.dll"), dll, sizeof dll);
    snprintf(line, sizeof line, "rundll32.exe \"%s\",helperWaits", dll);
    if (inherit)
        for (h = 4; h < 0x4000; h += 4)
            SetHandleInformation((HANDLE)h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    if (!CreateProcessA(0, line, 0, 0, inherit, 0, 0, 0, &start, &started))
        return 0;
    CloseHandle(started.hThread);
    return started.hProcess;
}

static void helperInheritsThenExit(void* a, void* b) { (void)a, (void)b; startHelper(TRUE); ExitProcess(0); }
static void helperInheritsThenHang(void* a, void* b) { (void)a, (void)b; startHelper(TRUE); Sleep(INFINITE); }
static void helperHandedThenExit(void* a, void* b)
{
    HANDLE helper = startHelper(FALSE), copy;
    uintptr_t h;
    (void)a, (void)b;
    for (h = 4; helper != 0 && h < 0x4000; h += 4)
        DuplicateHandle(GetCurrentProcess(), (HANDLE)h, helper, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    ExitProcess(0);
}

/* The host's own process, the one that started this one, ended with 0: what
 * no process can stop, and its runner must not count as a pass. */
static void endTheHost(void* a, void* b)
{
    PROCESSENTRY32 entry;
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), host;
    (void)a, (void)b;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(all, &entry); more; more = Process32Next(all, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId() &&
            (host = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ParentProcessID)) != 0)
            TerminateProcess(host, 0);
    Sleep(INFINITE);
}

/* Records that claim what the flight did not do, written into the pipe of
 * the host's records as the host's own process would (a passage in the pipe
 * itself, then the record): the flight's end after no frame at all, and a
 * stop whose status says that the flight passed. The pipe is the second
 * handle after the private argument on the process's command line. */
static void forge(uint32_t kind, const void* body, uint32_t size)
{
    const char* at = strstr(GetCommandLineA(), "--plugin-process");
    unsigned long plan = 0, records = 0;
    uint32_t head[4] = {0xFFFFFFFFu, 8 + size, kind, size};
    char bytes[256];
    DWORD written;
    if (at == 0 || sscanf(at, "--plugin-process %lu %lu", &plan, &records) != 2 || size > sizeof bytes - 16)
        return;
    memcpy(bytes, head, 16);
    memcpy(bytes + 16, body, size);
    WriteFile((HANDLE)(uintptr_t)records, bytes, 16 + size, &written, 0);
}

/* The end's fields as the host writes them: the frames flown, the blocks
 * (allocated, released, outstanding, released but never handed out), the
 * texts cut, dropped and not kept, and the peak memory, both 64-bit. */
static void forgeEndWithoutFrames(void* a, void* b)
{
    uint32_t end[12] = {0};
    (void)a, (void)b;
    end[1] = end[2] = 1;
    forge(7, end, sizeof end);
    Sleep(INFINITE);
}

static void forgeStopThatPassed(void* a, void* b)
{
    static const char line[] = "host-emulator: every check as it should be";
    uint32_t stop[2 + sizeof line / 4 + 1] = {0, sizeof line - 1};
    (void)a, (void)b;
    memcpy(stop + 2, line, sizeof line - 1);
    forge(8, stop, 8 + sizeof line - 1);
    Sleep(INFINITE);
}

/* Every thread of the host's own process suspended, its watchdog's too, and
 * then a loop that never ends: the run hangs until it is stopped from
 * outside, which a thread that Wine makes for the stop still can. */
static void suspendTheHost(void* a, void* b)
{
    PROCESSENTRY32 process;
    THREADENTRY32 thread;
    DWORD host = 0;
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0), each;
    (void)a, (void)b;
    process.dwSize = sizeof process;
    for (BOOL more = Process32First(all, &process); more; more = Process32Next(all, &process))
        if (process.th32ProcessID == GetCurrentProcessId())
            host = process.th32ParentProcessID;
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(all, &thread); more; more = Thread32Next(all, &thread))
        if (thread.th32OwnerProcessID == host && (each = OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread.th32ThreadID)))
            SuspendThread(each);
    for (;;)
        ++depth;
}

/* With stdcall the function itself takes its five arguments, 20 bytes, off the stack. A caller
   that takes it for cdecl removes them again and finds its stack pointer 20 bytes off. */
static void __stdcall updateCameraStdcall(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                          double* secondaryOut)
{
    updateCamera(object, frame, third, positionOut, secondaryOut);
}
/* The cast hides the different calling convention from the compiler, which would otherwise object. */
static void takeArguments(void* callbacks, void* b) { (void)b; ((Entry*)callbacks)[24] = (Entry)updateCameraStdcall; }

static const Mode modes[] = {
    {"none", ELSEWHERE, -1, 0},
    {"exit-process", IN_UPDATE, 0, endProcess},
    {"terminate-0", IN_UPDATE, 0, terminate0},
    {"terminate-4", IN_UPDATE, 0, terminate4},
    {"exit", IN_UPDATE, 0, callExit},
    {"abort", IN_UPDATE, 0, callAbort},
    {"throw", IN_UPDATE, 0, throwCpp},
    {"fault", IN_UPDATE, 0, readNull},
    {"hang", IN_UPDATE, 0, spin},
    {"wait", IN_UPDATE, 0, waitForever},
    {"slow", IN_UPDATE, 0, slow},
    {"stack-overflow", IN_UPDATE, 0, recurse},
    {"helper-inherits-then-exit", IN_UPDATE, 0, helperInheritsThenExit},
    {"helper-inherits-then-hang", IN_UPDATE, 0, helperInheritsThenHang},
    {"helper-handed-then-exit", IN_UPDATE, 0, helperHandedThenExit},
    {"end-the-host", IN_UPDATE, 0, endTheHost},
    {"suspend-the-host", IN_UPDATE, 0, suspendTheHost},
    {"forge-end-without-frames", IN_UPDATE, 0, forgeEndWithoutFrames},
    {"forge-stop-that-passed", IN_UPDATE, 0, forgeStopThatPassed},
    {"exit-in-destroy", ELSEWHERE, -2, endProcess},
    {"exit-in-kill", ELSEWHERE, IN_KILL, endProcess},
    {"exit-on-load", ON_LOAD, 0, endProcess},
    {"fault-on-load", ON_LOAD, 0, writeNull},
    {"hang-on-load", ON_LOAD, 0, waitForever},
    {"fault-on-unload", ON_UNLOAD, 0, writeNull},
    {"hang-on-unload", ON_UNLOAD, 0, waitForever},
    {"locale", IN_UPDATE, 0, germanLocale},
    {"locale-on-load", ON_LOAD, 0, germanLocale},
    {"x87-control", IN_UPDATE, 0, x87Control},
    {"mxcsr", IN_UPDATE, 0, mxcsrUnmasked},
    {"fp-trap", IN_UPDATE, 0, sseTrap},
    {"mxcsr-rounding", IN_UPDATE, 0, mxcsrRounding},
    {"mxcsr-flush-to-zero", IN_UPDATE, 0, mxcsrFlushToZero},
    {"mxcsr-denormals-are-zero", IN_UPDATE, 0, mxcsrDenormalsAreZero},
    {"x87-rounding", IN_UPDATE, 0, x87Rounding},
    {"x87-precision", IN_UPDATE, 0, x87Precision},
    {"x87-stack", IN_UPDATE, 0, x87Left},
    {"direction-flag", IN_UPDATE, 0, directionSet},
    {"ebx", ELSEWHERE, IN_INIT, changeEbx},
    {"esi", ELSEWHERE, IN_INIT, changeEsi},
    {"edi", ELSEWHERE, IN_INIT, changeEdi},
    {"ebp", ELSEWHERE, IN_INIT, changeEbp},
    {"esp", ELSEWHERE, IN_INIT, takeArguments},
    {"thread", IN_UPDATE, 0, threadCalls},
    {"thread-past-host-object", IN_UPDATE, 0, threadWrites},
    {"past-host-object", IN_UPDATE, 0, pastHostObject},
    {"far-past-host-object", IN_UPDATE, 0, farPastHostObject},
    {"before-host-object", IN_UPDATE, 0, beforeHostObject},
    {"just-before-host-zone", IN_UPDATE, 0, justBeforeHostZone},
    {"just-past-host-zone", IN_UPDATE, 0, justPastHostZone},
    {"past-secondary", IN_UPDATE, 0, pastSecondary},
    {"secondary-values", IN_UPDATE, 0, secondaryValues},
    {"unknown-object", IN_UPDATE, 0, unknownObject},
    {"past-plugin-info", ELSEWHERE, IN_INIT, pastPluginInfo},
    {"past-callbacks", ELSEWHERE, IN_INIT, pastCallbacks},
    {"past-name", ELSEWHERE, IN_NAME, pastName},
    {"into-services", ELSEWHERE, IN_INIT_PRIVATE, intoServices},
    {"register-forever", ELSEWHERE, IN_INIT, registerForever},
    {"objects-forever", ELSEWHERE, IN_CREATE, objectsForever},
    {"blocks-forever", ELSEWHERE, IN_CREATE, blocksForever},
};

/* For the calls that are neither DllMain, UpdateCamera nor the destroying of an object. The two
   pointers go to the action unchanged. */
static void misbehaveIn(enum FixtureCall call, void* first, void* second)
{
    if (mode != 0 && mode->where == ELSEWHERE && mode->call == (int)call)
        mode->act(first, second);
}

static void __cdecl destroyObject(HostObject* object)
{
    ((ReleaseFn)services[250])(object->instance);
    /* The block has been given back by now, so a mode that ends the process here does not leave it
       held. */
    if (mode != 0 && mode->where == ELSEWHERE && mode->call == -2)
        mode->act(object, 0);
}

static void __cdecl updateCamera(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                 double* secondaryOut)
{
    (void)third;
    *positionOut = askAircraftAndSite();
    /* The camera is placed before any misbehaviour, so a mode that returns still leaves a sound
       position unless its own action spoils it. */
    positionOut->alt += 25.0;
    /* The null test must come before mode->where is read. */
    if (frame < FIRST_BAD_FRAME || mode == 0 || mode->where != IN_UPDATE)
        return;
    mode->act(object, secondaryOut);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved)
{
    char name[64] = "";
    size_t i;
    (void)instance, (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        /* This must run before the test below, because a mode that acts on load is found and
           carried out in the same call. */
        GetEnvironmentVariableA("ORVANE_MISBEHAVE", name, sizeof name);
        for (i = 0; i < sizeof modes / sizeof modes[0]; ++i)
            if (strcmp(modes[i].name, name) == 0)
                mode = &modes[i];
    }
    /* On unload the mode found at load is used. An action that never returns here keeps the
       system's loader lock, which other threads need to load or unload a library. */
    if (mode != 0 && ((reason == DLL_PROCESS_ATTACH && mode->where == ON_LOAD) ||
                      (reason == DLL_PROCESS_DETACH && mode->where == ON_UNLOAD)))
        mode->act(0, 0);
    return TRUE;
}
