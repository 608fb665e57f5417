/* A program that imports, through the toolchain's import libraries, names that the Windows SDK
   declares and Wine's DLLs lack: winmm's mmDrvInstall, winmmSetDebugLevel and winmmDbgOut (cdecl),
   version's VerQueryValueIndexW, ddraw's DDGetAttachedSurfaceLcl and GetDDSurfaceLocal. It calls
   each through its import with zeroed arguments of the declared size and prints, per name:
     <name>_module   the file name of the module its import leads into, or "none"
     <name>_result   the callee's eax, 0xXXXXXXXX
     <name>_popped   the argument bytes the callee popped
   then done=1. Each line is flushed before the next call, so a crash shows where it happened. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

uint32_t aa_call_with_zero_args(const void* function, uint32_t argBytes, uint32_t* popped);

/* The declarations the import libraries decorate (_name@bytes); winmmDbgOut is cdecl. */
__declspec(dllimport) UINT WINAPI mmDrvInstall(HANDLE driver, LPCWSTR entry, UINT flags);
__declspec(dllimport) void WINAPI winmmSetDebugLevel(DWORD level);
__declspec(dllimport) void __cdecl winmmDbgOut(LPCSTR format, ...);
__declspec(dllimport) BOOL WINAPI
    VerQueryValueIndexW(const void* block, LPCWSTR subBlock, DWORD index, void** key, void** value,
                        PUINT length);
__declspec(dllimport) HRESULT WINAPI
    DDGetAttachedSurfaceLcl(void* surface, void* caps, void** attached);
__declspec(dllimport) HRESULT WINAPI
    GetDDSurfaceLocal(void* directDraw, HANDLE surface, void** local);

struct imported {
    const char* name;
    void (*function)(void); /* where the import leads */
    uint32_t argBytes;      /* pushed: the declared size (a cdecl callee still gets its format) */
};

static void print_module(const char* name, const void* code)
{
    HMODULE module = NULL;
    char path[MAX_PATH] = "none";
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            (LPCSTR)code, &module) &&
        GetModuleFileNameA(module, path, MAX_PATH) == 0) {
        strcpy(path, "none");
    }
    const char* base = strrchr(path, '\\');
    printf("%s_module=%s\n", name, base != NULL ? base + 1 : path);
    fflush(stdout);
}

int main(void)
{
    const struct imported imports[] = {
        {"mmDrvInstall", (void (*)(void))mmDrvInstall, 12},
        {"winmmSetDebugLevel", (void (*)(void))winmmSetDebugLevel, 4},
        {"winmmDbgOut", (void (*)(void))winmmDbgOut, 4},
        {"VerQueryValueIndexW", (void (*)(void))VerQueryValueIndexW, 24},
        {"DDGetAttachedSurfaceLcl", (void (*)(void))DDGetAttachedSurfaceLcl, 12},
        {"GetDDSurfaceLocal", (void (*)(void))GetDDSurfaceLocal, 12},
    };
    for (size_t i = 0; i < sizeof imports / sizeof imports[0]; ++i) {
        const struct imported* import = &imports[i];
        const void* code;
        memcpy(&code, &import->function, sizeof code);
        print_module(import->name, code);
        uint32_t popped = 0xFFFFFFFF;
        const uint32_t result = aa_call_with_zero_args(code, import->argBytes, &popped);
        printf("%s_result=0x%08lX\n%s_popped=%lu\n", import->name, (unsigned long)result,
               import->name, (unsigned long)popped);
        fflush(stdout);
    }
    printf("done=1\n");
    return 0;
}
