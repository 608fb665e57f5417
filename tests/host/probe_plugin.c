/* A stand-in plug-in for the runner's own tests: at process attach it writes one line to the
   host's standard output, "probe_ini=<first line of the .ini beside it>", or
   "probe_ini=<none>" when that file is absent. A first line "hang" then keeps the entry point
   from returning, so the host never finishes. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* The first line of the file beside this module with the extension replaced by ".ini". */
static void read_settings_line(HINSTANCE self, char* line, size_t size)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    char* dot = length > 0 && length < MAX_PATH ? strrchr(path, '.') : NULL;
    snprintf(line, size, "<none>");
    if (dot == NULL || (size_t)(dot - path) + 5 > sizeof path) {
        return;
    }
    strcpy(dot, ".ini");
    FILE* file = fopen(path, "r");
    if (file == NULL) {
        return;
    }
    if (fgets(line, (int)size, file) == NULL) {
        line[0] = '\0';
    }
    line[strcspn(line, "\r\n")] = '\0';
    fclose(file);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char line[256];
        read_settings_line(self, line, sizeof line);
        char text[300];
        int length = snprintf(text, sizeof text, "probe_ini=%s\n", line);
        DWORD written;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)length, &written, NULL);
        if (strcmp(line, "hang") == 0) {
            Sleep(INFINITE);
        }
    }
    return TRUE;
}
