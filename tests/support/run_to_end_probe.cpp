// The harness's own check: a program that ends by the argument's way, for
// tests/support/run_to_end_test.sh. "return" returns from main, "exit" calls exit, "terminate"
// ends the process from outside the C runtime with status 0, as a stopped Wine server does.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const char* way = argc > 1 ? argv[1] : "return";
    if (std::strcmp(way, "exit") == 0) {
        std::exit(3);
    }
    if (std::strcmp(way, "terminate") == 0) {
        TerminateProcess(GetCurrentProcess(), 0);
    }
    return 0;
}
