// The library entry point: the loader calls it on the thread that maps the plug-in.
#include <windows.h>

#include "startup/start_routine.h"

extern "C" __attribute__((force_align_arg_pointer)) BOOL WINAPI DllMain(HINSTANCE, DWORD reason,
                                                                        LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        StartRoutine(nullptr);
    }
    return TRUE;
}
