// The checks the fuzzer makes after every call into the plug-in.
#pragma once

#include "tests/fuzz/fuzz_host.h"

// Host memory as it must stand: the host's own bytes, plus whatever the calls
// so far were allowed to write. A call's checker copies the bytes it allows
// (after checking their values) before checkHostMemory compares everything.
extern HostMemory expectedMemory;

// Takes the plug-in's bytes at `at`, a place inside hostMemory, as allowed.
void acceptBytes(const void* at, size_t size);

// Sets the bytes that the call must have written at `at` inside hostMemory.
void expectBytes(const void* at, const void* value, size_t size);

// Every byte of host memory as expected; the message names the record.
void checkHostMemory();

// At most 23 characters, terminated within 24 bytes, and of the form
// "zoom : <[-]digits.dd> - pos : <up|do>". An empty text passes (no key yet).
void checkStatusLineForm(const char* text, size_t storage);

// Equal to C's "%.2f" of zoom, and the mode text of heightMode.
void checkStatusLineValue(const char* text, double zoom, int32_t heightMode);

// Finite and within +-1e9: the size of anything a real host would report.
bool plausible(double value);
bool plausiblePosition(const Position* position);
bool finitePosition(const Position* position);

// Equal values, counting every NaN equal to every other.
bool sameValue(double a, double b);
