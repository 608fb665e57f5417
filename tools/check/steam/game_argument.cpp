/*
 * Turns the checker's game argument into a path, one Steam app, a list of equally good matches or
 * a message saying nothing fits. The text is first tested for the look of a path, then compared
 * with app ids, and folder names are tried when no id matched. Matches are pointers into
 * layout.apps, so the layout must outlive the result and its app list must not change meanwhile.
 */
#include "tools/check/steam/game_argument.h"

#include "text/ascii_case.h"

namespace aa::check {

GameArgument ResolveGameArgument(const SteamLayout& layout, std::string_view argument)
{
    GameArgument resolved;
    const std::string text(argument);
    const std::string lowered = AsciiLowered(text);
    if (text.find('/') != std::string::npos || lowered.ends_with(".exe")) {
        resolved.kind = GameArgument::Kind::Path;
        resolved.path = text;
        return resolved;
    }
    for (const SteamApp& app : layout.apps) {
        if (app.appid == text) {
            resolved.apps.push_back(&app);
        }
    }
    if (resolved.apps.empty()) {
        for (const SteamApp& app : layout.apps) {
            if (AsciiLowered(app.installdir) == lowered) {
                resolved.apps.push_back(&app);
            }
        }
    }
    if (resolved.apps.size() == 1) {
        resolved.kind = GameArgument::Kind::App;
    } else if (resolved.apps.size() > 1) {
        resolved.kind = GameArgument::Kind::Ambiguous;
        resolved.message = "more than one game is named \"" + text + "\"; give its app id:";
        for (const SteamApp* app : resolved.apps) {
            resolved.message += " " + app->appid + " (" + app->GameFolder() + ")";
        }
    } else {
        // The kind stays at its default, NotFound.
        resolved.message = "no Steam game has the app id or folder name \"" + text + "\"";
        // The wanted game may be listed in a file that failed to read, so the message admits that
        // gap.
        if (!layout.problems.empty()) {
            resolved.message += " (some of Steam's files could not be read)";
        }
    }
    return resolved;
}

std::string SteamAppCommand(const std::string& option, const std::string& appid)
{
    return std::string(kLinuxCheckerCommand) + (option.empty() ? "" : " " + option) + " " + appid;
}

}  // namespace aa::check
