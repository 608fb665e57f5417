// Steam's folders found from a home that the test builds as Steam lays it out: the link and
// its target taken once, the Flatpak's places, libraries on another drive, the app manifests,
// and the files that cannot be read (named with their line; the rest still found).
#include "tools/check/steam/steam_layout.h"

#include <gtest/gtest.h>

#include "tools/check/platform/steam_files_posix.h"
#include "tools/check/steam/steam_tree_for_tests.h"

namespace aa::check {
namespace {

// Libraries are numbered from "0", each a block with its "path" inside. A path goes in without
// escaping, so a quote or a backslash in one would change the file's structure. No paths give an
// empty block.
std::string LibraryFolders(const std::vector<std::string>& paths)
{
    std::string text = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i] +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n";
    }
    return text + "}\n";
}

// The texts go in as given, so a caller writes KeyValues escapes itself: the Quake case passes a
// backslash before each inner quote and expects the plain quotes back.
std::string Manifest(const std::string& appid, const std::string& name,
                     const std::string& installdir)
{
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appid +
           "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + name +
           "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + installdir + "\"\n}\n";
}

// The folders made here have no steamapps folder and no libraryfolders.vdf, and the cases still
// expect no problem: a Steam folder without them counts as a root, not as an error.
TEST(SteamLayout, SteamFoldersAreTakenOnceEach)
{
    const struct {
        const char* name;
        std::vector<std::string> folders;  // made under home
        // The link first, then what it leads to; both go through place() below.
        std::vector<std::pair<std::string, std::string>> links;
        std::vector<std::string> roots;  // expected, under home
    } cases[] = {
        {"the link and its target are one",
         {".local/share/Steam"},
         {{".steam/steam", ".local/share/Steam"}},
         {".local/share/Steam"}},
        {"the Flatpak only",
         {".var/app/com.valvesoftware.Steam/.local/share/Steam"},
         {},
         {".var/app/com.valvesoftware.Steam/.local/share/Steam"}},
        {"the older Flatpak folder",
         {".var/app/com.valvesoftware.Steam/data/Steam"},
         {},
         {".var/app/com.valvesoftware.Steam/data/Steam"}},
        {"native and Flatpak",
         {".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"},
         {{".steam/steam", ".local/share/Steam"}},
         {".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"}},
        {"a link to a folder elsewhere", {"Steam"}, {{".steam/steam", "Steam"}}, {"Steam"}},
        {"a link that leads nowhere", {}, {{".steam/steam", "gone"}}, {}},
        {"no Steam", {".local/share"}, {}, {}},
    };
    for (const auto& c : cases) {
        // A new tree for each case, removed at the end of the turn, so no case finds another's
        // folders.
        TempSteamTree tree;
        // Names that start with '.' are in the home folder, the others beside it.
        const auto place = [](const std::string& name) {
            // ".steam/steam" becomes "home/.steam/steam", while "Steam" stays outside the home,
            // where nothing but the link leads to it.
            return name.starts_with(".") ? "home/" + name : name;
        };
        // The home is there even when a case makes nothing in it, so an empty result is about the
        // places under it.
        tree.Folder("home");
        for (const std::string& folder : c.folders) {
            tree.Folder(place(folder));
        }
        // A link may be made before its target or without one; the "gone" case needs that.
        for (const auto& [link, target] : c.links) {
            tree.Link(place(link), place(target));
        }
        const SteamLayout layout = FindSteamLayout(RealSteamFiles(), tree.Path("home"));
        std::vector<std::string> expected;
        for (const std::string& root : c.roots) {
            // The tree's own root is canonical, so these compare equal to the real paths that the
            // layout holds.
            expected.push_back(tree.Path(place(root)));
        }
        // The order counts too: the native folder comes before the Flatpak's.
        EXPECT_EQ(layout.roots, expected) << c.name;
        // The message is built only when the check fails, so problems[0] is not read from an empty
        // list.
        EXPECT_TRUE(layout.problems.empty()) << c.name << ": " << layout.problems[0].what;
    }
}

// A home with the link, the root library and one on an SD card, reached by two paths.
TEST(SteamLayout, LibrariesAndTheirApps)
{
    TempSteamTree tree;
    const std::string steam = "home/.local/share/Steam";
    // The target does not exist yet; writing libraryfolders.vdf below makes it, along with its
    // parent folders.
    tree.Link("home/.steam/steam", steam);
    tree.Link("media/sdcard", "run/media/mmcblk0p1");
    tree.Folder("run/media/mmcblk0p1/steamapps");
    // The root lists itself, the card twice (by its link and by its real path) and a drive
    // that is not mounted.
    tree.File(steam + "/steamapps/libraryfolders.vdf",
              LibraryFolders({tree.Path(steam), tree.Path("media/sdcard"),
                              tree.Path("run/media/mmcblk0p1"), tree.Path("mnt/absent")}));
    // Written before app 70 but expected after it: app ids are ordered as numbers, while as text
    // "228980" would come before "70".
    tree.File(steam + "/steamapps/appmanifest_228980.acf",
              Manifest("228980", "Steamworks Common Redistributables", "Steamworks Shared"));
    tree.File(steam + "/steamapps/appmanifest_70.acf", Manifest("70", "Half-Life", "Half-Life"));
    // An id that is not digits and a name that does not end in ".acf" are passed over silently:
    // neither is in the apps or the problems expected below.
    tree.File(steam + "/steamapps/appmanifest_notanapp.acf", Manifest("1", "x", "x"));
    tree.File(steam + "/steamapps/appmanifest_400.acf.tmp", Manifest("400", "x", "x"));
    tree.File("run/media/mmcblk0p1/steamapps/appmanifest_2310.acf",
              Manifest("2310", "Quake \\\"Enhanced\\\"", "Quake"));
    // "../x" would lead out of steamapps/common, so this manifest must give a problem and no app.
    tree.File("run/media/mmcblk0p1/steamapps/appmanifest_9.acf", Manifest("9", "Bad", "../x"));
    tree.File("run/media/mmcblk0p1/steamapps/appmanifest_10.acf", "\"AppState\"\n{\n\t\"name\"");

    const SteamLayout layout = FindSteamLayout(RealSteamFiles(), tree.Path("home"));
    ASSERT_EQ(layout.roots, std::vector<std::string>{tree.Path(steam)});
    // The checks of sizes stop the test on failure, because the lines after them index by those
    // sizes.
    ASSERT_EQ(layout.libraries.size(), 2u);
    EXPECT_EQ(layout.libraries[0].path, tree.Path(steam));
    // The file names the card by its link first, yet the library holds the real path.
    EXPECT_EQ(layout.libraries[1].path, tree.Path("run/media/mmcblk0p1"));
    EXPECT_EQ(layout.libraries[1].root, tree.Path(steam));
    // In the order expected of the layout: the Steam folder's apps by id, then the card's, so 2310
    // follows 228980. `library` is relative to the tree.
    const struct {
        const char* appid;
        const char* name;
        std::string library;
        const char* installdir;
    } apps[] = {
        {"70", "Half-Life", steam, "Half-Life"},
        {"228980", "Steamworks Common Redistributables", steam, "Steamworks Shared"},
        {"2310", "Quake \"Enhanced\"", "run/media/mmcblk0p1", "Quake"},
    };
    ASSERT_EQ(layout.apps.size(), std::size(apps));
    for (size_t i = 0; i < std::size(apps); ++i) {
        const SteamApp& app = layout.apps[i];
        EXPECT_EQ(app.appid, apps[i].appid) << i;
        EXPECT_EQ(app.name, apps[i].name) << apps[i].appid;
        EXPECT_EQ(app.installdir, apps[i].installdir) << apps[i].appid;
        EXPECT_EQ(app.library, tree.Path(apps[i].library)) << apps[i].appid;
        // Both folders hang from the app's own library, not from the Steam folder: Quake's are on
        // the card.
        EXPECT_EQ(app.GameFolder(),
                  tree.Path(apps[i].library) + "/steamapps/common/" + apps[i].installdir)
            << apps[i].appid;
        EXPECT_EQ(app.Prefix(),
                  tree.Path(apps[i].library) + "/steamapps/compatdata/" + apps[i].appid + "/pfx")
            << apps[i].appid;
    }
    // The slash at the end stays in the path, so a file name can be added directly.
    const std::string card = tree.Path("run/media/mmcblk0p1/steamapps/");
    // The problem with the library list comes first, then those of the manifests by number, 9
    // before 10. The count is checked as well, so an extra problem fails the test.
    const struct {
        std::string file;
        std::string what;
    } problems[] = {
        {tree.Path(steam + "/steamapps/libraryfolders.vdf"),
         "the library " + tree.Path("mnt/absent") + " is not there"},
        {card + "appmanifest_9.acf", "no usable \"installdir\""},
        {card + "appmanifest_10.acf", "line 3: the file ends after the key \"name\""},
    };
    ASSERT_EQ(layout.problems.size(), std::size(problems));
    for (size_t i = 0; i < std::size(problems); ++i) {
        EXPECT_EQ(layout.problems[i].file, problems[i].file) << i;
        EXPECT_EQ(layout.problems[i].what, problems[i].what) << i;
    }
}

TEST(SteamLayout, LibraryFilesOfOtherFormsAndUnreadableOnes)
{
    const struct {
        const char* name;
        std::string text;  // libraryfolders.vdf; "%card%" stands for the card's path
        size_t libraries;
        const char* problem;  // "" for none
    } cases[] = {
        {"the older form",
         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1\"\n\t\"1\"\t\t\"%card%\"\n}\n", 2,
         ""},
        {"keys in another case", "\"LIBRARYFOLDERS\" { \"1\" { \"Path\" \"%card%\" } }", 2, ""},
        {"cut short", "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%card%\"\n", 1,
         "line 6: the file ends before the '}' of the block opened on line 4"},
        {"something else", "\"config\" { }", 1, "no \"libraryfolders\" block"},
    };
    for (const auto& c : cases) {
        TempSteamTree tree;
        // The card exists in each case, so a count of 1 comes from the file's text and not from a
        // missing folder.
        tree.Folder("card/steamapps");
        std::string text = c.text;
        // The card's path is known only once the tree is made. The "something else" case has no
        // mark and stays as it is; 6 is the length of the mark.
        if (const size_t at = text.find("%card%"); at != std::string::npos) {
            text.replace(at, 6, tree.Path("card"));
        }
        tree.File("home/.local/share/Steam/steamapps/libraryfolders.vdf", text);
        const SteamLayout layout = FindSteamLayout(RealSteamFiles(), tree.Path("home"));
        EXPECT_EQ(layout.libraries.size(), c.libraries) << c.name;
        // No problem is compared as "", so one check covers both kinds of case; of several
        // problems only the first is compared.
        const std::string problem = layout.problems.empty() ? "" : layout.problems[0].what;
        EXPECT_EQ(problem, c.problem) << c.name;
    }
}

}  // namespace
}  // namespace aa::check
