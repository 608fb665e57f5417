/*
 * Finds the Steam folders under a home, the libraries they list and the apps installed there.
 * FindSteamLayout works in three passes, each feeding the next: places to roots, roots to
 * libraries, libraries to app manifests. Roots and libraries are compared by real path, so a
 * folder reached through several links counts once. What cannot be used is noted in `problems` and
 * passed over, so one broken file does not hide the other apps.
 */
#include "tools/check/steam/steam_layout.h"

#include <algorithm>

#include "tools/check/steam/key_values.h"

namespace aa::check {
namespace {

bool AllDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers in text order by their value ("9" before "10").
bool NumberBefore(const std::string& a, const std::string& b)
{
    // Without leading zeros more digits mean a larger number, so text order is needed only between
    // equal lengths. Nothing is converted, so a long number cannot overflow.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Needs only `library` and `appid`, so it can be called before the manifest has given the
// `installdir` that GameFolder() needs.
std::string SteamApp::Manifest() const
{
    return library + "/steamapps/appmanifest_" + appid + ".acf";
}

std::string SteamApp::GameFolder() const
{
    return library + "/steamapps/common/" + installdir;
}

// The prefix lies in the library that holds the app, which need not be the Steam folder in `root`.
std::string SteamApp::Prefix() const
{
    return library + "/steamapps/compatdata/" + appid + "/pfx";
}

// The order matters: the first place that leads to a folder sets that root's position in the
// layout.
std::vector<std::string> SteamFolderPlaces(const std::string& home)
{
    const std::string flatpak = home + "/.var/app/com.valvesoftware.Steam";
    return {home + "/.steam/steam", home + "/.local/share/Steam", flatpak + "/.local/share/Steam",
            flatpak + "/data/Steam"};
}

SteamLayout FindSteamLayout(const SteamFiles& files, const std::string& home)
{
    SteamLayout layout;
    for (const std::string& place : SteamFolderPlaces(home)) {
        const std::optional<std::string> real = files.RealFolder(place);
        // A place with no folder is normal and not reported. ~/.steam/steam is often a link to
        // ~/.local/share/Steam, and then both give one root.
        if (real && !Contains(layout.roots, *real)) {
            layout.roots.push_back(*real);
        }
    }
    // Shared by all the roots, so a library that two of them list belongs to the first.
    std::vector<std::string> seen;
    for (const std::string& root : layout.roots) {
        // The Steam folder is itself a library, and listing it first keeps its apps even when
        // libraryfolders.vdf is missing or broken.
        std::vector<std::string> listed = {root};
        const std::string vdf = root + "/steamapps/libraryfolders.vdf";
        const FileText file = files.Read(vdf, kKeyValuesMaxBytes);
        if (file.status == FileText::Status::Read) {
            const KeyValuesRead read = ReadKeyValues(file.text);
            const KeyValueBlock* block = read.root ? read.root->Block({"libraryfolders"}) : nullptr;
            if (!read.root) {
                layout.problems.push_back({vdf, read.error});
            } else if (block == nullptr) {
                layout.problems.push_back({vdf, "no \"libraryfolders\" block"});
            } else {
                for (const KeyValue& entry : block->entries) {
                    // The newer form: a block for each library with its folder under "path". A
                    // block without "path" is skipped.
                    if (const KeyValueBlock* library = entry.AsBlock()) {
                        if (const std::optional<std::string> path = library->Text({"path"})) {
                            listed.push_back(*path);
                        }
                    } else if (AllDigits(entry.key)) {
                        // The dereference relies on an entry that is no block holding text. Keys
                        // that are not numbers are other settings, not libraries.
                        listed.push_back(*entry.AsText());  // the older form: "1" "<path>"
                    }
                }
            }
        } else if (file.status != FileText::Status::Missing) {
            layout.problems.push_back({vdf, "the file could not be read"});
        }
        for (const std::string& path : listed) {
            const std::optional<std::string> real = files.RealFolder(path);
            if (!real) {
                layout.problems.push_back({vdf, "the library " + path + " is not there"});
            } else if (!Contains(seen, *real)) {
                // The resolved path is kept, so the paths that SteamApp builds from it start at
                // the real folder.
                seen.push_back(*real);
                layout.libraries.push_back({*real, root});
            }
        }
    }
    for (const SteamLibrary& library : layout.libraries) {
        const std::string steamapps = library.path + "/steamapps";
        std::vector<std::string> appids;
        // A library whose steamapps cannot be listed gives no apps and no problem.
        for (const std::string& name : files.List(steamapps).value_or(std::vector<std::string>())) {
            constexpr std::string_view prefix = "appmanifest_";
            constexpr std::string_view suffix = ".acf";
            // The size must be greater, not equal, so at least one character is left between
            // prefix and suffix and the length below cannot wrap. "appmanifest_2310.acf" has 20
            // characters, and 20 - 12 - 4 leaves the 4 of "2310".
            if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
                name.ends_with(suffix)) {
                const std::string appid =
                    name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
                if (AllDigits(appid)) {
                    appids.push_back(appid);
                }
            }
        }
        // List promises no order, so sorting keeps the apps of a library in the same order on each
        // run.
        std::sort(appids.begin(), appids.end(), NumberBefore);
        for (const std::string& appid : appids) {
            SteamApp app;
            app.appid = appid;
            app.library = library.path;
            // The account settings and config.vdf are read from this folder, not from the library.
            app.root = library.root;
            const FileText file = files.Read(app.Manifest(), kManifestMaxBytes);
            if (file.status != FileText::Status::Read) {
                layout.problems.push_back({app.Manifest(), "the file could not be read"});
                continue;
            }
            const KeyValuesRead read = ReadKeyValues(file.text);
            if (!read.root) {
                layout.problems.push_back({app.Manifest(), read.error});
                continue;
            }
            // A missing name is tolerated and stays empty; a missing installdir is not, because
            // the game's folder could not be found.
            app.name = read.root->Text({"AppState", "name"}).value_or("");
            app.installdir = read.root->Text({"AppState", "installdir"}).value_or("");
            // GameFolder() appends this to steamapps/common/, so it has to be one plain folder
            // name. Empty or "." would give the common folder itself, ".." the steamapps folder,
            // and a '/' could lead anywhere.
            if (app.installdir.empty() || app.installdir.find('/') != std::string::npos ||
                app.installdir == "." || app.installdir == "..") {
                layout.problems.push_back({app.Manifest(), "no usable \"installdir\""});
                continue;
            }
            layout.apps.push_back(std::move(app));
        }
    }
    return layout;
}

}  // namespace aa::check
