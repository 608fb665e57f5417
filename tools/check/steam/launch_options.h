// A game's launch options as Steam runs them: the text is one shell line in which Steam puts
// the game's own command where "%command%" stands ("WINEDLLOVERRIDES=\"dinput8=n,b\" %command%").
// Read as far as the checker needs it: the variables the line sets for the game (assignments
// before the first command word, and those after `env`), with the shell's quotes and
// backslashes. A line whose effect cannot be read so (an expansion such as $VAR or `...`, a ';'
// or '|' before %command%, options of env, an unclosed quote) is unclear, with the reason:
// the checker does not guess there. Without %command% Steam passes the text to the game as
// its arguments, and the line sets nothing. Platform-neutral.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aa::check {

struct LaunchOptions {
    bool runsCommand = false;                                    // the line holds %command%
    std::vector<std::pair<std::string, std::string>> variables;  // in line order
    std::string unclear;  // why the line's effect cannot be read; empty when it can

    // The value the game gets for `name` (the last assignment), when the line sets it.
    std::optional<std::string> Variable(std::string_view name) const;
};

LaunchOptions ReadLaunchOptions(std::string_view line);

// The line without its assignments of the variable `name` before %command%, the rest as it
// stands ("WINEDLLOVERRIDES=\"d3d9=b\" PROTON_LOG=1 %command% -w" gives "PROTON_LOG=1 %command%
// -w"); a line without %command% (the game's arguments) comes after one ("%command% -w").
// For a launch-options line that sets `name` anew in front of what is left. A line whose quotes
// do not close comes back as it is.
std::string LaunchLineWithout(std::string_view line, std::string_view name);

}  // namespace aa::check
