/* A plug-in that does nothing at all: what loading any plug-in built with this toolchain leaves
   in a process (its heap, its threads), the baseline for the real one's. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
