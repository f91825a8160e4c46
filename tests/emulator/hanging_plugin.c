/* A plug-in whose UpdateCamera never returns from frame 30 on: the host
 * emulator's watchdog must stop it, name the call and the frame, and leave
 * no output behind. */
#include "misbehaving_plugin.h"

static void misbehave(uint32_t frame)
{
    volatile uint32_t spin = frame;
    for (;;)
        ++spin;
}
