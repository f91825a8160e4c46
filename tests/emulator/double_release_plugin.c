/* A camera plug-in that gives its instance block back twice: its
 * DestroyObject releases the block, then releases it again. The blocks check
 * must fail on the second release, though no block is left outstanding.
 * Otherwise it is sound: it stands 25 above the site, aims at the aircraft,
 * and calls only the services a plug-in may. */
#define FIXTURE_NAME "Twice-Releasing Camera DLL"
#define FIXTURE_VIEW "Twice-Releasing View"
#include "fixture_plugin.h"

static void __cdecl destroyObject(HostObject* object)
{
    ((ReleaseFn)services[250])(object->instance);
    ((ReleaseFn)services[250])(object->instance); /* the fault */
}

static void __cdecl updateCamera(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                 double* secondaryOut)
{
    (void)object;
    (void)frame;
    (void)third;
    reportSoundNear(positionOut, secondaryOut);
}
