/*
 * Checks the path resolution as pure string work, with no file or module involved: a module path
 * and a file name go in, and the joined path is compared whole. Narrow rows cover the choice
 * between colon, folder and extension forms, and UTF-16 text shows that the same template leaves
 * other characters alone.
 */
#include "settings/settings_path.h"

#include <gtest/gtest.h>

namespace aa {
namespace {

TEST(ResolveSettingsPath, FileNameFormsAgainstTheModulePath)
{
    struct Row {
        const char* modulePath;
        const char* fileName;
        const char* path;
    };
    // With an empty module path the search for '.' finds nothing, the whole empty string is kept,
    // and the result is just ".ini".
    const Row rows[] = {
        {"C:\\Game\\plugins\\display.dll", "", "C:\\Game\\plugins\\display.ini"},
        {"C:\\Game\\plugins\\display.dll", "extra.ini", "C:\\Game\\plugins\\extra.ini"},
        {"C:\\Game\\plugins\\display.dll", "conf\\extra.ini", "C:\\Game\\plugins\\conf\\extra.ini"},
        {"C:\\Game\\plugins\\display.dll", "D:\\cfg\\extra.ini", "D:\\cfg\\extra.ini"},
        {"C:\\Game\\plugins\\display.dll", "odd:name", "odd:name"},
        {"C:\\Game\\plugins\\display.dll", "\\extra.ini", "C:\\Game\\plugins\\\\extra.ini"},
        {"C:\\Game\\plugins\\display", "", "C:\\Game\\plugins\\display.ini"},
        {"C:\\Game\\plugins\\display.x.asi", "", "C:\\Game\\plugins\\display.x.ini"},
        {"C:\\Game.v2\\plugins\\display", "", "C:\\Game.ini"},  // the last '.' of the whole path
        {"display", "", "display.ini"},
        {"display.dll", "extra.ini", "extra.ini"},  // no folder in the module path
        {"", "", ".ini"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.modulePath << " + '" << row.fileName << "'");
        // Naming the character type explicitly turns off deduction, which lets plain C strings
        // convert to the string_view parameters.
        EXPECT_EQ(ResolveSettingsPath<char>(row.modulePath, row.fileName), row.path);
    }
}

TEST(ResolveSettingsPath, WideCharactersBeyondAnyCodePageStayAsTheyAre)
{
    const std::u16string folder = u"C:\\\u0418\u0433\u0440\u044B\\\u6E38\u620F\\";
    EXPECT_EQ(ResolveSettingsPath<char16_t>(folder + u"anyaspect.asi", u""),
              folder + u"anyaspect.ini");
    EXPECT_EQ(ResolveSettingsPath<char16_t>(folder + u"anyaspect.asi", u"\u8BBE\u7F6E.ini"),
              folder + u"\u8BBE\u7F6E.ini");
}

}  // namespace
}  // namespace aa
