/* The plug-ins in the process as a test program sees them: how many *.asi modules it holds and
   their paths in load order. Windows only, C. */
#include "loaded_plugins.h"

#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* Walks the process's module list through Toolhelp snapshots and prints or returns what matches.
   Each walk takes a fresh snapshot and closes it before returning, so results describe the modules
   at the time of the call and nothing is kept between calls. Paths and names are compared without
   regard to case. The folder length from exe_folder serves two ways: printing strips that many
   characters from a path, and the lookup by name appends the name at that offset. */
static int ends_with_asi(const wchar_t* path)
{
    size_t length = wcslen(path);
    return length > 4 && _wcsicmp(path + length - 4, L".asi") == 0;
}

int count_loaded_plugins(void)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    MODULEENTRY32W entry;
    /* Module32FirstW fails unless dwSize is set beforehand, and the count would then stay 0. */
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Module32FirstW(snapshot, &entry); more;
         more = Module32NextW(snapshot, &entry)) {
        count += ends_with_asi(entry.szExePath);
    }
    CloseHandle(snapshot);
    return count;
}

/* The executable's folder with its final backslash; its length in characters. */
size_t exe_folder(wchar_t* folder, unsigned long capacity)
{
    DWORD length = GetModuleFileNameW(NULL, folder, capacity);
    /* A path that does not fit is truncated and reported as length == capacity, so >= rejects it
       along with outright failure. */
    if (length == 0 || length >= capacity) {
        return 0;
    }
    /* Cuts after the last backslash: "C:\a\h.exe" shrinks from 10 characters to 5, leaving
       "C:\a\". */
    while (length > 0 && folder[length - 1] != L'\\') {
        --length;
    }
    folder[length] = 0;
    return length;
}

void print_utf8(const char* key, const wchar_t* text)
{
    char utf8[4 * MAX_PATH];
    /* The length -1 converts up to and including the terminator, so utf8 needs none added; text
       too long for the buffer prints as "?". */
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL) == 0) {
        strcpy(utf8, "?");
    }
    printf("%s=%s\n", key, utf8);
}

void print_loaded_plugins(void)
{
    wchar_t folder[MAX_PATH];
    const size_t base = exe_folder(folder, MAX_PATH);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    MODULEENTRY32W entry;
    entry.dwSize = sizeof entry;
    int index = 0;
    for (BOOL more = Module32FirstW(snapshot, &entry); more;
         more = Module32NextW(snapshot, &entry)) {
        if (!ends_with_asi(entry.szExePath)) {
            continue;
        }
        char key[32];
        /* index advances only for matching modules, so the printed numbers run from 0 without
           gaps. */
        snprintf(key, sizeof key, "plugin_%d", index++);
        const int below = base > 0 && _wcsnicmp(entry.szExePath, folder, base) == 0;
        print_utf8(key, below ? entry.szExePath + base : entry.szExePath);
    }
    CloseHandle(snapshot);
}

static int ends_with(const wchar_t* text, const wchar_t* tail)
{
    size_t length = wcslen(text);
    size_t tail_length = wcslen(tail);
    return length >= tail_length && _wcsicmp(text + length - tail_length, tail) == 0;
}

void print_chain_modules(void)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    MODULEENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more;
         more = Module32NextW(snapshot, &entry)) {
        if (ends_with(entry.szModule, L".next.dll")) {
            print_utf8("next_module", entry.szModule);
        }
        const char* (*report)(void) = (const char* (*)(void))(void (*)(void))GetProcAddress(
            entry.hModule, "aa_test_mod_report");
        if (report != NULL) {
            print_utf8("mod_module", entry.szModule);
            /* fputs adds no newline, so the report has to end its own lines. */
            fputs(report(), stdout);
        }
    }
    CloseHandle(snapshot);
}

void* loaded_beside_executable(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const size_t base = exe_folder(path, MAX_PATH);
    /* Leaves room for the terminator: with MAX_PATH 260 and a base of 250, a 9-character name fits
       and a 10-character one returns NULL. */
    if (base == 0 || base + wcslen(name) >= MAX_PATH) {
        return NULL;
    }
    wcscpy(path + base, name);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) {
        return NULL;
    }
    MODULEENTRY32W entry;
    entry.dwSize = sizeof entry;
    HMODULE found = NULL;
    for (BOOL more = Module32FirstW(snapshot, &entry); more && found == NULL;
         more = Module32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExePath, path) == 0) {
            found = entry.hModule;
        }
    }
    CloseHandle(snapshot);
    /* The snapshot adds no reference to the module, so the handle is good only while something
       else keeps it loaded. */
    return found;
}
