/* The body of a plug-in that keeps the host's rules until frame 30 and then
 * misbehaves in UpdateCamera, in the way that the including file's
 * misbehave() defines. Until then it places a camera 25 above the nearest
 * site and reports nothing else. */
#define FIXTURE_NAME "Misbehaving Camera DLL"
#define FIXTURE_VIEW "Misbehaving View"
#include "fixture_plugin.h"

#define FIRST_BAD_FRAME 30u

static void misbehave(uint32_t frame);

static void __cdecl destroyObject(HostObject* object)
{
    ((ReleaseFn)services[250])(object->instance);
}

static void __cdecl updateCamera(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                 double* secondaryOut)
{
    (void)object;
    (void)third;
    (void)secondaryOut;
    if (frame >= FIRST_BAD_FRAME)
        misbehave(frame);
    *positionOut = askAircraftAndSite();
    positionOut->alt += 25.0;
}
