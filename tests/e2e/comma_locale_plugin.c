/* A plug-in that only sets the C runtime's process-wide locale to German, whose decimal point
   is a comma, as a host or another plug-in may do. At process attach it writes two lines to
   the host's standard output: "comma_locale=<the name setlocale returned, or <none>>" and
   "comma_locale_half=<0.5 printed with "%.1f">", which shows whether the locale took effect. */
#include <windows.h>

#include <locale.h>
#include <stdio.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)self;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        const char* name = setlocale(LC_ALL, "German_Germany.1252");
        char text[300];
        int length = snprintf(text, sizeof text, "comma_locale=%s\ncomma_locale_half=%.1f\n",
                              name != NULL ? name : "<none>", 0.5);
        DWORD written;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)length, &written, NULL);
    }
    return TRUE;
}
