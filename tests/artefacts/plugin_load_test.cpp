// Loads the built plug-in into this real process, which holds no entry routine of a host: the
// entry point must let the load go on at once, leaving its one wait thread searching (it never
// finds anything here), and the module must stay mapped when the process asks to unload it,
// since that thread runs its code.
#include <windows.h>

#include <cstdio>

#include "support/own_threads.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: plugin_load_test <anyaspect.asi>\n");
        return 2;
    }
    const int threadsBefore = count_own_threads();
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "FAIL: LoadLibraryA(%s) failed, error %lu\n", argv[1], GetLastError());
        return 1;
    }
    FreeLibrary(module);
    Sleep(200);  // the wait thread keeps scanning meanwhile
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(module, &info, sizeof info) == 0 || info.State != MEM_COMMIT) {
        std::fprintf(stderr, "FAIL: the plug-in was unmapped while its wait thread runs\n");
        return 1;
    }
    const int threadsAdded = count_own_threads() - threadsBefore;
    if (threadsAdded != 1) {
        std::fprintf(stderr,
                     "FAIL: %d threads added; the one wait thread should still be searching\n",
                     threadsAdded);
        return 1;
    }
    std::printf("PASS: %s loaded at %p, stays mapped, its wait thread still searching\n", argv[1],
                static_cast<void*>(module));
    return 0;
}
