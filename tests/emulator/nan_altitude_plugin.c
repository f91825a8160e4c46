/* A camera plug-in that, from frame 30 on, reports a near camera whose
 * altitude and pitch are NaN: the ground check leaves a NaN as it is, so the
 * host emulator must not count such a frame as lifted, and its aim check must
 * show the NaN. Otherwise it keeps the host's rules. */
#define FIXTURE_NAME "NaN Camera DLL"
#define FIXTURE_VIEW "NaN View"
#include "fixture_plugin.h"

static void __cdecl destroyObject(HostObject* object)
{
    ((ReleaseFn)services[250])(object->instance);
}

static void __cdecl updateCamera(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                 double* secondaryOut)
{
    Position camera = askAircraftAndSite();
    float pitch = 0.0f;
    (void)object;
    (void)third;
    camera.alt += 25.0;
    if (frame >= 30) {
        camera.alt = __builtin_nan("");
        pitch = __builtin_nanf("");
    }
    reportNear(&camera, pitch, 0.0f, positionOut, secondaryOut);
}
