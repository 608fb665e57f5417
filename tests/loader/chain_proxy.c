/* The proxy of a proxy-plus-core wrapper: no code of its own but its entry point; its exports
   (chain_proxy.def) forward to chain_core.dll. Windows only, C. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
