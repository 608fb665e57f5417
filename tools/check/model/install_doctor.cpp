/*
 * Works out whether the plug-in will load for a game, which copy and settings file act, and what
 * to do when it will not. DiagnoseInstallation drives the rest and passes one InstallReport along.
 * It lists the plug-in copies, then FindLoaders records the loaders and picks the acting one,
 * which LookAtNextDll, JudgeBorrowedOverride and FindStrayLoaders read, so these must follow it.
 * After that the reason for not loading is chosen, with its actions, and each copy's settings are
 * examined.
 */
#include "tools/check/model/install_doctor.h"

#include <algorithm>
#include <system_error>

#include "loader/next_dll.h"
#include "loader/plugin_names.h"
#include "pe/image_judgement.h"
#include "settings/settings_path.h"
#include "text/ascii_case.h"
#include "tools/check/text/list_text.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {

// The table holds stems without an extension, so ".dll" is added before comparing whole names.
// Only the file name is lowered, so the stems have to be lower case.
bool IsLoaderName(const std::string& fileName)
{
    const std::string lower = AsciiLowered(fileName);
    return std::any_of(std::begin(aa::loader::kLoaderNames), std::end(aa::loader::kLoaderNames),
                       [&](const char* stem) { return lower == std::string(stem) + ".dll"; });
}

namespace {

namespace fs = std::filesystem;

using aa::loader::kDefaultLoaderName;  // at the top of the release
using aa::loader::kPluginFolders;

// "DSOUND.dll" gives "dsound"; a name without the extension comes back lowered but otherwise
// whole.
std::string StemOf(const std::string& dllName)
{
    const std::string lower = AsciiLowered(dllName);
    return lower.ends_with(".dll") ? lower.substr(0, lower.size() - 4) : lower;
}

// The regular files in `folder` (sorted by name); a folder that cannot be listed adds a
// warning, one that does not exist gives nothing. With `folders`, its subfolders instead.
std::vector<fs::path> EntriesIn(const fs::path& folder, const std::string& shownAs,
                                std::vector<std::string>& warnings, bool folders = false)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    // The scripts and plugins folders are optional, so a missing one is no cause for a warning.
    if (!fs::exists(folder, ec) || !fs::is_directory(folder, ec)) {
        return entries;
    }
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // An entry whose type cannot be read is passed over; it must not set `ec`, which would end
        // the listing and raise the warning below.
        std::error_code typeError;
        if (folders ? it->is_directory(typeError) : it->is_regular_file(typeError)) {
            entries.push_back(it->path());
        }
    }
    // Set by a failed opening or by a failed step in the middle; in the second case the entries
    // found before it are still returned.
    if (ec) {
        warnings.push_back("the folder " + shownAs + " cannot be read (" + ec.message() +
                           "): what lies in it is not reported");
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The settings file the plug-in at `plugin` reads: its own path with the extension replaced
// by ".ini", found without regard to letter case as Windows finds it.
fs::path SettingsPathFor(const fs::path& plugin)
{
    const fs::path::string_type own = plugin.native();
    const fs::path exact = ResolveSettingsPath<fs::path::value_type>(own, {});
    std::error_code ec;
    // symlink_status looks at the link and not at its target, so a link that leads nowhere still
    // counts as the file of that name.
    if (fs::exists(fs::symlink_status(exact, ec))) {
        return exact;
    }
    // Reached when the exact spelling is absent. On a file system that tells case apart, this
    // finds "AnyAspect.INI" where "anyaspect.ini" was looked for.
    fs::directory_iterator it(exact.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (AsciiLowered(PathText(it->path().filename())) ==
            AsciiLowered(PathText(exact.filename()))) {
            return it->path();
        }
    }
    // With no match the exact path is returned all the same, so the caller has a name to examine
    // and to show.
    return exact;
}

// Takes just the last part of `file`: "scripts" and "/games/x/scripts/a.asi" give a.asi under
// scripts, and an empty folder gives the bare file name.
std::string Relative(const std::string& folder, const fs::path& file)
{
    return PathText((folder.empty() ? fs::path() : fs::path(folder)) / file.filename());
}

// The plug-in files of one folder in the order the project's loader loads them.
std::vector<fs::path> InLoaderOrder(std::vector<fs::path> files)
{
    // The loader's own test of names decides here, so that the report counts the files the loader
    // would pick up.
    std::erase_if(files, [](const fs::path& file) {
        return !aa::loader::IsPluginName(file.filename().u16string().c_str());
    });
    // Replaces the order by path with the loader's own comparison. The order matters because the
    // first copy loaded is the one that acts.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return aa::loader::ComparePluginNames(a.filename().u16string().c_str(),
                                              b.filename().u16string().c_str()) < 0;
    });
    return files;
}

// Expects a lowered stem without extension, as StemOf gives. The default name lies at the top of
// the release, the others in its loaders folder: "dsound" gives "loaders\dsound.dll" unless it is
// the default.
std::string ReleaseFileOf(const std::string& stem)
{
    return stem == kDefaultLoaderName ? stem + ".dll" : "loaders\\" + stem + ".dll";
}

std::string CopyLoaderAction(const std::string& stem)
{
    return stem == kDefaultLoaderName
               ? "copy `dinput8.dll` from the top folder of the release into the game's folder"
               : "copy `" + ReleaseFileOf(stem) + "` from the release into the game's folder";
}

// The pointer leads into report.loaders, so it must not be kept across a change to that vector.
// Null means that no recorded loader has the name.
const LoaderFile* LoaderNamed(const InstallReport& report, const std::string& dllName)
{
    for (const LoaderFile& loader : report.loaders) {
        if (AsciiLowered(loader.name) == AsciiLowered(dllName)) {
            return &loader;
        }
    }
    return nullptr;
}

// The comparison is exact and FindLoaders stores the names lowered, so `dllName` must be lower
// case.
bool Imports(const InstallReport& report, const std::string& dllName)
{
    return std::find(report.importedProxyNames.begin(), report.importedProxyNames.end(), dllName) !=
           report.importedProxyNames.end();
}

// The loader name to propose: the first, in the loader's own order of names (the order that
// `--install` follows), that the game imports and whose place is free or holds the project's
// loader; empty when there is none.
std::string ProposedName(const InstallReport& report)
{
    for (const char* stem : aa::loader::kLoaderNames) {
        const std::string name = std::string(stem) + ".dll";
        // Null stands both for a name the game does not import and for a free place, which is why
        // Imports is asked again below. The project's own loader there does not block the name,
        // since a new copy simply replaces it; another mod's DLL does.
        const LoaderFile* there = Imports(report, name) ? LoaderNamed(report, name) : nullptr;
        if (Imports(report, name) && (there == nullptr || there->ownLoader)) {
            return name;
        }
    }
    return "";
}

// The first name, in the same order, that the game imports and another mod's DLL holds with
// no <name>.next.dll beside it yet: the loader can take its place and pass every call on to it.
std::string ChainableName(const InstallReport& report)
{
    // Meant to be called once ProposedName has come back empty. Then each imported loader name is
    // held by a DLL that is not the project's, and a file found here is one to chain to; called
    // earlier, it could also return the project's own loader.
    for (const char* stem : aa::loader::kLoaderNames) {
        const std::string name = std::string(stem) + ".dll";
        std::error_code error;
        const fs::path folder = PathFromText(report.folder);
        const fs::path next = folder / (std::string(stem) + ".next.dll");
        if (Imports(report, name) && LoaderNamed(report, name) != nullptr &&
            !fs::exists(next, error)) {
            return name;
        }
    }
    return "";
}

std::string NoNameAction(const InstallReport& report)
{
    // Without an imported name there is no place to put the loader, so neither copying nor
    // chaining can help.
    if (report.importedProxyNames.empty()) {
        return "the game imports none of the names the loader is built as (" +
               ListText(std::vector<std::string>(std::begin(aa::loader::kLoaderNames),
                                                 std::end(aa::loader::kLoaderNames)),
                        "") +
               "; a packed game loads its DLLs only while it runs): use another ASI loader "
               "that serves such a game, with the `scripts` folder";
    }
    const std::string chained = ChainableName(report);
    if (!chained.empty()) {
        // For a chained "dinput8.dll" the stem is "dinput8": the DLL there is renamed to
        // "dinput8.next.dll" and the release's build for that name takes its place. The rename
        // must come first, or the copy would overwrite the mod's file.
        const std::string stem = StemOf(chained);
        return "the game imports no other name the loader is built as: keep `" + chained +
               "` by renaming it to `" + stem +
               ".next.dll` (the loader passes every call on to "
               "it), then put `" +
               ReleaseFileOf(stem) +
               "` of the release in its place; "
               "`anyaspect-check --install` does both, and `--uninstall` undoes them";
    }
    return "the game imports no other name the loader is built as: keep what is there and use "
           "an ASI loader that works beside it, with the `scripts` folder";
}

// `remove` names a copy of the project's loader that lies under a name of no use, or is empty when
// nothing is to be deleted.
void ProposeLoader(InstallReport& report, const std::string& remove)
{
    const std::string name = ProposedName(report);
    if (name.empty()) {
        report.actions.push_back(NoNameAction(report));
        return;
    }
    report.actions.push_back(CopyLoaderAction(StemOf(name)));
    // When the proposed name is the file's own, the copy already replaces it, and deleting it
    // afterwards would undo the install.
    if (!remove.empty() && AsciiLowered(remove) != name) {
        report.actions.push_back("delete `" + remove + "` from the game's folder");
    }
}

// Under Wine: the override that makes Wine load the loader from the game's folder.
void OverrideActions(InstallReport& report, const std::string& stem)
{
    report.actions.push_back("make Wine load " + stem +
                             ".dll from the game's folder: in Steam, set the game's launch "
                             "options to   " +
                             SteamOverrideLine(stem, report.wine));
    // Offered as a second way, and left out when no such line can be given for this Wine setting.
    if (const auto terminal = TerminalOverrideLine(stem, report.wine)) {
        report.actions.push_back("or start the game from a terminal with   " + *terminal);
    }
}

// A folder beside the game that holds the release's layout: the project's loader and
// scripts\ with the plug-in.
std::string FindNestedRelease(const fs::path& folder, std::vector<std::string>& warnings)
{
    for (const fs::path& sub : EntriesIn(folder, PathText(folder), warnings, true)) {
        const std::string name = AsciiLowered(PathText(sub.filename()));
        // Skips the subfolders where plug-ins are looked for anyway, so that they are not taken
        // for an unpacked release. The comparison leaves out the first entry of the table.
        if (std::any_of(std::begin(kPluginFolders) + 1, std::end(kPluginFolders),
                        [&](const char* known) { return name == known; })) {
            continue;
        }
        // These subfolders may have nothing to do with the release, so a failure to list one is
        // not worth a warning. A failure to list the game's folder itself still reaches the
        // report.
        std::vector<std::string> ignored;
        bool loader = false, plugin = false;
        for (const fs::path& file : EntriesIn(sub, "", ignored)) {
            // The name is tested before the content, which spares reading files that could not be
            // the loader, and once one is found no further file is identified.
            loader = loader || (IsLoaderName(PathText(file.filename())) &&
                                IdentifyFile(file).kind == FileKind::ProjectLoader);
        }
        for (const fs::path& file : InLoaderOrder(EntriesIn(sub / "scripts", "", ignored))) {
            plugin = plugin || IdentifyFile(file).kind == FileKind::ProjectPlugin;
        }
        // Both are needed: a lone loader or a lone plug-in does not make a folder the release.
        if (loader && plugin) {
            return PathText(sub.filename());
        }
    }
    return "";
}

// Why the plug-in will not be loaded, and what to do, when no loader will load it.
// The <name>.next.dll beside the project's loader that acts: what it is, and whether the
// loader will take it (the loader's own judgement of its file) and it is a DLL of that name.
void LookAtNextDll(InstallReport& report, const fs::path& folder)
{
    // Without an acting loader, or with another mod's, nothing is judged and report.next stays as
    // it was.
    if (report.actingLoader.empty() || !report.actingLoaderIsOwn) {
        return;
    }
    const std::string stem = StemOf(report.actingLoader);
    const std::string name = stem + ".next.dll";
    const fs::path path = folder / name;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return;
    }
    // Starts as not serving. Each outcome below either sets `serves` or fills `why`, so the
    // warning at the end has a reason to print.
    NextDllFile next{name, IdentifyFile(path), false, ""};
    // Read a second time because IdentifyFile keeps the identity and not the bytes, which the
    // loader's judgement needs.
    const FileRead read = ReadWholeFile(path, kMaxIdentifiedFileSize);
    if (read.error != FileReadError::None) {
        next.why = "it cannot be read";
    } else {
        aa::pe::ImageJudgement image;
        switch (aa::loader::JudgeNextDll(read.bytes.data(), read.bytes.size(), &image)) {
            case aa::loader::NextDllKind::Usable:
                next.serves = true;
                break;
            case aa::loader::NextDllKind::NotDll32:
                next.why = std::string("it is not a 32-bit DLL (") +
                           aa::pe::ImageFaultText(image.fault) + "), so the loader passes it over";
                break;
            case aa::loader::NextDllKind::Malformed:
                next.why = std::string("its file is damaged (") +
                           aa::pe::ImageFaultText(image.fault) +
                           "), so the loader refuses it and the game runs with the system DLL";
                break;
            case aa::loader::NextDllKind::OwnLoader:
                next.why =
                    "it is a copy of the AnyAspect loader itself, which the loader never "
                    "chains to";
                break;
        }
    }
    if (next.serves && next.identity.kind == FileKind::ProjectLoader) {
        next.serves = false;  // told by its content as the answer tells it, marker or not
        next.why = "it is a copy of the AnyAspect loader itself, which the loader never chains to";
    }
    // A DLL that says it is another DLL (dsound.dll as dinput8.next.dll) exports that DLL's
    // functions, not the ones the game calls under this name.
    const std::string original = AsciiLowered(next.identity.version.originalFilename);
    // An empty original name, or one that does not end in ".dll", says nothing about the exports,
    // so it does not count against the file.
    if (next.serves && !original.empty() && original.ends_with(".dll") &&
        original != stem + ".dll") {
        next.serves = false;
        next.why = "it is " + next.identity.version.originalFilename + ", not a " + stem +
                   ".dll, so it has none of the functions the game calls under that name";
    }
    // Must come before the move below, which empties `next`.
    if (!next.serves) {
        report.warnings.push_back(name + " (" + IdentityText(next.identity) +
                                  ") will not work: " + next.why);
    }
    report.next = std::move(next);
}

// The acting loader that Wine loads only through an override another game's install owns: it
// acts today, and stops when that install is uninstalled (nothing installed it for this game).
void JudgeBorrowedOverride(InstallReport& report)
{
    // With no acting loader the name is empty and the search finds nothing, so that case needs no
    // test of its own. FindLoaders sets `borrowed` only under Wine.
    const LoaderFile* loader = LoaderNamed(report, AsciiLowered(report.actingLoader));
    if (loader == nullptr || !loader->borrowed || !loader->wine) {
        return;
    }
    report.borrowedOverride =
        "Wine loads the " + loader->name + " beside this game only through the override " +
        loader->wine->entry + " in " + loader->wine->source + ", which every " +
        report.wine.exeName + " in this prefix shares and which AnyAspect's install for " +
        ListText(loader->sharedWith, "") +
        " set; nothing installed it for this game, so it stops acting here once that install is "
        "uninstalled: run `anyaspect-check --install` on this game, and the override is this "
        "game's too";
}

// The project's loader builds under names the game does not import, beside the one that acts.
void FindStrayLoaders(InstallReport& report)
{
    // The warning says that the acting loader alone loads the plug-in, and the project's loader
    // must be that one for the text to hold.
    if (!report.actingLoaderIsOwn) {
        return;
    }
    for (const LoaderFile& loader : report.loaders) {
        if (loader.ownLoader && !loader.imported) {
            report.strayLoaders.push_back(loader.name);
        }
    }
    if (!report.strayLoaders.empty()) {
        // The text is built from strayLoaders and actingLoader, so both have to be filled by now.
        report.warnings.push_back(StrayLoadersText(report));
    }
}

// Tries the causes in a fixed order and returns at the first that fits, so one reason is given: a
// renamed loader, Wine's builtin, a name the game does not import, another mod's DLL, no loader at
// all. It is called when there is a copy of the plug-in but no acting loader.
void JudgeNoLoader(InstallReport& report)
{
    // A build of the project's loader under a name it was not built as: its exports are
    // another DLL's: it refuses to load, and a game that imports its name does not start.
    for (const LoaderFile& loader : report.loaders) {
        // A build for "dinput8.dll" that lies there as "dsound.dll" fits. `builtAs` is already
        // lower case, so only the file's name is lowered.
        if (loader.ownLoader && loader.identity.builtAs != AsciiLowered(loader.name)) {
            const std::string stem = StemOf(loader.name);
            report.notLoadedReason = NotLoadedReason::RenamedLoader;
            report.notLoaded =
                "this is the " + StemOf(loader.identity.builtAs) + " loader renamed to " +
                loader.name +
                (loader.imported ? ": its functions are " + loader.identity.builtAs +
                                       "'s, so it refuses to load and the game does not start"
                                 : ", a name the game does not import: it is never loaded");
            // An imported name is a good place that holds the wrong build, so the right build
            // replaces it there. Under any other name the file is of no use: a name has to be
            // proposed and this file deleted.
            if (loader.imported) {
                report.actions.push_back(CopyLoaderAction(stem) + " instead (it replaces " +
                                         loader.name + ")");
            } else {
                ProposeLoader(report, loader.name);
            }
            return;
        }
    }
    for (const std::string& name : report.importedProxyNames) {
        const LoaderFile* loader = LoaderNamed(report, name);
        // Looks for a file that the game imports and still does not get. By the way FindLoaders
        // sets `loaded`, that happens when Wine's load order does not put the file first.
        if (loader == nullptr || !loader->imported || loader->loaded) {
            continue;
        }
        if (loader->ownLoader || loader->identity.namesPlugins) {
            // Under Wine, its builtin of that name is loaded instead.
            const WineJudgement& wine = *loader->wine;
            report.notLoadedReason = NotLoadedReason::BuiltinUnderWine;
            // With the default order there is no override to quote, so its absence is named;
            // otherwise the entry that decides is shown with its source.
            report.notLoaded =
                "under Wine, the game gets Wine's own " + name + ", not the " +
                (loader->ownLoader ? std::string("AnyAspect loader")
                                   : IdentityText(loader->identity)) +
                " beside it (" +
                (wine.order == WineLoadOrder::Default ? "no override for " + StemOf(name)
                                                      : wine.entry + " in " + wine.source) +
                ")";
            OverrideActions(report, StemOf(name));
            return;
        }
    }
    // A loader that gets this far was built as the name it has, since renamed ones returned above.
    // What is left to blame is that the game does not import the name.
    for (const LoaderFile& loader : report.loaders) {
        if (loader.ownLoader && !loader.imported) {
            report.notLoadedReason = NotLoadedReason::LoaderNotImported;
            report.notLoaded = loader.name +
                               " is the AnyAspect loader, but the game does not "
                               "import " +
                               AsciiLowered(loader.name) +
                               ", so it is never loaded (the loader also loads plug-ins only "
                               "into a program that imports its name)";
            ProposeLoader(report, loader.name);
            return;
        }
    }
    for (const LoaderFile& loader : report.loaders) {
        if (!loader.ownLoader && loader.imported) {
            report.notLoadedReason = NotLoadedReason::ForeignDll;
            report.notLoaded = loader.name + " beside the game is " +
                               IdentityText(loader.identity) +
                               ", not the AnyAspect loader: it loads no plug-ins";
            // The second argument is empty because the file belongs to another mod, and the report
            // does not tell the player to delete it.
            ProposeLoader(report, "");
            return;
        }
    }
    report.notLoadedReason = NotLoadedReason::NoLoader;
    report.notLoaded = "no plug-in loader beside the game: nothing loads the plug-in";
    ProposeLoader(report, "");
}

void FindLoaders(InstallReport& report, const fs::path& folder, const std::vector<fs::path>& files,
                 const std::vector<std::string>& importedDlls)
{
    // Lowered, for the exact comparisons in Imports, and kept in the game's import order.
    for (const std::string& dll : importedDlls) {
        if (IsLoaderName(dll)) {
            report.importedProxyNames.push_back(AsciiLowered(dll));
        }
    }
    for (const fs::path& file : files) {
        const std::string name = PathText(file.filename());
        const bool imported = std::any_of(
            importedDlls.begin(), importedDlls.end(),
            [&](const std::string& dll) { return AsciiLowered(dll) == AsciiLowered(name); });
        // An imported DLL under some other name is looked at too, since it may be a loader of
        // plug-ins; its content decides below.
        if (!IsLoaderName(name) && !imported) {
            continue;
        }
        LoaderFile loader;
        loader.name = name;
        loader.identity = IdentifyFile(folder / file.filename());
        if (!IsLoaderName(name) && loader.identity.kind != FileKind::ProjectLoader &&
            !loader.identity.namesPlugins) {
            continue;  // one of the game's own DLLs
        }
        loader.ownLoader = loader.identity.kind == FileKind::ProjectLoader;
        loader.imported = imported;
        if (report.wine.underWine) {
            loader.wine = JudgeWineLoad(report.wine, name);
            const auto stored = report.wine.store.find(StemOf(name));
            // The folder from the Wine setting goes first when there is one, as the name under
            // which this game is looked up among the stored folders.
            const std::string& listedAs =
                report.wine.gameFolder.empty() ? report.folder : report.wine.gameFolder;
            // The folders stored for a name matter when the deciding override is the one kept for
            // this executable's name, which other games with an executable of that name share.
            if (stored != report.wine.store.end() &&
                loader.wine->source == "HKCU\\" + AppOverrideKey(report.wine.exeName)) {
                loader.sharedWith = OtherFolders(stored->second, listedAs);
                // Borrowed takes three things: the override makes Wine load the file, some folder
                // is recorded for it, and this game's folder is not among them.
                loader.borrowed = LoadsNativeFirst(loader.wine->order) &&
                                  !stored->second.folders.empty() &&
                                  !Names(stored->second, listedAs);
            }
        }
        // Outside Wine an imported file beside the game counts as loaded. Under Wine the load
        // order must also put the native DLL first.
        loader.loaded = imported && (!loader.wine || LoadsNativeFirst(loader.wine->order));
        report.loaders.push_back(std::move(loader));
    }
    // The acting loader: the first loaded one in the game's import order that loads plug-ins.
    for (const std::string& dll : importedDlls) {
        // The walk follows the import list and not report.loaders, which is in the order of the
        // file names. If the game imports "winmm.dll" before "dinput8.dll" and both load plug-ins,
        // the first acts.
        const LoaderFile* loader = LoaderNamed(report, dll);
        if (loader == nullptr || !loader->loaded) {
            continue;
        }
        // A renamed build of the project's loader is neither `own` nor accepted by the test below,
        // so it cannot become the acting loader.
        const bool own =
            loader->ownLoader && loader->identity.builtAs == AsciiLowered(loader->name);
        if (own || (!loader->ownLoader && loader->identity.namesPlugins)) {
            report.actingLoader = loader->name;
            report.actingLoaderIsOwn = own;
            // The plug-in order worked out here is that of the project's loader and says nothing
            // about how another one sorts.
            report.orderKnown = own;
            break;
        }
    }
}

}  // namespace

// Needs actingLoader and a filled strayLoaders; the count chooses between the singular and the
// plural wording.
std::string StrayLoadersText(const InstallReport& report)
{
    const bool one = report.strayLoaders.size() == 1;
    return ListText(report.strayLoaders, "") + (one ? " is a copy" : " are copies") +
           " of the AnyAspect loader under " + (one ? "a name" : "names") +
           " the game does not import, so this game never needs " + (one ? "it" : "them") +
           " (only " + report.actingLoader + " loads the plug-in); other programs in the folder " +
           "may load " + (one ? "it" : "them") + ": delete " + (one ? "it" : "them");
}

bool InstallMends(const InstallReport& report)
{
    // Has no default, so that a compiler can point here when a reason is added. All reasons but
    // None share the test below.
    switch (report.notLoadedReason) {
        case NotLoadedReason::None:
            return false;
        case NotLoadedReason::NoPlugin:
        case NotLoadedReason::NestedRelease:
        case NotLoadedReason::RenamedLoader:
        case NotLoadedReason::BuiltinUnderWine:
        case NotLoadedReason::LoaderNotImported:
        case NotLoadedReason::ForeignDll:
        case NotLoadedReason::NoLoader:
            break;
    }
    // Whatever the reason, an install needs a name that the game imports to put the loader under.
    return !report.importedProxyNames.empty();
}

// `importedDlls` must keep the game's import order, because the first of them that loads plug-ins
// is taken as the acting loader.
InstallReport DiagnoseInstallation(const fs::path& executable,
                                   const std::vector<std::string>& importedDlls,
                                   const WineSetting& wine)
{
    InstallReport report;
    report.wine = wine;
    // Filled before FindLoaders runs, which builds the key of the executable's own overrides from
    // it.
    if (report.wine.exeName.empty()) {
        report.wine.exeName = PathText(executable.filename());
    }
    std::error_code ec;
    // For a bare "game.exe" the parent path is empty until the path is made absolute; the path as
    // given is the fallback.
    fs::path folder = fs::absolute(executable, ec).parent_path();
    if (ec || folder.empty()) {
        folder = executable.parent_path();
    }
    report.folder = PathText(folder);

    // The copies in the project loader's order; a name already loaded from an earlier folder
    // is not loaded again.
    std::vector<fs::path> copies;
    // Runs parallel to `copies`: entry i tells whether copy i would be loaded, so a push to one
    // must go with a push to the other.
    std::vector<bool> loads;
    std::vector<std::u16string> loadedNames;
    std::vector<fs::path> topFiles;
    for (const char* sub : kPluginFolders) {
        // The empty entry stands for the game's own folder.
        const fs::path where = *sub != 0 ? folder / sub : folder;
        std::vector<fs::path> files = EntriesIn(where, PathText(where), report.warnings);
        if (*sub == 0) {
            // Taken before `files` is moved away and filtered: FindLoaders needs the DLLs too, not
            // just the plug-ins.
            topFiles = files;
        }
        for (const fs::path& file : InLoaderOrder(std::move(files))) {
            const std::u16string name = file.filename().u16string();
            const bool repeated =
                std::any_of(loadedNames.begin(), loadedNames.end(), [&](const std::u16string& n) {
                    return aa::loader::ComparePluginNames(n.c_str(), name.c_str()) == 0;
                });
            const FileIdentity identity = IdentifyFile(file);
            // A file that is no image does not claim its name. If the first folder holds a text
            // file "anyaspect.asi" and the next one the real plug-in, the real one is not a repeat
            // and counts as loading.
            if (!repeated && identity.kind != FileKind::NotAnImage) {
                loadedNames.push_back(name);
            }
            if (identity.kind == FileKind::ProjectPlugin) {
                copies.push_back(file);
                loads.push_back(!repeated);
                report.pluginCopies.push_back(Relative(sub, file));
            } else if (AsciiLowered(PathText(file.filename())).starts_with("anyaspect")) {
                report.warnings.push_back(Relative(sub, file) +
                                          " is named like the plug-in but is not AnyAspect (" +
                                          IdentityText(identity) + ")");
            }
        }
    }
    FindLoaders(report, folder, topFiles, importedDlls);
    LookAtNextDll(report, folder);
    JudgeBorrowedOverride(report);
    FindStrayLoaders(report);
    // Leaves loaderName filled in each case: the acting loader, else the name to propose, else the
    // default one.
    if (!report.actingLoader.empty()) {
        report.loaderName = AsciiLowered(report.actingLoader);
    } else {
        report.loaderName = ProposedName(report);
        if (report.loaderName.empty()) {
            report.loaderName = std::string(kDefaultLoaderName) + ".dll";
        }
    }

    // A missing plug-in is reported before any fault of the loaders, because a working loader
    // would have nothing to load. JudgeNoLoader therefore runs when there is at least one copy.
    if (copies.empty()) {
        report.nestedRelease = FindNestedRelease(folder, report.warnings);
        if (!report.nestedRelease.empty()) {
            report.notLoadedReason = NotLoadedReason::NestedRelease;
            report.notLoaded = "the release was unpacked into its own folder `" +
                               report.nestedRelease +
                               "` beside the game, so nothing of it is where the game looks";
            report.actions.push_back("move everything inside `" + report.nestedRelease +
                                     "` up one level, into the game's folder " + report.folder);
        } else if (ProposedName(report).empty() && ChainableName(report).empty()) {
            // No loader name can work: copying the plug-in first would lead nowhere.
            report.notLoadedReason = NotLoadedReason::NoPlugin;
            report.notLoaded =
                "no name the AnyAspect loader is built as can work for this game, and no copy "
                "of the plug-in is in the game's folder or its scripts or plugins folder";
            // Neither a free name nor one to chain to exists here, so NoNameAction can only point
            // to another loader.
            report.actions.push_back(NoNameAction(report));
        } else {
            report.notLoadedReason = NotLoadedReason::NoPlugin;
            report.notLoaded =
                "no copy of the plug-in in the game's folder or its scripts or plugins folder";
            report.actions.push_back(
                "copy the release's `scripts` folder (anyaspect.asi and anyaspect.ini) into the "
                "game's folder");
        }
    } else if (report.actingLoader.empty()) {
        JudgeNoLoader(report);
    }

    if (copies.empty()) {
        // Stands in so that the settings file at the intended place is examined even before the
        // plug-in is there. It is marked as not loading, so it cannot become the acting copy, and
        // pluginCopies stays empty.
        copies.push_back(folder / aa::loader::kPluginFileName);  // where it is meant to go
        loads.push_back(false);
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        const fs::path& copy = copies[i];
        // Empty for a copy in the game's folder, otherwise the subfolder's own name, such as
        // "scripts".
        const std::string sub =
            copy.parent_path() == folder ? "" : PathText(copy.parent_path().filename());
        const fs::path settingsPath = SettingsPathFor(copy);
        PluginSettings entry{Relative(sub, copy), Relative(sub, settingsPath),
                             ExamineSettingsFile(settingsPath), loads[i]};
        // Each copy has its own settings file, so the warning names the one it comes from.
        for (const std::string& warning : entry.settings.warnings) {
            report.warnings.push_back(entry.settingsFile + ", " + warning);
        }
        // Takes the first copy that loads. Under another mod's loader the order is unknown, so it
        // is set just when there is a single copy: with two, actingCopy stays empty. Each pass
        // adds one entry to report.settings, so `i` is an index into that as well.
        if (!report.actingLoader.empty() && loads[i] && !report.actingCopy &&
            (report.orderKnown || report.pluginCopies.size() == 1)) {
            report.actingCopy = i;
        }
        report.settings.push_back(std::move(entry));
    }
    if (report.pluginCopies.size() > 1) {
        report.warnings.push_back(
            std::to_string(report.pluginCopies.size()) + " copies of the plug-in (" +
            ListText(report.pluginCopies, "") + "): only the first one loaded acts, with its own " +
            "settings file" +
            (report.actingCopy ? ", and with the AnyAspect loader that is " +
                                     report.settings[*report.actingCopy].plugin + " (" +
                                     report.settings[*report.actingCopy].settingsFile + ")"
             : report.actingLoader.empty() ? std::string()
                                           : ", and " + report.actingLoader +
                                                 " is another loader: the order is that loader's") +
            "; keep one");
    }
    if (!report.notLoaded.empty()) {
        // Put at the front, ahead of warnings gathered earlier, so that the reason nothing loads
        // is read first.
        report.warnings.insert(report.warnings.begin(), "not loaded: " + report.notLoaded);
    }
    return report;
}

}  // namespace aa::check
