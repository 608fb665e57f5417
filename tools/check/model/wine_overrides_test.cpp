// Wine's DLL overrides as the checker reads them: the load-order text by Wine's own rule, the
// variable's entries, and the order of the places Wine looks in.
#include "tools/check/model/wine_overrides.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

TEST(WineOverrides, LoadOrderTextReadsAsWineReadsIt)
{
    const struct {
        const char* text;
        WineLoadOrder order;
    } cases[] = {
        {"n,b", WineLoadOrder::NativeBuiltin},
        {"native,builtin", WineLoadOrder::NativeBuiltin},
        {"N", WineLoadOrder::Native},
        {"b,n", WineLoadOrder::BuiltinNative},
        {"builtin", WineLoadOrder::Builtin},
        {"", WineLoadOrder::Disabled},
        {" n , b ", WineLoadOrder::NativeBuiltin},
        {"x", WineLoadOrder::Disabled},
        {"n,n,b", WineLoadOrder::NativeBuiltin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(ParseWineLoadOrder(c.text)), static_cast<int>(c.order))
            << "\"" << c.text << "\"";
    }
}

TEST(WineOverrides, FindsTheEntryOfANameInTheVariable)
{
    const struct {
        const char* variable;
        const char* module;
        const char* mode;  // nullptr: not listed
    } cases[] = {
        {"mscoree,mshtml=;dinput8=n,b", "dinput8", "n,b"},
        {"mscoree,mshtml=;DInput8 , dsound=n", "dsound", "n"},
        {"mscoree,mshtml=", "mshtml", ""},
        {"dinput8.dll=n,b", "dinput8", nullptr},  // Wine compares the name without ".dll"
        {"*dinput8=n", "*dinput8", "n"},
        {"dinput8=n", "*dinput8", nullptr},
        {"dinput", "dinput", nullptr},
        {"", "dinput8", nullptr},
        // A name listed twice: the later entry replaces the earlier one (measured under
        // Wine 8.0: a program with its own dinput8.dll beside it got Wine's builtin with the
        // first and third texts, its own with the second, and none with the fourth).
        {"dinput8=n,b;dinput8=b", "dinput8", "b"},
        {"dinput8=b;dinput8=n,b", "dinput8", "n,b"},
        {"dinput8=n;dinput8,dsound=b", "dinput8", "b"},
        {"dinput8=n;dinput8=", "dinput8", ""},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> mode = FindOverride(c.variable, c.module);
        EXPECT_EQ(mode.has_value(), c.mode != nullptr) << c.variable << " / " << c.module;
        if (mode && c.mode != nullptr) {
            EXPECT_EQ(*mode, c.mode) << c.variable << " / " << c.module;
        }
    }
}

TEST(WineOverrides, StarredNameFirstThenTheVariableThenTheGamesKeyThenThePrefixKey)
{
    WineSetting wine;
    wine.underWine = true;
    wine.exeName = "game.exe";
    wine.variable = "dinput8=b";
    wine.app = {{"dinput8", "native"}};
    wine.prefixWide = {{"*dinput8", "native,builtin"}};
    WineJudgement judged = JudgeWineLoad(wine, "DINPUT8.DLL");
    EXPECT_EQ(judged.source, "HKCU\\Software\\Wine\\DllOverrides") << "\"*dinput8\" comes first";
    EXPECT_TRUE(LoadsNativeFirst(judged.order));
    wine.variable = "dinput8=n,b;*dinput8=b";  // "*dinput8" first, wherever it stands
    judged = JudgeWineLoad(wine, "dinput8.dll");
    EXPECT_EQ(judged.entry, "*dinput8=b");
    wine.variable = "dinput8=b";
    wine.prefixWide.clear();
    judged = JudgeWineLoad(wine, "dinput8.dll");
    EXPECT_EQ(judged.source, "WINEDLLOVERRIDES");
    EXPECT_EQ(judged.entry, "dinput8=b");
    wine.variable.reset();
    judged = JudgeWineLoad(wine, "dinput8.dll");
    EXPECT_EQ(judged.source, "HKCU\\Software\\Wine\\AppDefaults\\game.exe\\DllOverrides");
    EXPECT_EQ(static_cast<int>(judged.order), static_cast<int>(WineLoadOrder::Native));
    wine.app.clear();
    judged = JudgeWineLoad(wine, "dinput8.dll");
    EXPECT_EQ(static_cast<int>(judged.order), static_cast<int>(WineLoadOrder::Default));
    EXPECT_FALSE(LoadsNativeFirst(judged.order));
}

}  // namespace
}  // namespace aa::check
