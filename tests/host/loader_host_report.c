/* The loader variants of the test host import one proxied DLL the way a game does and call it
   through that import; the same call is then made through the real DLL in the system directory,
   loaded by full path, and both results are printed:
     winmm     timeGetTime                  proxy_time_ordered  (import, real, import in order)
     version   GetFileVersionInfoSizeW      proxy_size / real_size (kernel32.dll), and for a
                                            missing file both sizes and last errors
     dinput8   DirectInput8Create           proxy_hr / real_hr for version 0x0800 and 0x0100,
                                            and whether the object came from the real DLL
     dsound    ordinal 1 (DirectSoundCreate) proxy_hr / real_hr with no output pointer
     d3d8      Direct3DCreate8              proxy_object / real_object (1: an interface came
     d3d9      Direct3DCreate9              back), and whether the proxy's came from the real DLL
     ddraw     DirectDrawCreate             proxy_hr / real_hr with no output pointer
   Every variant also prints where its import resolved: proxy_module (the file name of the
   module the import points into), proxy_beside_host (1 when that module lies in the
   executable's folder, i.e. the proxy, not the system DLL) and proxy_forwards_to_real (1 when
   the proxy's stub jumps into the real DLL), and the modules of a chain (print_chain_modules). */
#include "loader_host_report.h"

#include "loaded_plugins.h"

#include <windows.h>
#include <tlhelp32.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#define HOST_IMPORT_WINMM 1
#define HOST_IMPORT_VERSION 2
#define HOST_IMPORT_DINPUT8 3
#define HOST_IMPORT_DSOUND 4
#define HOST_IMPORT_D3D8 5
#define HOST_IMPORT_D3D9 6
#define HOST_IMPORT_DDRAW 7

#if HOST_PROXY_IMPORT == HOST_IMPORT_DINPUT8
#define DIRECTINPUT_VERSION 0x0800
#include <initguid.h>
#include <dinput.h>
#elif HOST_PROXY_IMPORT == HOST_IMPORT_DSOUND
#include <dsound.h>
#elif HOST_PROXY_IMPORT == HOST_IMPORT_D3D8
#include <d3d8.h>
#elif HOST_PROXY_IMPORT == HOST_IMPORT_D3D9
#include <d3d9.h>
#elif HOST_PROXY_IMPORT == HOST_IMPORT_DDRAW
#include <ddraw.h>
#endif

static HMODULE module_of(const void* address)
{
    HMODULE module = NULL;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        (LPCWSTR)address, &module);
    return module;
}

/* Where code starting with jmp [absolute] (FF 25 disp32) jumps to; code itself otherwise. */
static const uint8_t* through_indirect_jump(const uint8_t* code)
{
    if (code[0] != 0xFF || code[1] != 0x25) {
        return code;
    }
    const uint8_t* slot;
    memcpy(&slot, code + 2, sizeof slot);
    const uint8_t* target;
    memcpy(&target, slot, sizeof target);
    return target;
}

/* The module that an import leads into: its file name, whether it lies in the executable's
   folder (the proxy, not the system DLL), and whether the proxy's stub for it jumps into the
   real DLL (proxy_forwards_to_real). The import may be reached through the executable's own
   jmp [import] thunk. */
static void print_import_module(void (*function)(void), HMODULE real)
{
    const uint8_t* code;
    memcpy(&code, &function, sizeof code);
    if (module_of(code) == GetModuleHandleW(NULL)) {
        code = through_indirect_jump(code);
    }
    HMODULE module = module_of(code);
    wchar_t path[MAX_PATH] = L"?";
    if (module != NULL) {
        GetModuleFileNameW(module, path, MAX_PATH);
    }
    const wchar_t* slash = wcsrchr(path, L'\\');
    print_utf8("proxy_module", slash != NULL ? slash + 1 : path);
    wchar_t folder[MAX_PATH];
    const size_t base = exe_folder(folder, MAX_PATH);
    printf("proxy_beside_host=%d\n", base > 0 && slash != NULL &&
                                         (size_t)(slash + 1 - path) == base &&
                                         _wcsnicmp(path, folder, base) == 0);
    printf("proxy_forwards_to_real=%d\n",
           real != NULL && module != real && module_of(through_indirect_jump(code)) == real);
}

/* The real system DLL, loaded by its full path in the system directory. */
static HMODULE load_real(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + wcslen(name) + 2 > MAX_PATH) {
        return NULL;
    }
    wcscat(path, L"\\");
    wcscat(path, name);
    return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

/* What the import table entry of function points at. */
#define IMPORTED(function) ((void (*)(void))(function))

#if HOST_PROXY_IMPORT == HOST_IMPORT_WINMM
static void report_calls(void)
{
    HMODULE real = load_real(L"winmm.dll");
    print_import_module(IMPORTED(timeGetTime), real);
    DWORD(WINAPI * real_time)
    (void) = (DWORD(WINAPI*)(void))(void (*)(void))GetProcAddress(real, "timeGetTime");
    printf("real_loaded=%d\n", real_time != NULL);
    if (real_time == NULL) {
        return;
    }
    const DWORD first = timeGetTime();
    const DWORD middle = real_time();
    const DWORD last = timeGetTime();
    printf("proxy_time_ordered=%d\n", first <= middle && middle <= last && last - first < 5000);
}
#elif HOST_PROXY_IMPORT == HOST_IMPORT_VERSION
static void report_calls(void)
{
    HMODULE real = load_real(L"version.dll");
    print_import_module(IMPORTED(GetFileVersionInfoSizeW), real);
    DWORD(WINAPI * real_size)
    (LPCWSTR, LPDWORD) = (DWORD(WINAPI*)(LPCWSTR, LPDWORD))(void (*)(void))GetProcAddress(
        real, "GetFileVersionInfoSizeW");
    printf("real_loaded=%d\n", real_size != NULL);
    if (real_size == NULL) {
        return;
    }
    wchar_t file[MAX_PATH];
    GetSystemDirectoryW(file, MAX_PATH - 16);
    wcscat(file, L"\\kernel32.dll");
    DWORD handle = 1;
    printf("proxy_size=%lu\n", (unsigned long)GetFileVersionInfoSizeW(file, &handle));
    printf("proxy_handle=%lu\n", (unsigned long)handle);
    handle = 1;
    printf("real_size=%lu\n", (unsigned long)real_size(file, &handle));
    printf("real_handle=%lu\n", (unsigned long)handle);
    const wchar_t* missing = L"C:\\no such folder\\no such file.dll";
    SetLastError(0);
    printf("proxy_missing_size=%lu\n", (unsigned long)GetFileVersionInfoSizeW(missing, &handle));
    printf("proxy_missing_error=%lu\n", (unsigned long)GetLastError());
    SetLastError(0);
    printf("real_missing_size=%lu\n", (unsigned long)real_size(missing, &handle));
    printf("real_missing_error=%lu\n", (unsigned long)GetLastError());
}
#elif HOST_PROXY_IMPORT == HOST_IMPORT_DINPUT8
static void report_calls(void)
{
    HMODULE real = load_real(L"dinput8.dll");
    print_import_module(IMPORTED(DirectInput8Create), real);
    HRESULT(WINAPI * real_create)
    (HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN) =
        (HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN))(
            void (*)(void))GetProcAddress(real, "DirectInput8Create");
    printf("real_loaded=%d\n", real_create != NULL);
    if (real_create == NULL) {
        return;
    }
    static const DWORD versions[2] = {0x0800, 0x0100};
    for (int i = 0; i < 2; ++i) {
        IDirectInput8W* through_proxy = NULL;
        IDirectInput8W* through_real = NULL;
        const HRESULT proxy_hr = DirectInput8Create(
            GetModuleHandleW(NULL), versions[i], &IID_IDirectInput8W, (void**)&through_proxy, NULL);
        const HRESULT real_hr = real_create(GetModuleHandleW(NULL), versions[i],
                                            &IID_IDirectInput8W, (void**)&through_real, NULL);
        printf("proxy_hr_%04lX=0x%08lX\n", (unsigned long)versions[i], (unsigned long)proxy_hr);
        printf("real_hr_%04lX=0x%08lX\n", (unsigned long)versions[i], (unsigned long)real_hr);
        if (through_proxy != NULL) {
            HMODULE owner = NULL;
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               (LPCWSTR)(const void*)through_proxy->lpVtbl, &owner);
            printf("proxy_object_from_real_%04lX=%d\n", (unsigned long)versions[i], owner == real);
            IDirectInput8_Release(through_proxy);
        }
        if (through_real != NULL) {
            IDirectInput8_Release(through_real);
        }
    }
}
#elif HOST_PROXY_IMPORT == HOST_IMPORT_DSOUND
static void report_calls(void)
{
    HMODULE real = load_real(L"dsound.dll");
    print_import_module(IMPORTED(DirectSoundCreate), real);
    HRESULT(WINAPI * real_create)
    (LPCGUID, LPDIRECTSOUND*, LPUNKNOWN) = (HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN))(
        void (*)(void))GetProcAddress(real, MAKEINTRESOURCEA(1));
    printf("real_loaded=%d\n", real_create != NULL);
    if (real_create == NULL) {
        return;
    }
    printf("proxy_hr=0x%08lX\n", (unsigned long)DirectSoundCreate(NULL, NULL, NULL));
    printf("real_hr=0x%08lX\n", (unsigned long)real_create(NULL, NULL, NULL));
}
#elif HOST_PROXY_IMPORT == HOST_IMPORT_D3D8 || HOST_PROXY_IMPORT == HOST_IMPORT_D3D9
#if HOST_PROXY_IMPORT == HOST_IMPORT_D3D8
#define HOST_CREATE Direct3DCreate8
#define HOST_CREATE_NAME "Direct3DCreate8"
#define HOST_REAL_DLL L"d3d8.dll"
typedef IDirect3D8 HostDirect3D;
#else
#define HOST_CREATE Direct3DCreate9
#define HOST_CREATE_NAME "Direct3DCreate9"
#define HOST_REAL_DLL L"d3d9.dll"
typedef IDirect3D9 HostDirect3D;
#endif
static void report_calls(void)
{
    HMODULE real = load_real(HOST_REAL_DLL);
    print_import_module(IMPORTED(HOST_CREATE), real);
    HostDirect3D*(WINAPI * real_create)(UINT) =
        (HostDirect3D * (WINAPI*)(UINT))(void (*)(void))GetProcAddress(real, HOST_CREATE_NAME);
    printf("real_loaded=%d\n", real_create != NULL);
    if (real_create == NULL) {
        return;
    }
    HostDirect3D* through_proxy = HOST_CREATE(D3D_SDK_VERSION);
    HostDirect3D* through_real = real_create(D3D_SDK_VERSION);
    printf("proxy_object=%d\n", through_proxy != NULL);
    printf("real_object=%d\n", through_real != NULL);
    if (through_proxy != NULL) {
        printf("proxy_object_from_real=%d\n", module_of(through_proxy->lpVtbl) == real);
        through_proxy->lpVtbl->Release(through_proxy);
    }
    if (through_real != NULL) {
        through_real->lpVtbl->Release(through_real);
    }
}
#elif HOST_PROXY_IMPORT == HOST_IMPORT_DDRAW
static void report_calls(void)
{
    HMODULE real = load_real(L"ddraw.dll");
    print_import_module(IMPORTED(DirectDrawCreate), real);
    HRESULT(WINAPI * real_create)
    (GUID*, LPDIRECTDRAW*, IUnknown*) = (HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*))(
        void (*)(void))GetProcAddress(real, "DirectDrawCreate");
    printf("real_loaded=%d\n", real_create != NULL);
    if (real_create == NULL) {
        return;
    }
    LPDIRECTDRAW through_proxy = NULL;
    LPDIRECTDRAW through_real = NULL;
    printf("proxy_hr=0x%08lX\n", (unsigned long)DirectDrawCreate(NULL, &through_proxy, NULL));
    printf("real_hr=0x%08lX\n", (unsigned long)real_create(NULL, &through_real, NULL));
    if (through_proxy != NULL) {
        printf("proxy_object_from_real=%d\n", module_of(*(void**)through_proxy) == real);
        IDirectDraw_Release(through_proxy);
    }
    if (through_real != NULL) {
        IDirectDraw_Release(through_real);
    }
}
#else
#error "HOST_PROXY_IMPORT: the proxied DLL this host variant imports"
#endif

void host_loader_report(void)
{
    print_loaded_plugins();
    report_calls();
    print_chain_modules();
}
