/* The body of a plug-in that keeps the host's rules until frame 30 and then
 * misbehaves in UpdateCamera, in the way that the including file's
 * misbehave() defines. It registers "came"/"orvn", makes its object through
 * the host, and until then places a camera 25 above the nearest site. */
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
typedef void*(__cdecl* AllocateFn)(uint32_t);
typedef void(__cdecl* ReleaseFn)(void*);

#define CAME 0x63616D65u
#define ORVN 0x6F72766Eu
#define FIRST_BAD_FRAME 30u

static Entry services[537];
static uint32_t referenceNumber;
static uint8_t user[12];
static Position userPosition;
static uint8_t site[272];
static uint8_t siteExtra[8];

static void misbehave(uint32_t frame);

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
}

static void __cdecl updateCamera(HostObject* object, uint32_t frame, uint32_t third, Position* positionOut,
                                 double* secondaryOut)
{
    (void)object;
    (void)third;
    (void)secondaryOut;
    if (frame >= FIRST_BAD_FRAME)
        misbehave(frame);
    ((GetUserObjectFn)services[115])(user);
    ((GetObjectPositionFn)services[118])(user, &userPosition);
    ((FindNearestSiteFn)services[87])(&userPosition, site, siteExtra);
    memcpy(positionOut, site + 232, sizeof *positionOut);
    positionOut->alt += 25.0;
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
    strncpy(buffer, "Misbehaving View", length);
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
    strcpy(info, "Misbehaving Camera DLL");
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
