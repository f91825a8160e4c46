// The one way the host's side calls into a plug-in by hand: a thunk that
// plants known values in the registers a caller-cleans callee must keep
// (ebx, esi, edi, ebp), calls, and stores what the registers hold right
// after it returned. What to make of them is the caller's: the emulator
// tells a breach of the host's manners (flight/manners.h), the DLL's tests
// check the built DLL with it (tests/dll_calls.h).
//
// The thunk pushes `count` 32-bit arguments (the first one last), calls
// `entry`, and then restores its own frame from a place the callee does not
// know of, whatever it did to ebp and esp. Below its saved registers it
// leaves 16 spare bytes, for a callee that takes too much off the stack. It
// clears the direction flag before it returns, after storing the flags.
#pragma once

#include <stdint.h>

extern "C" {
// ebx, esi, edi, ebp, as planted before the next call.
extern uint32_t thunkPlanted[4];
// ebx, esi, edi, ebp as found right after the call returned, then esp and
// the flags.
extern uint32_t thunkReturned[6];
// esp at the call instruction: a caller-cleans callee leaves it there on
// return, a callee that pops its arguments that much higher.
extern uint32_t thunkEspAtCall;

// Calls entry(args[0], ..., args[count - 1]) with the registers planted;
// answers EAX.
uint32_t __cdecl callThroughThunk(const void* entry, const uint32_t* args, uint32_t count);
}
