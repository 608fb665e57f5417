// Linked into every Windows test program: after main has returned (or exit was called), writes
// "ran to its end" into the file that ANYASPECT_TEST_END_FILE names, so that cmake/wine-test.sh
// can tell a finished test from one whose process was cut off with status 0. The variable is
// taken out of the environment at start, so that no program the test starts writes the line.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kVariable = "ANYASPECT_TEST_END_FILE";

class RunToEnd {
public:
    RunToEnd()
    {
        char buffer[1024];
        const DWORD length = GetEnvironmentVariableA(kVariable, buffer, sizeof buffer);
        if (length > 0 && length < sizeof buffer) {
            path_.assign(buffer, length);
            SetEnvironmentVariableA(kVariable, nullptr);
            _putenv((std::string(kVariable) + "=").c_str());
        }
    }
    RunToEnd(const RunToEnd&) = delete;
    RunToEnd& operator=(const RunToEnd&) = delete;
    ~RunToEnd()
    {
        if (path_.empty()) {
            return;
        }
        if (FILE* file = std::fopen(path_.c_str(), "wb")) {
            std::fputs("ran to its end\n", file);
            std::fclose(file);
        }
    }

private:
    std::string path_;
};

RunToEnd runToEnd;

}  // namespace
