/* A plug-in that imports nowhere_helper.dll, which does not exist: the host
 * emulator must name that DLL when the plug-in does not load. */
#include <stdint.h>

__declspec(dllimport) int __cdecl helpTheCamera(void);

__declspec(dllexport) int32_t __cdecl DLLGetSDKVersion(void)
{
    return helpTheCamera();
}
