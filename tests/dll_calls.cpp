/*
 * Plants sentinels in the registers before a call, compares them with what came back, and gives
 * tests stubs that break one rule on purpose. plantRegisters must run before the call and
 * registersBroken after it; reportRegistersBroken reads the same shared thunk arrays, so it has to
 * run before the next plant or call overwrites them.
 */
#include "tests/dll_calls.h"

#include <locale.h>
#include <stdio.h>
#include <string.h>

extern "C" {
uint32_t seenByCallee[5];
const void* faultTarget;
uint32_t faultReturn;  // the faulty stubs' own return address
uint16_t damagedControlWord;
uint32_t damagedMxcsr;
void __cdecl damageLocale(void);
}

// Popping the return address into faultReturn lets the callee find its arguments where a direct
// call would put them. That one global holds a single call, so stubs cannot nest. The xor flips
// bit 20, turning ebx's 0x5E000005 into esi's 0x5E100005, so a check must compare each register
// with its own sentinel. The extra addl leaves esp 4 too high after ret, and eax is saved around
// damageLocale to keep the callee's result.
asm(R"(
    .text
    .globl _recordPlanted
_recordPlanted:
    movl  %ebx, _seenByCallee
    movl  %esi, _seenByCallee+4
    movl  %edi, _seenByCallee+8
    movl  %ebp, _seenByCallee+12
    leal  4(%esp), %eax
    movl  %eax, _seenByCallee+16
    ret

    .globl _forwardOnly, _forwardThenClobberEbx, _forwardThenClobberEsi, _forwardThenClobberEdi
    .globl _forwardThenClobberEbp, _forwardThenPopArgument, _forwardThenChangeControlWord
    .globl _forwardThenChangeMxcsr, _forwardThenChangeLocale, _forwardThenLeaveX87Register
_forwardOnly:
    popl  _faultReturn
    call  *_faultTarget
    jmp   3f
_forwardThenClobberEbx:
    popl  _faultReturn
    call  *_faultTarget
    xorl  $0x00100000, %ebx
    jmp   3f
_forwardThenClobberEsi:
    popl  _faultReturn
    call  *_faultTarget
    xorl  $0x00100000, %esi
    jmp   3f
_forwardThenClobberEdi:
    popl  _faultReturn
    call  *_faultTarget
    xorl  $0x00100000, %edi
    jmp   3f
_forwardThenClobberEbp:
    popl  _faultReturn
    call  *_faultTarget
    xorl  $0x00100000, %ebp
    jmp   3f
_forwardThenPopArgument:
    popl  _faultReturn
    call  *_faultTarget
    addl  $4, %esp
    jmp   3f
_forwardThenChangeControlWord:
    popl  _faultReturn
    call  *_faultTarget
    fldcw _damagedControlWord
    jmp   3f
_forwardThenChangeMxcsr:
    popl  _faultReturn
    call  *_faultTarget
    ldmxcsr _damagedMxcsr
    jmp   3f
_forwardThenChangeLocale:
    popl  _faultReturn
    call  *_faultTarget
    pushl %eax
    call  _damageLocale
    popl  %eax
    jmp   3f
_forwardThenLeaveX87Register:
    popl  _faultReturn
    call  *_faultTarget
    fld1
3:  pushl _faultReturn
    ret
)");

// Another locale than the one in use: "C" and a French one take turns.
extern "C" void damageLocale(void)
{
    // A null locale only asks for the current name and changes nothing.
    const char* now = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, now != nullptr && strcmp(now, "C") == 0 ? "French_France.1252" : "C");
}

void plantRegisters(uint32_t seed)
{
    // Register r shows in bits 20 and 21, so the four values differ under one seed and swapped
    // registers are caught.
    for (uint32_t r = 0; r < 4; ++r)
        thunkPlanted[r] = 0x5E000000u + (r << 20) + seed;
}

unsigned registersBroken()
{
    unsigned broken = 0;
    for (int r = 0; r < 4; ++r)
        if (thunkReturned[r] != thunkPlanted[r])
            broken |= 1u << r;
    // esp is not planted; a callee that leaves its arguments alone brings back the value it had at
    // the call.
    if (thunkReturned[4] != thunkEspAtCall)
        broken |= 1u << 4;
    return broken;
}

void reportRegistersBroken(const char* name, unsigned broken)
{
    static const char* const kRegisterNames[] = {"ebx", "esi", "edi", "ebp", "esp"};
    for (int r = 0; r < 5; ++r)
        if (broken & (1u << r))
            printf("%s changed %s: 0x%08X, then 0x%08X\n", name, kRegisterNames[r],
                   unsigned(r < 4 ? thunkPlanted[r] : thunkEspAtCall), unsigned(thunkReturned[r]));
}

void windowsPath(const char* given, char* path, size_t size)
{
    // Wine maps Z: to the Unix root, so "/a/b.dll" becomes "Z:\a\b.dll"; a relative path gets no
    // drive.
    snprintf(path, size, "%s%s", given[0] == '/' ? "Z:" : "", given);
    for (char* p = path; *p != '\0'; ++p)
        if (*p == '/')
            *p = '\\';
}

HMODULE loadDll(const char* path)
{
    HMODULE loaded = LoadLibraryA(path);
    if (loaded == nullptr)
        printf("cannot load %s (error %lu)\n", path, GetLastError());
    // Null after a failure, so the caller must test it.
    return loaded;
}
