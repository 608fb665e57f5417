/* Another mod's DLL under the name dinput8.dll, as a player may have one before installing the
   loader (a wrapper or an input remapper), and as it sits renamed to dinput8.next.dll in a
   chain. Its DirectInput8Create counts its calls and forwards to "the real DLL" as wrappers do:
   it loads its own name without a path, and takes the system directory's copy only when that
   gave back this very module (it is then the dinput8.dll the game loads). Windows and Wine give
   a chaining loader back for that name. Each call also calls the DirectInput8Create of the
   dinput8.dll in the executable's folder, when that is loaded and is not this module, with
   version 0x0100: a call back into the loader however the name resolved. It exports
   aa_test_mod_report, by which a test program finds it among its modules:
     mod_calls=<calls of its DirectInput8Create>
     mod_plugins_at_attach=<*.asi modules in the process when it was loaded>
     mod_through=<file name of the module whose DirectInput8Create it called last>
     mod_through_beside=<1 when that module lies in the executable's folder: the loader>
     mod_back_hr=<what the call back into the dinput8.dll beside the executable gave, or none>
   NEXT_MOD_LACKS_EXPORT builds it without DirectInput8Create; NEXT_MOD_FAILS with an entry point
   that refuses the load. Windows only, C. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "host/loaded_plugins.h"

static HMODULE self;
static LONG calls;
static int plugins_at_attach = -1;
static wchar_t through[MAX_PATH] = L"none";
static char back_hr[16] = "none";
static char report[4 * MAX_PATH + 128];

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        plugins_at_attach = count_loaded_plugins();
#ifdef NEXT_MOD_FAILS
        return FALSE;
#endif
    }
    return TRUE;
}

__declspec(dllexport) const char* aa_test_mod_report(void)
{
    char name[3 * MAX_PATH] = "?";
    const wchar_t* slash = wcsrchr(through, L'\\');
    WideCharToMultiByte(CP_UTF8, 0, slash != NULL ? slash + 1 : through, -1, name, sizeof name,
                        NULL, NULL);
    wchar_t folder[MAX_PATH];
    const size_t base = exe_folder(folder, MAX_PATH);
    const int beside = base > 0 && slash != NULL && (size_t)(slash + 1 - through) == base &&
                       _wcsnicmp(through, folder, base) == 0;
    snprintf(report, sizeof report,
             "mod_calls=%ld\nmod_plugins_at_attach=%d\nmod_through=%s\nmod_through_beside=%d\n"
             "mod_back_hr=%s\n",
             calls, plugins_at_attach, name, beside, back_hr);
    return report;
}

#ifndef NEXT_MOD_LACKS_EXPORT
typedef HRESULT(WINAPI* Create)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

static HMODULE the_real_dll(void)
{
    HMODULE module = LoadLibraryW(L"dinput8.dll");
    if (module == self) {
        FreeLibrary(module);
        wchar_t path[MAX_PATH];
        const UINT length = GetSystemDirectoryW(path, MAX_PATH - 16);
        if (length == 0 || length >= MAX_PATH - 16) {
            return NULL;
        }
        wcscat(path, L"\\dinput8.dll");
        module = LoadLibraryW(path);
    }
    return module;
}

__declspec(dllexport) HRESULT WINAPI
    DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer)
{
    InterlockedIncrement(&calls);
    HMODULE real = the_real_dll();
    Create create =
        real != NULL ? (Create)(void (*)(void))GetProcAddress(real, "DirectInput8Create") : NULL;
    if (create == NULL) {
        return E_FAIL;
    }
    GetModuleFileNameW(real, through, MAX_PATH);
    HMODULE beside = (HMODULE)loaded_beside_executable(L"dinput8.dll");
    Create back = beside != NULL && beside != self
                      ? (Create)(void (*)(void))GetProcAddress(beside, "DirectInput8Create")
                      : NULL;
    if (back != NULL) {
        void* object = NULL;
        snprintf(back_hr, sizeof back_hr, "0x%08lX",
                 (unsigned long)back(instance, 0x0100, iid, &object, NULL));
    }
    return create(instance, version, iid, out, outer);
}
#endif
