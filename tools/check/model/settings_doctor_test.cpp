// The settings doctor over files the tests write: each value as the plug-in's reader gives it,
// with its line, and the findings a player needs, for quoted values above all.
#include "tools/check/model/settings_doctor.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_tree.h"

namespace aa::check {
namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        out += "  " + line + "\n";
    }
    return out.empty() ? "  none\n" : out;
}

// A pair of double quotes around a value is the value inside them, to the doctor as to the
// plug-in: no finding for a quoted number, the range warning for a quoted factor of 0 or
// below, and the caret of a comma inside the quotes under the comma.
TEST(SettingsDoctor, AQuotedValueReadsAsTheValueInsideTheQuotes)
{
    struct Case {
        const char* name;
        std::string ini;
        std::string skipIntro, fovFactor;
        uint32_t skipLine, fovLine;
        std::vector<std::string> warnings;  // each the start of a finding, in order
    };
    // clang-format off
    const Case cases[] = {
        {"quoted numbers", "[MAIN]\nSkipIntro=\"0\"\nFOVFactor=\"1.2\"\n", "0", "1.2", 2, 3, {}},
        {"quotes after blanks, comment behind", "[MAIN]\n\nSkipIntro = \"0\" ; play it\nFOVFactor = \"1.25\"\n",
         "0", "1.25", 3, 4, {}},
        {"a quoted zero factor", "[MAIN]\nFOVFactor=\"0\"\n", "1", "0.0", 0, 2,
         {"line 2: FOVFactor reads as 0.0, outside its useful range (above 0 and below 2"}},
        {"a quoted negative factor", "[MAIN]\nFOVFactor=\"-1\"\n", "1", "-1.0", 0, 2,
         {"line 2: FOVFactor reads as -1.0, outside its useful range"}},
        {"a quoted comma decimal", "[MAIN]\nFOVFactor=\"1,2\"\n", "1", "1.0", 0, 2,
         {"line 2: FOVFactor=1,2 reads as 1.0: the number ends here and the rest is dropped (write a "
          "decimal point: 1.2)\n    FOVFactor=\"1,2\"\n                ^"}},
        {"quotes not around the whole value", "[MAIN]\nSkipIntro=\"0\"x\n", "1", "1.0", 2, 0,
         {"line 2: SkipIntro=\"0\"x is not a number the plug-in reads: it reads as the default 1"}},
        {"an empty pair of quotes", "[MAIN]\nFOVFactor=\"\"\n", "1", "0.0", 0, 2,
         {"line 2: FOVFactor= holds no number: it reads as 0.0",
          "line 2: FOVFactor reads as 0.0, outside its useful range"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FileTree tree;
        tree.Write("anyaspect.ini", c.ini);
        const SettingsFileReport report = ExamineSettingsFile(tree.Path("anyaspect.ini"));
        ASSERT_EQ(report.warnings.size(), c.warnings.size()) << Joined(report.warnings);
        for (size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_EQ(report.warnings[i].substr(0, c.warnings[i].size()), c.warnings[i])
                << "finding " << i;
        }
        ASSERT_EQ(report.values.size(), 2u);
        EXPECT_EQ(report.values[0].value, c.skipIntro) << "SkipIntro";
        EXPECT_EQ(report.values[0].line, c.skipLine) << "SkipIntro's line";
        EXPECT_EQ(report.values[1].value, c.fovFactor) << "FOVFactor";
        EXPECT_EQ(report.values[1].line, c.fovLine) << "FOVFactor's line";
    }
}

// The shipped settings file and both READMEs give the factor's useful range as the settings
// table holds it, in the words of the doctor's warning.
TEST(SettingsDoctor, TheShippedTextsGiveTheFactorsUsefulRangeFromTheTable)
{
    const std::string range = UsefulRangeText(kFovFactor);
    EXPECT_EQ(range, "above 0 and below 2");
    for (const char* path : {ANYASPECT_SHIPPED_INI, ANYASPECT_PLAYER_README, ANYASPECT_README}) {
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        ASSERT_FALSE(text.empty()) << path;
        EXPECT_NE(text.find(range), std::string::npos) << path << ": expected \"" << range << "\"";
    }
}

}  // namespace
}  // namespace aa::check
