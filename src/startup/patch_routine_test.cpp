// The patch routine in a real Windows process that holds none of the host's sequences: it
// answers the skip setting and writes nothing.
#include "startup/patch_routine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "display/display_metrics.h"

namespace aa {
namespace {

// The settings file beside this test executable: its own name with ".ini".
std::string SettingsPathOfThisModule()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.rfind('.')) + ".ini";
}

TEST(PatchAndChooseExit, AnswersTheSkipSettingAndWritesNothingWithoutHostSites)
{
    // This test process holds none of the host's sequences.
    const std::string iniPath = SettingsPathOfThisModule();
    const struct {
        const char* name;
        const char* contents;  // nullptr: no file
        int result;
    } cases[] = {
        {"no settings file", nullptr, 1},
        {"SkipIntro 0", "[MAIN]\nSkipIntro=0\nFOVFactor=1.5\n", 0},
        {"SkipIntro 2", "[MAIN]\nSkipIntro=2\n", 1},
        {"other section only", "[OTHER]\nSkipIntro=0\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(iniPath.c_str());
        if (c.contents != nullptr) {
            std::ofstream(iniPath) << c.contents;
        }
        const DisplayMetricsBlock before = DisplayMetrics;
        EXPECT_EQ(PatchAndChooseExit(), c.result);
        EXPECT_EQ(std::memcmp(&before, &DisplayMetrics, sizeof before), 0);
    }
    DeleteFileA(iniPath.c_str());
}

}  // namespace
}  // namespace aa
