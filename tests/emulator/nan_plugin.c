/* A camera plug-in that hands the host values no host can use: on every
 * tenth update a NaN pitch, and on the update after it an infinite camera
 * position. Otherwise it is sound: it stands 25 above the site, aims at the
 * aircraft, gives its block back, and calls only the services a plug-in may. */
#define FIXTURE_NAME "Unusable Camera DLL"
#define FIXTURE_VIEW "Unusable View"
#include "fixture_plugin.h"

static unsigned updates;

static void __cdecl destroyObject(HostObject* object)
{
    ((ReleaseFn)services[250])(object->instance);
    object->instance = 0;
}

static void __cdecl updateCamera(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                 double* secondaryOut)
{
    double pitch, heading;
    Position camera = aboveTheSite(&pitch, &heading);
    (void)object;
    (void)frame;
    (void)third;
    if (updates % 10 == 0)
        pitch = NAN; /* the fault */
    if (updates % 10 == 1)
        camera.h0 = INFINITY; /* the fault */
    ++updates;
    reportNear(&camera, (float)pitch, (float)heading, positionOut, secondaryOut);
}
