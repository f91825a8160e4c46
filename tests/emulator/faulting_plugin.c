/* A plug-in whose UpdateCamera reads through a null pointer from frame 30
 * on: the host emulator must name the call, the frame and the fault, and
 * leave no output behind. */
#include "misbehaving_plugin.h"

static void misbehave(uint32_t frame)
{
    volatile int* nowhere = (volatile int*)0;
    if (*nowhere == (int)frame)
        referenceNumber = 0;
}
