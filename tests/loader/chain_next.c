/* A wrapper of dinput8.dll with state, as another mod renamed to dinput8.next.dll sits in a
   chain (CHAIN_CORE: the same code as the core DLL chain_core.dll of a proxy-plus-core
   wrapper, whose proxy chain_proxy.dll forwards every export to it). It imports its own name
   (chain_dinput8.def), as wrappers do to reach "the real DLL", and gets the loader for it.
     DirectInput8Create  counts the call, runs the callback a test program set, makes its
                         helper DLL (chain_helper.dll beside the executable) call back when
                         asked, then calls the real DirectInput8Create through its import and
                         returns what that gave; a result other than the system DLL's for
                         version 0x0100 is counted as wrong
     DllGetClassObject   counts the call (and whether DirectInput8Create was running), answers
                         CHAIN_WRAPPER_CLASS_HR
     DllCanUnloadNow     counts the call and jumps (a tail jump) to the real one through its
                         import
     DllRegisterServer   answers CHAIN_WRAPPER_REGISTER_HR and touches nothing (the
                         benchmark's call: nothing shared between threads)
   and the chain_next_* functions by which a test program drives and reads it. Windows only, C. */
#include <windows.h>

#include <string.h>

#include "chain_imports.h"
#include "host/loaded_plugins.h"

LONG chain_unload_calls; /* counted by DllCanUnloadNow's assembly below */
static LONG create_calls;
static LONG class_calls;
static LONG class_in_create;
static LONG create_real_wrong;
static LONG creating; /* DirectInput8Create calls running */
static HRESULT helper_hr;
static int use_helper;
static chain_callback callback;
static void* callback_context;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}

static HRESULT helper_call_back(void)
{
    wchar_t path[MAX_PATH];
    const size_t base = exe_folder(path, MAX_PATH - 32);
    if (base == 0) {
        return E_FAIL;
    }
    wcscpy(path + base, L"chain_helper.dll");
    HMODULE helper = LoadLibraryW(path);
    typedef HRESULT (*call_back)(void);
    call_back back =
        helper != NULL ? (call_back)(void (*)(void))GetProcAddress(helper, "chain_helper_call_back")
                       : NULL;
    return back != NULL ? back() : E_FAIL;
}

__declspec(dllexport) HRESULT WINAPI
    DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer)
{
    InterlockedIncrement(&create_calls);
    InterlockedIncrement(&creating);
    if (callback != NULL) {
        callback(callback_context);
    }
    if (use_helper) {
        helper_hr = helper_call_back();
    }
    const HRESULT hr = real_DirectInput8Create(instance, version, iid, out, outer);
    if (version == 0x0100 && hr != CHAIN_SYSTEM_CREATE_HR) {
        InterlockedIncrement(&create_real_wrong);
    }
    InterlockedDecrement(&creating);
    return hr;
}

__declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    (void)clsid;
    (void)iid;
    InterlockedIncrement(&class_calls);
    if (creating > 0) {
        InterlockedIncrement(&class_in_create);
    }
    if (out != NULL) {
        *out = NULL;
    }
    return CHAIN_WRAPPER_CLASS_HR;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void)
{
    return CHAIN_WRAPPER_REGISTER_HR;
}

/* DllCanUnloadNow: counts, then a tail jump through the import of the wrapper's own name. */
__asm__(
    ".text\n"
    ".globl _DllCanUnloadNow@0\n"
    "_DllCanUnloadNow@0:\n"
    "    lock incl _chain_unload_calls\n"
    "    jmp *__imp__real_DllCanUnloadNow@0\n"
    ".section .drectve\n"
    ".ascii \" -export:DllCanUnloadNow@0\"\n"
    ".text\n");

__declspec(dllexport) void chain_next_set_callback(chain_callback function, void* context)
{
    callback = function;
    callback_context = context;
}

__declspec(dllexport) void chain_next_use_helper(int on)
{
    use_helper = on;
}

/* After a call left by longjmp or an exception: its DirectInput8Create no longer runs. */
__declspec(dllexport) void chain_next_forget_running(void)
{
    creating = 0;
}

__declspec(dllexport) void chain_next_counts(struct chain_counts* counts)
{
    counts->create_calls = create_calls;
    counts->class_calls = class_calls;
    counts->unload_calls = chain_unload_calls;
    counts->class_in_create = class_in_create;
    counts->create_real_wrong = create_real_wrong;
    counts->helper_hr = helper_hr;
}

struct own_thread {
    HRESULT create_hr;
    HRESULT class_hr;
};

static DWORD WINAPI own_thread_main(void* context)
{
    struct own_thread* results = context;
    void* object = NULL;
    results->create_hr =
        real_DirectInput8Create(GetModuleHandleW(NULL), 0x0100, &chain_iid_input8a, &object, NULL);
    results->class_hr = real_DllGetClassObject(&chain_no_class, &chain_iid_input8a, &object);
    return 0;
}

/* A thread of the wrapper's own calls DirectInput8Create and DllGetClassObject through its
   import; their results. */
__declspec(dllexport) void chain_next_call_on_own_thread(HRESULT* create_hr, HRESULT* class_hr)
{
    struct own_thread results = {E_FAIL, E_FAIL};
    HANDLE thread = CreateThread(NULL, 0, own_thread_main, &results, 0, NULL);
    if (thread != NULL) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    *create_hr = results.create_hr;
    *class_hr = results.class_hr;
}

/* Which module the wrapper's own name gives it, loaded without a path and through its import:
   1 when that is the module of that name beside the executable (the loader). */
__declspec(dllexport) void chain_next_own_name(int* loaded_is_beside, int* import_is_beside)
{
    HMODULE beside = (HMODULE)loaded_beside_executable(L"dinput8.dll");
    HMODULE loaded = LoadLibraryW(L"dinput8.dll");
    *loaded_is_beside = loaded != NULL && loaded == beside;
    if (loaded != NULL) {
        FreeLibrary(loaded);
    }
    HMODULE imported = NULL;
    const void* import = NULL;
    HRESULT(WINAPI * function)
    (HINSTANCE, DWORD, const void*, void**, void*) = real_DirectInput8Create;
    memcpy(&import, &function, sizeof import);
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        (LPCWSTR)import, &imported);
    *import_is_beside = imported != NULL && imported == beside;
}
