/* A camera plug-in with two faults that the host emulator's summary must
 * show: its DestroyObject never gives the instance block back, and its
 * UpdateCamera always looks along the h0 axis, level, wherever the aircraft
 * is. Otherwise it keeps the host's rules: it registers "came"/"orvn", makes
 * its object through the host and calls only the services a plug-in may. */
#define FIXTURE_NAME "Careless Camera DLL"
#define FIXTURE_VIEW "Careless View"
#include "fixture_plugin.h"

static void __cdecl destroyObject(HostObject* object)
{
    (void)object; /* the fault: the block is never released */
}

static void __cdecl updateCamera(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                 double* secondaryOut)
{
    Position camera = askAircraftAndSite();
    (void)object;
    (void)frame;
    (void)third;
    camera.alt += 25.0;
    reportNear(&camera, 0.0f, 0.0f, positionOut, secondaryOut); /* the fault: a fixed aim */
}
