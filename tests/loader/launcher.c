/* A launcher beside the game: it loads a proxy DLL by name at run time, as a launcher or a
   settings tool that uses the same DLL does, without importing it. Prints proxy_loaded (1 when
   the name resolved to the file beside the launcher), plugins_loaded (the *.asi modules in
   the process afterwards) and their plugin_<i> paths.
   Usage: launcher.exe <dll name> */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "loaded_plugins.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: launcher <dll name>\n");
        return 2;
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
