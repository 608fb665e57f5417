#include "tools/check/platform/console_wait.h"

#include "tools/check/platform/wine_setting.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace aa::check {

#ifdef _WIN32
bool ConsoleIsOwn()
{
    // Under Wine a program started from a Unix terminal is also alone on its console, but that
    // console has no window; Explorer and `wine start` open a console window.
    if (RunsUnderWine() && GetConsoleWindow() == nullptr) {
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

namespace {

// Prints prompt and waits for a key press on the console; the key's character.
wchar_t WaitForKey(const char* prompt)
{
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return record.Event.KeyEvent.uChar.UnicodeChar;
        }
    }
    return 0;
}

}  // namespace

void WaitForKeyIfConsoleIsOwn()
{
    if (ConsoleIsOwn()) {
        WaitForKey("\nPress any key to close this window.\n");
    }
}

bool AskToInstallIfConsoleIsOwn()
{
    if (!ConsoleIsOwn()) {
        return false;
    }
    const wchar_t key = WaitForKey("\nPress I to install or repair, any other key to close.\n");
    return key == L'i' || key == L'I';
}
#else
bool ConsoleIsOwn()
{
    return false;
}

void WaitForKeyIfConsoleIsOwn() {}

bool AskToInstallIfConsoleIsOwn()
{
    return false;
}
#endif

}  // namespace aa::check
