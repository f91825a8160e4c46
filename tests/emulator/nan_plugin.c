/* A camera plug-in that hands the host values no host can use: on every
 * tenth update a NaN pitch, and on the update after it an infinite camera
 * position. Otherwise it is sound: it stands 25 above the site, aims at the
 * aircraft, gives its block back, and calls only the services a plug-in may. */
#include <stdint.h>
#include <math.h>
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
static unsigned updates;

static void __cdecl createObject(uint32_t type, uint32_t signature, HostObject** out)
{
    if (type != CAME || signature != ORVN)
        return;
    *out = ((NewDllObjectFn)services[0])(referenceNumber);
    (*out)->instance = ((AllocateFn)services[249])(4);
}

static void __cdecl destroyObject(HostObject* object)
{
    ((ReleaseFn)services[250])(object->instance);
    object->instance = 0;
}

static void __cdecl updateCamera(HostObject* object, uint32_t second, uint32_t third, Position* positionOut,
                                 double* secondaryOut)
{
    Position camera;
    double across, pitch, heading;
    (void)object;
    (void)second;
    (void)third;
    ((GetUserObjectFn)services[115])(user);
    ((GetObjectPositionFn)services[118])(user, &userPosition);
    ((FindNearestSiteFn)services[87])(&userPosition, site, siteExtra);
    memcpy(&camera, site + 232, sizeof camera);
    camera.alt += 25.0;
    across = hypot(userPosition.h0 - camera.h0, userPosition.h1 - camera.h1);
    pitch = atan((camera.alt - userPosition.alt) / across);
    heading = atan2(userPosition.h1 - camera.h1, userPosition.h0 - camera.h0);
    if (updates % 10 == 0)
        pitch = NAN; /* the fault */
    if (updates % 10 == 1)
        camera.h0 = INFINITY; /* the fault */
    ++updates;
    *positionOut = camera;
    ((GetDistanceFn)services[214])(&camera, &userPosition);
    ((SetViewAnglesFn)services[227])((float)pitch, (float)heading, 0);
    secondaryOut[2] = 0.0;
    ((GetGroundElevationFn)services[183])(positionOut);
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
    strncpy(buffer, "Unusable View", length);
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
}

__declspec(dllexport) uint32_t __cdecl DLLGetReferenceNumber(void)
{
    return referenceNumber;
}

__declspec(dllexport) int32_t __cdecl DLLInit(Entry* callbacks, char* info, uint32_t handle)
{
    strcpy(info, "Unusable Camera DLL");
    callbacks[2] = (Entry)destroyObject;
    callbacks[4] = (Entry)createObject;
    callbacks[24] = (Entry)updateCamera;
    callbacks[26] = (Entry)getCameraName;
    callbacks[50] = (Entry)handleKey;
    ((RegisterObjectTypeFn)services[5])(handle, CAME, ORVN);
    return 1;
}

__declspec(dllexport) void __cdecl DLLKill(void)
{
}
