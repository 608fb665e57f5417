// Loads the built plug-in into this real process: the entry point must let the load go on.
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
    std::printf("PASS: %s loaded at %p\n", argv[1], static_cast<void*>(module));
    return 0;
}
