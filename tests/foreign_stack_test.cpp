// Calls from a foreign host. A host built by another compiler calls the DLL
// with the stack aligned to 4 bytes, not 16. This program loads orvane.dll
// twice (the second time from a copy, so that each load has its own module
// state), plays the same host session on both, calling every export and
// callback normally on the first and through a thunk that leaves the stack at
// 4 mod 16 on the second, and requires the two to give the same results, byte
// for byte: the DLL's answers, everything it wrote into the host's records and
// every host service call it made.
//
// Usage: foreign_stack_test <path of orvane.dll>
#include "tests/dll_session.h"

#include <stdio.h>
#include <string.h>

// callWithStackAt4(entry, args, count): pushes count 32-bit arguments (the
// first one last, as cdecl wants), with the stack pointer at 4 mod 16 when the
// call instruction runs, calls entry, removes the arguments and answers EAX.
// stackAtCall(): answers the stack pointer at its call instruction, mod 16.
extern "C" uint32_t __cdecl callWithStackAt4(const void* entry, const uint32_t* args, uint32_t count);
extern "C" uint32_t __cdecl stackAtCall(void);

asm(R"(
    .text
    .globl _callWithStackAt4
_callWithStackAt4:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    movl  8(%ebp), %eax
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    leal  0(,%ecx,4), %edi
    movl  %esp, %edx
    subl  %edi, %edx
    andl  $-16, %edx
    subl  $12, %edx
    addl  %edi, %edx
    movl  %edx, %esp
1:  testl %ecx, %ecx
    jz    2f
    pushl -4(%esi,%ecx,4)
    decl  %ecx
    jmp   1b
2:  call  *%eax
    leal  -8(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebp
    ret

    .globl _stackAtCall
_stackAtCall:
    leal  4(%esp), %eax
    andl  $15, %eax
    ret
)");

static uint32_t callFromForeignStack(const char* name, const void* entry, const uint32_t* args, uint32_t count)
{
    (void)name;
    return callWithStackAt4(entry, args, count);
}

static Session sessions[2];
static int failures;

static void check(bool condition, const char* what)
{
    if (!condition) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        printf("usage: foreign_stack_test <orvane.dll>\n");
        return 2;
    }

    // The thunk must really leave the stack where a foreign host does.
    const uint32_t normalStack = stackAtCall();
    const uint32_t thunkStack = callWithStackAt4(reinterpret_cast<const void*>(stackAtCall), nullptr, 0);
    const uint32_t one[] = {7};
    const uint32_t thunkStackOneArg = callWithStackAt4(reinterpret_cast<const void*>(stackAtCall), one, 1);
    printf("stack at the call, mod 16: %u normally, %u and %u through the thunk\n", unsigned(normalStack),
           unsigned(thunkStack), unsigned(thunkStackOneArg));
    check(normalStack == 0, "this program's own calls are not 16-byte aligned");
    check(thunkStack == 4 && thunkStackOneArg == 4, "the thunk does not leave the stack at 4 mod 16");

    // A second file, so that the second load is a second module with its own state.
    char path[MAX_PATH];
    char twin[MAX_PATH + 16];
    windowsPath(argv[1], path, sizeof path);
    snprintf(twin, sizeof twin, "%s", path);
    char* slash = strrchr(twin, '\\');
    strcpy(slash != nullptr ? slash + 1 : twin, "orvane_foreign_stack.dll");
    check(CopyFileA(path, twin, FALSE) != 0, "cannot copy the DLL");

    HMODULE normalModule = loadDll(path);
    HMODULE foreignModule = loadDll(twin);
    if (normalModule == nullptr || foreignModule == nullptr)
        return 1;
    check(normalModule != foreignModule, "both loads gave the same module");

    playSession(normalModule, callDirectly, &sessions[0]);
    playSession(foreignModule, callFromForeignStack, &sessions[1]);

    failures += checkLandmarks(&sessions[0]);
    failures += compareSessions(&sessions[0], &sessions[1], "from a 4-byte stack");
    printf("%d calls and %d host calls compared: %s\n", sessions[0].outcomeCount, sessions[0].callCount,
           failures == 0 ? "the same from a 4-byte stack" : "DIFFERENT");

    FreeLibrary(foreignModule);
    FreeLibrary(normalModule);
    DeleteFileA(twin);
    // The verdict that CTest reads: Wine's exit status alone is not trusted.
    if (failures != 0)
        return 1;
    printf("foreign_stack_test: passed\n");
    return 0;
}
