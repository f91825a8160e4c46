// Calling the built orvane.dll from a Windows test program: loading it, and
// calling its exports and callbacks through the host emulator's one thunk
// (callThroughThunk, tools/host-emulator/flight/call_thunk.h), which plants
// thunkPlanted in ebx, esi, edi and ebp and stores what came back in
// thunkReturned. The checks of what a caller-cleans callee must keep are
// these tests' own, so that they do not take the emulator's word.
//
// The forward* stubs stand between the thunk and a callee (faultTarget), each
// breaking one thing after the call, so that a test can show its checks fail.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <windows.h>

#include "tools/host-emulator/flight/call_thunk.h"

extern "C" {
// What recordPlanted saw: ebx, esi, edi, ebp, and esp at its call.
extern uint32_t seenByCallee[5];
// The faulty stubs forward to faultTarget.
extern const void* faultTarget;
extern uint16_t damagedControlWord;
extern uint32_t damagedMxcsr;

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

// The registers the last call through callThroughThunk did not keep: bit r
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
