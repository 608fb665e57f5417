// Plug-in file names: which names count, and the load order (ASCII case folded, by code unit).
#include "loader/plugin_names.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace aa::loader {
namespace {

TEST(PluginNames, OnlyTheAsiExtensionInAnyCase)
{
    const struct {
        const char16_t* name;
        bool plugin;
        // clang-format off
    } cases[] = {
        {u"anyaspect.asi", true}, {u"A.ASI", true}, {u"x.AsI", true}, {u"\u00e9t\u00e9.asi", true},
        {u".asi", false}, {u"asi", false}, {u"a.asix", false}, {u"a.as", false}, {u"a.asi.bak", false},
        {u"a_asi", false}, {u"", false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)).c_str());
        EXPECT_EQ(IsPluginName(c.name), c.plugin);
    }
}

TEST(PluginNames, OrderFoldsAsciiCaseOnly)
{
    std::vector<std::u16string> names = {u"b.asi", u"_x.asi", u"A.asi",  u"\u00e9.asi", u"a1.asi",
                                         u"Z.asi", u"1.asi",  u"ab.asi", u"\u00c9.asi"};
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return ComparePluginNames(a.c_str(), b.c_str()) < 0;
    });
    // '.' (2E) < '1' (31) < 'A' (41) < 'Z' (5A) < '_' (5F, after the folded letters) < U+00C9 < U+00E9.
    const std::vector<std::u16string> expected = {u"1.asi",  u"A.asi",      u"a1.asi",
                                                  u"ab.asi", u"b.asi",      u"Z.asi",
                                                  u"_x.asi", u"\u00c9.asi", u"\u00e9.asi"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ComparePluginNames(u"Plugin.ASI", u"plugin.asi"), 0);
    EXPECT_LT(ComparePluginNames(u"a.asi", u"a.asi2"), 0);
    EXPECT_GT(ComparePluginNames(u"ab", u"a"), 0);
}

}  // namespace
}  // namespace aa::loader
