// Loads the built plug-in into this real process, which holds no entry routine of a host: the
// entry point must let the load go on at once, starting no thread (this code never changes),
// and the module must stay mapped when the process asks to unload it, since its hooks on the
// start-up calls run its code.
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
    Sleep(200);
    GetTickCount();  // a hooked call of this program's, which looks at its code
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(module, &info, sizeof info) == 0 || info.State != MEM_COMMIT) {
        std::fprintf(stderr, "FAIL: the plug-in was unmapped while its hooks are on\n");
        return 1;
    }
    const int threadsAdded = count_own_threads() - threadsBefore;
    if (threadsAdded != 0) {
        std::fprintf(stderr, "FAIL: %d threads added; none should be\n", threadsAdded);
        return 1;
    }
    std::printf("PASS: %s loaded at %p, stays mapped, no thread added\n", argv[1],
                static_cast<void*>(module));
    return 0;
}
