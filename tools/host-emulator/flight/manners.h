// The host's machine state across every call into the plug-in. A cdecl
// callee must leave ebx, esi, edi and ebp as it found them, esp where the
// caller had it, the direction flag clear, the x87 register stack empty
// (every call answers in eax or not at all), and the x87 control word,
// MXCSR's control bits and the C runtime's locale as the host set them. A
// plug-in that does not leaves its host to go wrong later, far from the
// cause: here the call is made through a thunk that plants values in the
// four registers, restores its own frame whatever the callee did, and after
// the call compares, and puts the host's own state back.
#pragma once

#include <cstdint>
#include <string>

// What a call changed, one bit a thing, and the locale it left.
enum MannersBreach : uint32_t {
    kChangedEbx = 1 << 0,
    kChangedEsi = 1 << 1,
    kChangedEdi = 1 << 2,
    kChangedEbp = 1 << 3,
    kChangedEsp = 1 << 4,
    kLeftDirectionFlag = 1 << 5,
    kChangedControlWord = 1 << 6,
    kChangedMxcsr = 1 << 7,
    kLeftX87Stack = 1 << 8,
    kChangedLocale = 1 << 9,
    kMannersBreachCount = 10,
};

// "changed esi", "left the direction flag set", ... for a single bit.
const char* mannersBreachText(uint32_t breach);

// Takes the machine state of the calling thread as the host's own, the one
// every call must leave; once, before the plug-in is loaded.
void takeHostMachineState();

// Calls `entry` with `count` 32-bit arguments (the first one pushed last),
// as cdecl, or as stdcall when the callee takes `calleePops` bytes of them
// off the stack itself. Answers eax; `*breaches` gets what the call changed,
// and the host's state is whole again on return. Every x87 register's tag
// is read only when `everyRegister` (else the stack's top alone, which
// misses only eight values left at once), since that read costs as much as
// the rest of the check.
uint32_t callKeepingManners(const void* entry, const uint32_t* args, uint32_t count, uint32_t calleePops,
                            bool everyRegister, uint32_t* breaches);

// After a call the host did not make through the thunk (the system's
// loader calling DllMain): the state that is not registers, checked and put back.
uint32_t checkMachineState(bool everyRegister);

// The host's x87 control word and MXCSR's control bits back in place, its
// exception flags cleared, without a word: for a fault handler, whose own
// arithmetic must not trap where the plug-in unmasked an exception.
void putBackHostFloatingPoint();

// The locale the last call left, for the message ("German_Germany.1252").
const std::string& localeLeft();
