/* A plug-in that exports only two of the five functions the host looks up. */
#include <stdint.h>

__declspec(dllexport) int32_t __cdecl DLLGetSDKVersion(void)
{
    return 200;
}

__declspec(dllexport) void __cdecl DLLInitPrivate(const void* table, uint32_t reference)
{
    (void)table;
    (void)reference;
}
