/* A plug-in that, from frame 30 on, shows a hundred texts in every update,
 * each one new and the first of them 5000 bytes long: what the host keeps of
 * them must stay within its bounds, however long the flight. */
#include "misbehaving_plugin.h"

#include <stdio.h>


static char text[5001];

static void misbehave(uint32_t frame)
{
    int i;
    memset(text, 'x', sizeof text - 1);
    for (i = 0; i < 100; ++i) {
        if (i > 0)
            snprintf(text, sizeof text, "text %u-%d", (unsigned)frame, i);
        ((ShowTextFn)services[229])(text, 2);
    }
}
