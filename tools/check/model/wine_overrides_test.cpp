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
        // Measured under Wine 8 with the test host: the last entry of a name decides.
        {"dinput8=b;dinput8=n,b", "dinput8", "n,b"},
        {"dinput8=n,b;dinput8=b", "dinput8", "b"},
        {"dinput8,dinput8=b", "dinput8", "b"},
        {"dsound dinput8=n", "dinput8", "n"},  // a space separates names too (measured)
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

// The override line the checker advises keeps every other entry the player's game ran with.
TEST(WineOverrides, TheAdvisedOverrideKeepsThePlayersOtherEntries)
{
    // clang-format off
    const struct {
        const char* seen;  // nullptr: no WINEDLLOVERRIDES
        const char* stem;
        const char* merged;
    } cases[] = {
        {nullptr,                              "dinput8", "dinput8=n,b"},
        {"",                                   "dinput8", "dinput8=n,b"},
        {"dinput8,dsound=n,b",                 "dinput8", "dinput8,dsound=n,b"},
        {"dsound,dinput8=native,builtin",      "dinput8", "dsound,dinput8=native,builtin"},
        {"dsound=n,b",                         "dinput8", "dsound,dinput8=n,b"},
        {"dsound=n",                           "dinput8", "dsound=n;dinput8=n,b"},
        {"dinput8=b;d3d9=n",                   "dinput8", "d3d9=n;dinput8=n,b"},
        {"dinput8,dsound=b",                   "dinput8", "dsound=b;dinput8=n,b"},
        {"winemenubuilder.exe=d;mscoree=",     "dinput8", "winemenubuilder.exe=d;mscoree=;dinput8=n,b"},
        {"DInput8=n,b",                        "dinput8", "DInput8=n,b"},
        {"*dinput8=b;dsound=n,b",              "dinput8", "dsound,dinput8=n,b"},
        {"dinput8=n,b;dinput8=b",              "dinput8", "dinput8=n,b"},
        {"d3d9=n,b;;dsound=n,b",               "winmm",   "d3d9,winmm=n,b;dsound=n,b"},
        {"dsound dinput8 = n,b",               "dinput8", "dsound dinput8 = n,b"},
        {"dsound=n,b;junk",                    "dinput8", "dsound,dinput8=n,b;junk"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const std::optional<std::string> seen =
            c.seen ? std::optional<std::string>(c.seen) : std::nullopt;
        const std::string merged = MergedOverrides(seen, c.stem);
        EXPECT_EQ(merged, c.merged)
            << "seen \"" << (c.seen ? c.seen : "(unset)") << "\", " << c.stem;
        // Read back as Wine reads it: the stem native-then-builtin, every other name as seen.
        EXPECT_EQ(ParseWineLoadOrder(FindOverride(merged, c.stem).value_or("x")),
                  WineLoadOrder::NativeBuiltin)
            << "merged \"" << merged << "\"";
        if (c.seen != nullptr) {
            for (const char* other : {"dsound", "d3d9", "mscoree", "winemenubuilder.exe"}) {
                if (std::string(other) != c.stem) {
                    EXPECT_EQ(FindOverride(merged, other), FindOverride(c.seen, other))
                        << "merged \"" << merged << "\", " << other;
                }
            }
        }
    }
}

// A Steam game's launch options read from Steam's files: the line to paste merges their own
// WINEDLLOVERRIDES (Proton's entries come after it on their own) and keeps the rest of the line;
// an entry of theirs that keeps the loader out is named, one that Proton's own entries beat or
// that loads native first is not.
TEST(WineOverrides, TheLaunchOptionsReadFromSteam)
{
    const std::string proton = "steam.exe=b;d3d11=n;d3d10core=n;d3d9=n";
    const struct {
        const char* name;
        std::optional<std::string> own;  // the launch options' WINEDLLOVERRIDES
        const char* rest;
        const char* stem;
        const char* line;     // SteamOverrideLine
        const char* keepOut;  // LaunchOptionsKeepOut; "" for none
    } cases[] = {
        {"none set", std::nullopt, "%command%", "dinput8",
         "WINEDLLOVERRIDES=\"dinput8=n,b\" %command%", ""},
        {"builtin in the options", "dinput8=b", "PROTON_LOG=1 %command% -w", "dinput8",
         "WINEDLLOVERRIDES=\"dinput8=n,b\" PROTON_LOG=1 %command% -w", "dinput8=b"},
        {"another mod's entry kept", "winmm=n,b;dinput8=", "%command%", "dinput8",
         "WINEDLLOVERRIDES=\"winmm,dinput8=n,b\" %command%", "dinput8="},
        {"starred entry", "*dinput8=b", "%command%", "dinput8",
         "WINEDLLOVERRIDES=\"dinput8=n,b\" %command%", "*dinput8=b"},
        {"already native first", "dinput8=n,b", "%command%", "dinput8",
         "WINEDLLOVERRIDES=\"dinput8=n,b\" %command%", ""},
        {"Proton's own entry wins", "d3d9=b", "%command%", "d3d9",
         "WINEDLLOVERRIDES=\"d3d9=n,b\" %command%", ""},
    };
    for (const auto& c : cases) {
        WineSetting wine;
        wine.underWine = true;
        wine.proton = false;
        wine.variable = c.own ? *c.own + ";" + proton : proton;
        wine.launch = SteamLaunchSeen{"", c.own, c.rest, {"1001"}};
        EXPECT_EQ(SteamOverrideLine(c.stem, wine), c.line) << c.name << ": SteamOverrideLine";
        EXPECT_EQ(TerminalOverrideLine(c.stem, wine), std::nullopt)
            << c.name << ": no terminal line for a game Steam starts";
        EXPECT_EQ(LaunchOptionsKeepOut(wine, c.stem).value_or(""), c.keepOut)
            << c.name << ": LaunchOptionsKeepOut";
    }
}

}  // namespace
}  // namespace aa::check
