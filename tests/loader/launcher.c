/* A launcher beside the game: it loads a proxy DLL by name at run time, as a launcher or a
   settings tool that uses the same DLL does, without importing it. Prints proxy_loaded (1 when
   the name resolved to the file beside the launcher), plugins_loaded (the *.asi modules in
   the process afterwards) and their plugin_<i> paths.
   Usage: launcher.exe <dll name> [scramble]; with "scramble" the launcher first puts junk
   into its own header's e_lfanew, as protectors do once a program runs. */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host/loaded_plugins.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && !(argc == 3 && wcscmp(argv[2], L"scramble") == 0)) {
        fprintf(stderr, "usage: launcher <dll name> [scramble]\n");
        return 2;
    }
    if (argc == 3) {
        BYTE* header = (BYTE*)GetModuleHandleW(NULL);
        DWORD old;
        const DWORD junk = 0x7FFFFFF0;
        VirtualProtect(header, 0x1000, PAGE_READWRITE, &old);
        memcpy(header + 0x3C, &junk, sizeof junk);
    }
    HMODULE proxy = LoadLibraryW(argv[1]);
    wchar_t path[MAX_PATH] = L"";
    wchar_t folder[MAX_PATH];
    const size_t base = exe_folder(folder, MAX_PATH);
    if (proxy != NULL) {
        GetModuleFileNameW(proxy, path, MAX_PATH);
    }
    printf("proxy_loaded=%d\n", proxy != NULL && base > 0 && _wcsnicmp(path, folder, base) == 0 &&
                                    wcschr(path + base, L'\\') == NULL);
    printf("plugins_loaded=%d\n", count_loaded_plugins());
    print_loaded_plugins();
    fflush(stdout);
    return 0;
}
