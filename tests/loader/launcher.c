/* A launcher beside the game: it loads a proxy DLL by name at run time, as a launcher or a
   settings tool that uses the same DLL does, without importing it. Prints proxy_loaded (1 when
   the name resolved to the file beside the launcher), plugins_loaded (the *.asi modules in
   the process afterwards) and their plugin_<i> paths.
   Usage: launcher.exe <dll name> [scramble]; with "scramble" the launcher first puts junk
   into its own header's e_lfanew, as protectors do once a program runs.
   Built with LAUNCHER_STARTS_GAME, it is instead a game's launcher as players meet it: it
   imports winmm and version, starts game.exe beside it with its own arguments, passes its
   output on and ends with its exit status. */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host/loaded_plugins.h"

#ifdef LAUNCHER_STARTS_GAME
int wmain(int argc, wchar_t** argv)
{
    (void)timeGetTime(); /* the imports a launcher's sound and version checks make */
    (void)GetFileVersionInfoSizeW(argv[0], NULL);
    wchar_t folder[MAX_PATH];
    const size_t base = exe_folder(folder, MAX_PATH);
    wchar_t game[MAX_PATH];
    wchar_t line[4096];
    if (base == 0 || _snwprintf(game, MAX_PATH, L"%lsgame.exe", folder) < 0) {
        return 3;
    }
    int at = _snwprintf(line, 4096, L"\"%ls\"", game);
    for (int i = 1; i < argc && at > 0 && at < 4000; ++i) {
        at += _snwprintf(line + at, 4096 - (size_t)at, L" \"%ls\"", argv[i]);
    }
    if (at < 0 || at >= 4000) {
        return 3;
    }
    fflush(stdout);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(game, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "launcher: game.exe does not start (error %lu)\n", GetLastError());
        return 4;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)status;
}
#else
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
#endif
