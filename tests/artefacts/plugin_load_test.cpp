// Loads the built plug-in into this real process, which holds no entry routine of a host: the
// entry point must let the load go on at once, leaving its wait thread searching, and the
// module must stay mapped when the process asks to unload it, since that thread runs its code.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: plugin_load_test <anyaspect.asi>\n");
        return 2;
    }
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
    std::printf("PASS: %s loaded at %p and stays mapped\n", argv[1], static_cast<void*>(module));
    return 0;
}
