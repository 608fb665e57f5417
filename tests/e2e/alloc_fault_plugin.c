/* A plug-in that makes some of the real plug-in's allocations fail, so that its C++ runtime
   throws std::bad_alloc inside it: at process attach it loads anyaspect.asi from its own
   folder (or finds it loaded) and points that module's import of msvcrt's malloc at a
   version that returns NULL for every request of FAILED_SIZE bytes after the first. A value of
   FAILED_SIZE - 1 characters in the settings file is then stored once (the first request) and
   the typed read's copy of it fails. It writes "alloc_fault_hooked=1" (or 0) to the host's
   standard output at attach, and "alloc_faults=<n>" at each failure. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#define FAILED_SIZE 701

typedef void*(__cdecl* MallocFunction)(size_t);
static MallocFunction real_malloc;
static volatile LONG requests_of_size;
static volatile LONG failures;

static void write_line(const char* text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)strlen(text), &written, NULL);
}

static void* __cdecl faulting_malloc(size_t size)
{
    if (size == FAILED_SIZE && InterlockedIncrement(&requests_of_size) > 1) {
        char line[64];
        snprintf(line, sizeof line, "alloc_faults=%ld\n", InterlockedIncrement(&failures));
        write_line(line);
        return NULL;
    }
    return real_malloc(size);
}

/* The import-address-table slot of dll!function in module, or NULL. */
static ULONG_PTR* import_slot(HMODULE module, const char* dll, const char* function)
{
    BYTE* base = (BYTE*)module;
    const IMAGE_NT_HEADERS* nt =
        (const IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY* imports =
        &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_IMPORT_DESCRIPTOR* descriptor =
        (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress);
    for (; imports->Size != 0 && descriptor->Name != 0; ++descriptor) {
        if (_stricmp((const char*)(base + descriptor->Name), dll) != 0) {
            continue;
        }
        const IMAGE_THUNK_DATA* names =
            (const IMAGE_THUNK_DATA*)(base + descriptor->OriginalFirstThunk);
        IMAGE_THUNK_DATA* addresses = (IMAGE_THUNK_DATA*)(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const IMAGE_IMPORT_BY_NAME* name =
                (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)name->Name, function) == 0) {
                return (ULONG_PTR*)&addresses->u1.Function;
            }
        }
    }
    return NULL;
}

/* The real plug-in: loaded already, or loaded now from this module's folder. */
static HMODULE real_plugin(HINSTANCE self)
{
    HMODULE plugin = GetModuleHandleA("anyaspect.asi");
    if (plugin != NULL) {
        return plugin;
    }
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\') {
        --length;
    }
    if (length == 0 || length + sizeof "anyaspect.asi" > MAX_PATH) {
        return NULL;
    }
    strcpy(path + length, "anyaspect.asi");
    return LoadLibraryA(path);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    HMODULE plugin = real_plugin(self);
    ULONG_PTR* slot = plugin != NULL ? import_slot(plugin, "msvcrt.dll", "malloc") : NULL;
    if (slot != NULL) {
        real_malloc = (MallocFunction)*slot;
        DWORD previous;
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous);
        *slot = (ULONG_PTR)&faulting_malloc;
        VirtualProtect(slot, sizeof *slot, previous, &previous);
    }
    write_line(slot != NULL ? "alloc_fault_hooked=1\n" : "alloc_fault_hooked=0\n");
    return TRUE;
}
