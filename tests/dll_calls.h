// Calling the built orvane.dll from a Windows test program: loading it, and
// calling its exports and callbacks through a thunk that checks what a
// caller-cleans callee must keep.
//
// callWithSentinels(entry, args, count) pushes count 32-bit arguments (the
// first one last), loads plantedRegisters into ebx, esi, edi and ebp, calls
// entry, stores the registers into returnedRegisters, restores its own frame
// whatever the callee did to ebp and esp, and answers EAX. Below its saved
// registers it leaves 16 spare bytes, so that a callee that takes too much
// off the stack is caught by the check rather than wrecking the thunk.
//
// The forward* stubs stand between the thunk and a callee (faultTarget), each
// breaking one thing after the call, so that a test can show its checks fail.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <windows.h>

extern "C" {
// ebx, esi, edi, ebp as planted before each call, and as found right after it
// returned, then esp.
extern uint32_t plantedRegisters[4];
extern uint32_t returnedRegisters[5];
// esp at the call instruction: cdecl leaves it there on return.
extern uint32_t espAtCall;
// What recordPlanted saw: ebx, esi, edi, ebp, and esp at its call.
extern uint32_t seenByCallee[5];
// The faulty stubs forward to faultTarget.
extern const void* faultTarget;
extern uint16_t damagedControlWord;
extern uint32_t damagedMxcsr;

uint32_t __cdecl callWithSentinels(const void* entry, const uint32_t* args, uint32_t count);
// Stores what it finds in the registers into seenByCallee.
void __cdecl recordPlanted(void);
// Forward to faultTarget, then break one thing each.
void __cdecl forwardOnly(void);
void __cdecl forwardThenClobberEbx(void);
void __cdecl forwardThenClobberEsi(void);
void __cdecl forwardThenClobberEdi(void);
void __cdecl forwardThenClobberEbp(void);
void __cdecl forwardThenPopArgument(void);
void __cdecl forwardThenChangeControlWord(void);
void __cdecl forwardThenChangeMxcsr(void);
void __cdecl forwardThenChangeLocale(void);
void __cdecl forwardThenLeaveX87Register(void);
}

// New sentinels for the next call, from `seed`, so that a register restored
// from a stale place does not pass by luck.
void plantRegisters(uint32_t seed);

// The registers the last call through callWithSentinels did not keep: bit r
// for ebx, esi, edi, ebp (r from 0 to 3), bit 4 for esp.
unsigned registersBroken();

// Prints a line for each register of `broken` (as registersBroken gives
// them): what the call was handed, and what it left.
void reportRegistersBroken(const char* name, unsigned broken);

// The path given on the command line (a Unix one from the build) as a Windows
// path for the loader.
void windowsPath(const char* given, char* path, size_t size);

// LoadLibraryA, with a message when it fails.
HMODULE loadDll(const char* path);
