/*
 * Examines the folder of a game and turns what it finds into a report with warnings. The folders
 * are listed first, giving the plug-in copies and the loaders; the game's imports are then matched
 * against the proxy names to choose the name a loader should carry. The warnings compare these two
 * results, so they come after both. Last, the settings file of each copy is examined and its
 * warnings are added to the same list. Failures on disk become warnings or plain defaults as the
 * walk goes on.
 */
#include "tools/check/install_doctor.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "settings/settings_path.h"
#include "text/ascii_case.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// Names of the proxy DLLs plug-in loaders commonly take; the project's own loader comes in
// the first seven.
constexpr const char* kProxyNames[] = {"dinput8", "dsound", "winmm", "version",
                                       "d3d8",    "d3d9",   "ddraw", "xinput1_3"};
// Indexes 0 to 6, "dinput8" to "ddraw", are names the project's loader can take. "xinput1_3" at
// index 7 counts as a proxy name but is not proposed for it, so new names of other loaders belong
// at the end of the table.
constexpr size_t kOwnLoaderNameCount = 7;
constexpr const char* kDefaultLoaderName = "dinput8.dll";
constexpr const char* kPluginFolders[] = {"", "scripts", "plugins"};
// 64 * 1,048,576 = 67,108,864 bytes; a larger file is taken as not carrying the marker, without
// being read.
constexpr uintmax_t kMaxLoaderFileSize = 64u << 20;

// The index of `fileName` ("DInput8.DLL") in kProxyNames, or -1.
int ProxyIndex(const std::string& fileName)
{
    const std::string lower = AsciiLowered(fileName);
    for (size_t i = 0; i < std::size(kProxyNames); ++i) {
        if (lower == std::string(kProxyNames[i]) + ".dll") {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Tests the start and the end only, so a renamed copy such as "AnyAspect-old.asi" counts too and
// shows up as a duplicate.
bool IsPluginFileName(const std::string& fileName)
{
    const std::string lower = AsciiLowered(fileName);
    return lower.starts_with("anyaspect") && lower.ends_with(".asi");
}

// True when the file holds the project loader's marker; false when it does not or cannot be read.
bool CarriesOwnLoaderMarker(const fs::path& path)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxLoaderFileSize) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return bytes.find(kOwnLoaderMarker) != std::string::npos;
}

// The regular files in `folder` (sorted by name); a folder that cannot be listed adds a
// warning, one that does not exist gives nothing.
std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& shownAs,
                              std::vector<std::string>& warnings)
{
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::exists(folder, ec) || !fs::is_directory(folder, ec)) {
        return files;
    }
    fs::directory_iterator it(folder, ec);
    // A failed increment also ends the walk, so `ec` is what tells a failure from a normal end;
    // files gathered before it are kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Has its own error code, so that an entry whose type cannot be read is skipped without
        // ending the walk.
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        warnings.push_back("the folder " + shownAs + " cannot be read (" + ec.message() +
                           "): what lies in it is not reported");
    }
    // Directory order is unspecified; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// The settings file the plug-in at `plugin` reads: its own path with the extension replaced
// by ".ini", found without regard to letter case as Windows finds it.
fs::path SettingsPathFor(const fs::path& plugin)
{
    const fs::path::string_type own = plugin.native();
    const fs::path exact = ResolveSettingsPath<fs::path::value_type>(own, {});
    std::error_code ec;
    // The link itself is tested, not its target, so a dangling link with the exact name is still
    // the answer.
    if (fs::exists(fs::symlink_status(exact, ec))) {
        return exact;
    }
    fs::directory_iterator it(exact.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // On a case-sensitive file system this finds "AnyAspect.INI" for "anyaspect.ini"; if
        // several names differ only in case, the first one listed wins.
        if (AsciiLowered(PathText(it->path().filename())) ==
            AsciiLowered(PathText(exact.filename()))) {
            return it->path();
        }
    }
    // With no match the expected path is returned, so the caller can still name the file.
    return exact;
}

// Keeps only the file name of `file`, so `folder` must be the subfolder it lies in: "scripts" and
// "/g/scripts/a.asi" give "scripts/a.asi".
std::string Relative(const std::string& folder, const fs::path& file)
{
    return PathText((folder.empty() ? fs::path() : fs::path(folder)) / file.filename());
}

std::string ProxyNameList(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += std::string(i == 0 ? "" : ", ") + kProxyNames[i] + ".dll";
    }
    return out;
}

}  // namespace

std::string ListText(const std::vector<std::string>& items, const std::string& none)
{
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out.empty() ? none : out;
}

bool IsProxyDllName(const std::string& fileName)
{
    return ProxyIndex(fileName) >= 0;
}

std::string PathText(const fs::path& path)
{
    // u8string() yields char8_t units; copying them one by one keeps the UTF-8 bytes unchanged.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

InstallReport DiagnoseInstallation(const fs::path& executable,
                                   const std::vector<std::string>& importedDlls)
{
    InstallReport report;
    std::error_code ec;
    // A bare "game.exe" has no parent path until it is made absolute.
    fs::path folder = fs::absolute(executable, ec).parent_path();
    if (ec || folder.empty()) {
        folder = executable.parent_path();
    }
    report.folder = PathText(folder);

    std::vector<fs::path> copies;
    for (const char* sub : kPluginFolders) {
        const fs::path where = *sub != 0 ? folder / sub : folder;
        const std::vector<fs::path> files = FilesIn(where, PathText(where), report.warnings);
        for (const fs::path& file : files) {
            if (IsPluginFileName(PathText(file.filename()))) {
                copies.push_back(file);
                report.pluginCopies.push_back(Relative(sub, file));
            }
            // Loaders are looked for beside the game only, plug-in copies in all the folders.
            if (*sub == 0 && ProxyIndex(PathText(file.filename())) >= 0) {
                report.loaders.push_back({PathText(file.filename()), CarriesOwnLoaderMarker(file)});
            }
        }
    }

    for (const std::string& dll : importedDlls) {
        const int index = ProxyIndex(dll);
        if (index >= 0) {
            report.importedProxyNames.push_back(AsciiLowered(dll));
            // The game's import order decides, not the table's: imports of d3d9.dll and then
            // dinput8.dll give "d3d9.dll". A game importing only xinput1_3.dll gets an entry in
            // importedProxyNames but no loader name here.
            if (report.loaderName.empty() && static_cast<size_t>(index) < kOwnLoaderNameCount) {
                report.loaderName = AsciiLowered(dll);
            }
        }
    }
    // Must be taken before the default is filled in; after that the name is no longer empty, and
    // the warnings below could not tell an imported name from the fallback.
    const bool importsAnOwnLoaderName = !report.loaderName.empty();
    if (!importsAnOwnLoaderName) {
        report.loaderName = kDefaultLoaderName;
    }

    if (copies.empty()) {
        report.warnings.push_back(
            "no copy of the plug-in (anyaspect*.asi) in the game's folder or its scripts or "
            "plugins folder: nothing will be adapted");
    } else if (copies.size() > 1) {
        report.warnings.push_back(
            std::to_string(copies.size()) + " copies of the plug-in (" +
            ListText(report.pluginCopies, "") +
            "): only the first one loaded acts, with its own settings file, and which one that is "
            "depends on the loader; keep one");
    }
    if (report.loaders.empty()) {
        report.warnings.push_back(
            "no plug-in loader beside the game (none of " + ProxyNameList(std::size(kProxyNames)) +
            "): unless a loader of another name is installed, the plug-in will not be loaded "
            "at all; " +
            (importsAnOwnLoaderName
                 ? "install one as " + report.loaderName
                 : std::string("the game imports none of the project's loader names itself, so "
                               "install another ASI loader")));
    }
    // The project's loader loads plug-ins only into a program that imports its name itself.
    for (const LoaderFile& loader : report.loaders) {
        // importedProxyNames holds lowered names, so the loader's name is lowered before the
        // search.
        const std::string name = AsciiLowered(loader.name);
        if (loader.ownLoader &&
            std::find(report.importedProxyNames.begin(), report.importedProxyNames.end(), name) ==
                report.importedProxyNames.end()) {
            report.warnings.push_back(
                loader.name + " is the project's own loader, but the game does not import " + name +
                " itself, and that loader loads plug-ins only into a program that does" +
                (importsAnOwnLoaderName
                     ? ": use " + report.loaderName + " from the loaders folder instead"
                     : ": the game imports none of its names (a packed game loads its DLLs only "
                       "while it runs), so use another ASI loader"));
        }
    }

    // Done after the warnings, so that this would-be copy is not counted as an installed one;
    // pluginCopies stays empty.
    if (copies.empty()) {
        copies.push_back(folder / "anyaspect.asi");  // where the plug-in is meant to go
    }
    for (const fs::path& copy : copies) {
        // Copies lie in the game's folder or one level below it, so the parent's own name is the
        // whole relative folder.
        const std::string sub =
            copy.parent_path() == folder ? "" : PathText(copy.parent_path().filename());
        const fs::path settingsPath = SettingsPathFor(copy);
        PluginSettings entry{Relative(sub, copy), Relative(sub, settingsPath),
                             ExamineSettingsFile(settingsPath)};
        // Copied with the file's name in front, because several copies can have the same finding;
        // this has to happen before `entry` is moved away.
        for (const std::string& warning : entry.settings.warnings) {
            report.warnings.push_back(entry.settingsFile + ", " + warning);
        }
        report.settings.push_back(std::move(entry));
    }
    return report;
}

}  // namespace aa::check
