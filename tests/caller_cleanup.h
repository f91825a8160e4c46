// Host services served through stubs that check the caller's half of the
// caller-cleans convention: after a service returns, the caller removes its
// arguments.
//
// A stub takes the plug-in's call, runs the service it stands for on the
// arguments where the plug-in put them, and returns with the trap flag set, so
// that the plug-in's next instructions run one at a time under a vectored
// exception handler. The first of them that moves esp tells how the caller
// treats the arguments: a caller that removes them, or drops the frame that
// holds them, moves esp up by at least their size; a caller that believes the
// service removed them (a service declared __stdcall by mistake) takes their
// room again, and esp goes down. The plug-in's forwarders each make one call
// and return, so the first move of esp after a service is theirs. (A caller
// without a frame of its own that believes the service removed its arguments
// returns with esp wrong; the check of esp after each call into the DLL sees
// that.) Windows programs only.
#pragma once

#include <stdint.h>

const int kCleanupStubs = 12;

// What one stub saw.
struct CleanupRecord {
    int served;      // calls served
    int removed;     // after which the caller removed the arguments (or had none to remove)
    int kept;        // after which it did not: esp went down, or up by less
    int32_t moved;   // the first move of esp after the latest call, in bytes
};

// Installs the handler that follows the caller; call it once, first.
void startCleanupChecks();

// Makes stub `index` serve `service` (a caller-cleans function), whose
// arguments take `argumentBytes` bytes on the stack, and answers the stub's
// address, which stands in the host's table for the service. A service
// without arguments leaves nothing to remove; its stub only serves.
const void* cleanupStub(int index, const void* service, uint32_t argumentBytes);

// What stub `index` saw since it was last made.
const CleanupRecord* cleanupRecord(int index);
