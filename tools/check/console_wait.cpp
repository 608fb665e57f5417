#include "tools/check/console_wait.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace aa::check {

#ifdef _WIN32
bool RunsUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool ConsoleIsOwn()
{
    // Under Wine a program started from a Unix terminal is also alone on its console; there is
    // no Explorer window to keep open, so it never waits.
    if (RunsUnderWine()) {
        return false;
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
        return false;  // redirected or no console: a script or another program runs the checker
    }
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKeyIfConsoleIsOwn()
{
    if (!ConsoleIsOwn()) {
        return;
    }
    std::fputs("\nPress any key to close this window.\n", stdout);
    std::fflush(stdout);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}
#else
bool RunsUnderWine()
{
    return false;
}

bool ConsoleIsOwn()
{
    return false;
}

void WaitForKeyIfConsoleIsOwn() {}
#endif

}  // namespace aa::check
