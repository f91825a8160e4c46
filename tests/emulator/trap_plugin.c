/* A plug-in that breaks the host's rules in two ways the host emulator must
 * catch: it claims another interface version than 200, and its DLLInit calls
 * service slot 3, which is none of the twelve that a plug-in may use. */
#include <stdint.h>
#include <string.h>

typedef void(__cdecl* Entry)(void);

static Entry services[537];

__declspec(dllexport) int32_t __cdecl DLLGetSDKVersion(void)
{
    return 199;
}

__declspec(dllexport) void __cdecl DLLInitPrivate(const Entry* table, uint32_t reference)
{
    (void)reference;
    memcpy(services, table, sizeof services);
}

__declspec(dllexport) uint32_t __cdecl DLLGetReferenceNumber(void)
{
    return 0;
}

__declspec(dllexport) int32_t __cdecl DLLInit(void* callbacks, void* info, uint32_t handle)
{
    (void)callbacks;
    (void)info;
    (void)handle;
    services[3]();
    return 1;
}

__declspec(dllexport) void __cdecl DLLKill(void)
{
}
