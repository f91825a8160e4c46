/* What the host emulator's test plug-ins share: the host's records and
 * services as a plug-in sees them, the exports that only answer, and a
 * DLLInit that installs the callbacks and registers "came"/"orvn", as a sound
 * plug-in does. The including file defines FIXTURE_NAME (the plug-in's name)
 * and FIXTURE_VIEW (the view's) first, and after the include its own
 * updateCamera and destroyObject: the place of its fault. */
#include <math.h>
#include <stdint.h>
#include <string.h>

typedef void(__cdecl* Entry)(void);
typedef struct { double h0, h1, alt; } Position;
typedef struct { void* instance; } HostObject;

typedef HostObject*(__cdecl* NewDllObjectFn)(uint32_t);
typedef void(__cdecl* RegisterObjectTypeFn)(uint32_t, uint32_t, uint32_t);
typedef void(__cdecl* FindNearestSiteFn)(const Position*, uint8_t*, void*);
typedef void(__cdecl* GetUserObjectFn)(uint8_t*);
typedef void(__cdecl* GetObjectPositionFn)(const uint8_t*, Position*);
typedef float(__cdecl* GetGroundElevationFn)(const Position*);
typedef float(__cdecl* GetDistanceFn)(const Position*, const Position*);
typedef void(__cdecl* SetViewAnglesFn)(float, float, int32_t);
typedef void(__cdecl* ShowTextFn)(const char*, int32_t);
typedef void*(__cdecl* AllocateFn)(uint32_t);
typedef void(__cdecl* ReleaseFn)(void*);

#define CAME 0x63616D65u
#define ORVN 0x6F72766Eu

static Entry services[537];
static uint32_t referenceNumber;
static uint8_t user[12];
static Position userPosition;
static uint8_t site[272];
static uint8_t siteExtra[8];

static void __cdecl destroyObject(HostObject* object);
static void __cdecl updateCamera(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                 double* secondaryOut);

/* Where else a fixture may misbehave: a file that defines FIXTURE_HOOKS
 * before the include supplies misbehaveIn(), called at the end of each of
 * these with the records the host handed in. One that defines
 * FIXTURE_WITHOUT_DLLKILL exports no DLLKill. */
enum FixtureCall { IN_INIT_PRIVATE, IN_INIT, IN_CREATE, IN_NAME, IN_KILL };
#ifdef FIXTURE_HOOKS
static void misbehaveIn(enum FixtureCall call, void* first, void* second);
#else
#define misbehaveIn(call, first, second) ((void)0)
#endif

/* The start of every update: the aircraft, its position and the site nearest
 * to it, asked as the host expects. Answers the site's position. */
static Position askAircraftAndSite(void)
{
    Position sitePosition;
    ((GetUserObjectFn)services[115])(user);
    ((GetObjectPositionFn)services[118])(user, &userPosition);
    ((FindNearestSiteFn)services[87])(&userPosition, site, siteExtra);
    memcpy(&sitePosition, site + 232, sizeof sitePosition);
    return sitePosition;
}

/* The direction from `camera` to the aircraft, as the host measures it:
 * the heading from the h0 axis toward h1, the pitch positive looking down. */
static void aimAt(const Position* camera, double* pitch, double* heading)
{
    const double across = hypot(userPosition.h0 - camera->h0, userPosition.h1 - camera->h1);
    *pitch = atan((camera->alt - userPosition.alt) / across);
    *heading = atan2(userPosition.h1 - camera->h1, userPosition.h0 - camera->h0);
}

/* A sound near update's camera: 25 above the nearest site, aimed at the
 * aircraft. */
static Position aboveTheSite(double* pitch, double* heading)
{
    Position camera = askAircraftAndSite();
    camera.alt += 25.0;
    aimAt(&camera, pitch, heading);
    return camera;
}

/* The end of a near update as the host expects it: the position, the
 * distance, the view's angles, the secondary record and the ground. */
static void reportNear(const Position* camera, float pitch, float heading, Position* positionOut,
                       double* secondaryOut)
{
    *positionOut = *camera;
    ((GetDistanceFn)services[214])(camera, &userPosition);
    ((SetViewAnglesFn)services[227])(pitch, heading, 0);
    secondaryOut[2] = 0.0;
    ((GetGroundElevationFn)services[183])(positionOut);
}

/* A whole near update of a sound plug-in. */
static void reportSoundNear(Position* positionOut, double* secondaryOut)
{
    double pitch, heading;
    Position camera = aboveTheSite(&pitch, &heading);
    reportNear(&camera, (float)pitch, (float)heading, positionOut, secondaryOut);
}

static void __cdecl createObject(uint32_t type, uint32_t signature, HostObject** out)
{
    if (type != CAME || signature != ORVN)
        return;
    *out = ((NewDllObjectFn)services[0])(referenceNumber);
    (*out)->instance = ((AllocateFn)services[249])(4);
    misbehaveIn(IN_CREATE, out, *out);
}

static int32_t __cdecl handleKey(int32_t code, int32_t word)
{
    (void)code;
    (void)word;
    return 0;
}

static char* __cdecl getCameraName(HostObject* object, char* buffer, uint32_t length)
{
    (void)object;
    strncpy(buffer, FIXTURE_VIEW, length);
    misbehaveIn(IN_NAME, buffer, 0);
    return buffer;
}

__declspec(dllexport) int32_t __cdecl DLLGetSDKVersion(void)
{
    return 200;
}

__declspec(dllexport) void __cdecl DLLInitPrivate(const Entry* table, uint32_t reference)
{
    memcpy(services, table, sizeof services);
    referenceNumber = reference;
    misbehaveIn(IN_INIT_PRIVATE, (void*)table, 0);
}

__declspec(dllexport) uint32_t __cdecl DLLGetReferenceNumber(void)
{
    return referenceNumber;
}

__declspec(dllexport) int32_t __cdecl DLLInit(Entry* callbacks, char* info, uint32_t handle)
{
    strcpy(info, FIXTURE_NAME);
    callbacks[2] = (Entry)destroyObject;
    callbacks[4] = (Entry)createObject;
    callbacks[24] = (Entry)updateCamera;
    callbacks[26] = (Entry)getCameraName;
    callbacks[50] = (Entry)handleKey;
    ((RegisterObjectTypeFn)services[5])(handle, CAME, ORVN);
    misbehaveIn(IN_INIT, callbacks, info);
    return 1;
}

#ifndef FIXTURE_WITHOUT_DLLKILL
__declspec(dllexport) void __cdecl DLLKill(void)
{
    misbehaveIn(IN_KILL, 0, 0);
}
#endif
