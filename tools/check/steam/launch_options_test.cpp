// Launch options read as the shell runs them: the variables set before %command% (quotes,
// backslashes, env), and the lines whose effect the checker must not guess.
#include "tools/check/steam/launch_options.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// A row probes one variable, and its value column keeps two outcomes apart: "A= %command%" must
// give a set but empty value, while "mangohud %command%" must give no value for WINEDLLOVERRIDES
// at all.
TEST(LaunchOptions, VariablesTheGameGets)
{
    // Adjacent quoted pieces join into one word, so "dinput8=n,b" followed by ";" and 'winmm=n'
    // must read as dinput8=n,b;winmm=n. A quoted name or a name with a hyphen is no assignment to
    // the shell; those two rows expect a clear line that sets nothing under that name. What stands
    // after %command% is never judged, so the ';' and $HOME there must not make the line unclear.
    const struct {
        const char* line;
        bool runsCommand;
        const char* variable;
        const char* value;  // nullptr: not set
    } cases[] = {
        {"WINEDLLOVERRIDES=\"dinput8=n,b\" %command%", true, "WINEDLLOVERRIDES", "dinput8=n,b"},
        {"WINEDLLOVERRIDES='dinput8=n,b' %command% -novid", true, "WINEDLLOVERRIDES",
         "dinput8=n,b"},
        {"WINEDLLOVERRIDES=dinput8=n\\,b\\;winmm=n %command%", true, "WINEDLLOVERRIDES",
         "dinput8=n,b;winmm=n"},
        {"WINEDLLOVERRIDES=\"dinput8=n,b\"\";\"'winmm=n' %command%", true, "WINEDLLOVERRIDES",
         "dinput8=n,b;winmm=n"},
        {"\tPROTON_USE_WINED3D=1  DXVK_HUD=1 %command%", true, "PROTON_USE_WINED3D", "1"},
        {"PROTON_USE_WINED3D=1 DXVK_HUD=1 %command%", true, "DXVK_HUD", "1"},
        {"A=1 A=2 %command%", true, "A", "2"},
        {"A= %command%", true, "A", ""},
        {"env WINEDLLOVERRIDES=\"d3d9=n\" %command%", true, "WINEDLLOVERRIDES", "d3d9=n"},
        {"DXVK_HUD=1 gamemoderun %command%", true, "DXVK_HUD", "1"},
        {"mangohud %command%", true, "WINEDLLOVERRIDES", nullptr},
        {"%command% WINEDLLOVERRIDES=dinput8=n", true, "WINEDLLOVERRIDES", nullptr},
        {"WINEDLLOVERRIDES=dinput8=n -novid", false, "WINEDLLOVERRIDES", nullptr},
        {"", false, "WINEDLLOVERRIDES", nullptr},
        {"\"WINEDLLOVERRIDES\"=dinput8=n %command%", true, "WINEDLLOVERRIDES", nullptr},
        {"wine-dll=n %command%", true, "wine-dll", nullptr},
        {"A=\"x y\" %command%", true, "A", "x y"},
        {"A=\"say \\\"hi\\\"\" %command%", true, "A", "say \"hi\""},
        {"A='$HOME' %command%", true, "A", "$HOME"},
        {"%command% -x ; echo $HOME", true, "A", nullptr},
    };
    for (const auto& c : cases) {
        const LaunchOptions options = ReadLaunchOptions(c.line);
        EXPECT_EQ(options.unclear, "") << c.line;
        EXPECT_EQ(options.runsCommand, c.runsCommand) << c.line;
        const std::optional<std::string> value = options.Variable(c.variable);
        EXPECT_EQ(value.has_value(), c.value != nullptr) << c.line << " / " << c.variable;
        // EXPECT_EQ does not stop the test, so a mismatch in the check above still reaches this
        // point; the guard keeps an empty optional from being dereferenced and a null pointer from
        // being compared as text.
        if (value && c.value != nullptr) {
            EXPECT_EQ(*value, c.value) << c.line << " / " << c.variable;
        }
    }
}

// The reason is compared word for word because PredictProton puts it into a sentence after "the
// launch options hold ".
TEST(LaunchOptions, LinesWhoseEffectIsNotGuessed)
{
    // The quoted word in a reason is shown after the shell's quotes are taken off, as the first
    // row's expected text shows.
    const struct {
        const char* line;
        const char* unclear;
    } cases[] = {
        {"WINEDLLOVERRIDES=\"$WINEDLLOVERRIDES;dinput8=n\" %command%",
         "an expansion ($ or `) in \"WINEDLLOVERRIDES=$WINEDLLOVERRIDES;dinput8=n\""},
        {"A=`date` %command%", "an expansion ($ or `) in \"A=`date`\""},
        {"echo hi; A=1 %command%", "a ';' before %command%"},
        {"A=1 && %command%", "a '&' before %command%"},
        {"A=\"1 %command%", "a \" that is not closed"},
        {"A='1 %command%", "a ' that is not closed"},
        {"env -u WINEDLLOVERRIDES %command%", "the option \"-u\" of env"},
        {"gamemoderun A=1 %command%", "\"A=1\" after the program \"gamemoderun\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadLaunchOptions(c.line).unclear, c.unclear) << c.line;
    }
}

// Assignments of the variable go, however many there are, since one left behind would come after
// the newly set value and win.
TEST(LaunchOptions, TheLineWithoutOneVariableKeepsTheRest)
{
    // A value may hold '=' itself: in WINEDLLOVERRIDES=a=b the name ends at the first one. The
    // same text after %command% is an argument of the game and stays.
    const struct {
        const char* line;
        const char* rest;
    } cases[] = {
        {"WINEDLLOVERRIDES=\"dinput8=b\" %command%", "%command%"},
        {"PROTON_LOG=1 WINEDLLOVERRIDES='d3d9=b' %command% -windowed",
         "PROTON_LOG=1 %command% -windowed"},
        {"env WINEDLLOVERRIDES=winmm=n,b gamemoderun %command%", "env gamemoderun %command%"},
        {"WINEDLLOVERRIDES=a=b WINEDLLOVERRIDES=c=d %command%", "%command%"},
        {"PROTON_USE_WINED3D=1 %command%", "PROTON_USE_WINED3D=1 %command%"},
        {"%command% WINEDLLOVERRIDES=x", "%command% WINEDLLOVERRIDES=x"},
        {"-windowed -nointro", "%command% -windowed -nointro"},
        {"", "%command%"},
        {"A=\"1 %command%", "A=\"1 %command%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LaunchLineWithout(c.line, "WINEDLLOVERRIDES"), c.rest) << "line: " << c.line;
    }
}

}  // namespace
}  // namespace aa::check
