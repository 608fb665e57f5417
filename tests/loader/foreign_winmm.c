/* Another project's DLL under a name the loader also takes: winmm.dll with the one export the
   winmm test host imports (timeGetTime, from GetTickCount) and a version resource of its own.
   It loads no plug-ins. Windows only, C. */
#define WIN32_LEAN_AND_MEAN /* no mmsystem.h: this file defines timeGetTime itself */
#include <windows.h>

__declspec(dllexport) DWORD WINAPI timeGetTime(void)
{
    return GetTickCount();
}
