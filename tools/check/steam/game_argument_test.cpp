// The GAME argument: a path first, then an app id with a manifest, then a game folder's name
// in any case, and a name that two libraries hold.
#include "tools/check/steam/game_argument.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// Puts the folder name in the name field as well, because the resolver matches on appid and
// installdir alone.
SteamApp App(const char* appid, const char* installdir, const char* library)
{
    SteamApp app;
    app.appid = appid;
    app.name = installdir;
    app.installdir = installdir;
    app.library = library;
    return app;
}

TEST(GameArgument, ReadInItsOrder)
{
    SteamLayout layout;
    // Two traps sit in this layout: "Portal" and "portal" become equal once lowered, and app 500
    // lives in a folder called "2310", which is also the id of Quake.
    layout.apps = {App("70", "Half-Life", "/steam"), App("2310", "Quake", "/steam"),
                   App("400", "Portal", "/steam"), App("401", "portal", "/card"),
                   App("500", "2310", "/card")};
    const struct {
        const char* argument;
        GameArgument::Kind kind;
        std::vector<const char*> appids;
    } cases[] = {
        {"./game.exe", GameArgument::Kind::Path, {}},
        {"GAME.EXE", GameArgument::Kind::Path, {}},
        {"/opt/games/quake", GameArgument::Kind::Path, {}},
        {"2310", GameArgument::Kind::App, {"2310"}},  // the app id before a folder of that name
        {"half-life", GameArgument::Kind::App, {"70"}},
        {"QUAKE", GameArgument::Kind::App, {"2310"}},
        {"Portal", GameArgument::Kind::Ambiguous, {"400", "401"}},
        {"71", GameArgument::Kind::NotFound, {}},
        {"Half", GameArgument::Kind::NotFound, {}},
    };
    for (const auto& c : cases) {
        const GameArgument resolved = ResolveGameArgument(layout, c.argument);
        // The casts to int let a failed comparison print plain numbers.
        EXPECT_EQ(static_cast<int>(resolved.kind), static_cast<int>(c.kind)) << c.argument;
        std::vector<std::string> appids;
        for (const SteamApp* app : resolved.apps) {
            appids.push_back(app->appid);
        }
        // Comparing whole vectors checks order as well as count, so ambiguous matches must come in
        // layout order, and the Path and NotFound cases must leave the list empty.
        EXPECT_EQ(appids, std::vector<std::string>(c.appids.begin(), c.appids.end())) << c.argument;
        // The path has to come back exactly as typed: "GAME.EXE" keeps its capitals although the
        // suffix test works on a lowered copy.
        if (c.kind == GameArgument::Kind::Path) {
            EXPECT_EQ(resolved.path, c.argument);
        }
    }
    // The message quotes the argument as typed, while each listed folder keeps its own spelling.
    EXPECT_EQ(ResolveGameArgument(layout, "portal").message,
              "more than one game is named \"portal\"; give its app id: 400 "
              "(/steam/steamapps/common/Portal) 401 (/card/steamapps/common/portal)");
    // Added last, so that the checks above run on a layout without problems and their messages
    // carry no suffix.
    layout.problems.push_back({"/steam/steamapps/libraryfolders.vdf", "line 3: ..."});
    EXPECT_EQ(ResolveGameArgument(layout, "Hexen").message,
              "no Steam game has the app id or folder name \"Hexen\" (some of Steam's files could "
              "not be read)");
}

}  // namespace
}  // namespace aa::check
