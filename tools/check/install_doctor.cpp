#include "tools/check/install_doctor.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "settings/settings_path.h"
#include "tools/check/check_report.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// Names of the proxy DLLs plug-in loaders commonly take; the project's own loader comes in
// the first seven.
constexpr const char* kProxyNames[] = {"dinput8", "dsound", "winmm", "version",
                                       "d3d8",    "d3d9",   "ddraw", "xinput1_3"};
constexpr size_t kOwnLoaderNameCount = 7;
constexpr const char* kDefaultLoaderName = "dinput8.dll";
constexpr const char* kPluginFolders[] = {"", "scripts", "plugins"};
constexpr uintmax_t kMaxLoaderFileSize = 64u << 20;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// The index of `fileName` ("DInput8.DLL") in kProxyNames, or -1.
int ProxyIndex(const std::string& fileName)
{
    const std::string lower = Lower(fileName);
    for (size_t i = 0; i < std::size(kProxyNames); ++i) {
        if (lower == std::string(kProxyNames[i]) + ".dll") {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsPluginFileName(const std::string& fileName)
{
    const std::string lower = Lower(fileName);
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
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        warnings.push_back("the folder " + shownAs + " cannot be read (" + ec.message() +
                           "): what lies in it is not reported");
    }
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
    if (fs::exists(fs::symlink_status(exact, ec))) {
        return exact;
    }
    fs::directory_iterator it(exact.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (Lower(PathText(it->path().filename())) == Lower(PathText(exact.filename()))) {
            return it->path();
        }
    }
    return exact;
}

std::string Relative(const std::string& folder, const fs::path& file)
{
    return PathText((folder.empty() ? fs::path() : fs::path(folder)) / file.filename());
}

std::string ListText(const std::vector<std::string>& items, const std::string& none)
{
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out.empty() ? none : out;
}

std::string ProxyNameList(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += std::string(i == 0 ? "" : ", ") + kProxyNames[i] + ".dll";
    }
    return out;
}

std::string JsonStrings(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ", ") + JsonString(items[i]);
    }
    return out + "]";
}

}  // namespace

bool IsProxyDllName(const std::string& fileName)
{
    return ProxyIndex(fileName) >= 0;
}

std::string PathText(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

InstallReport DiagnoseInstallation(const fs::path& executable,
                                   const std::vector<std::string>& importedDlls)
{
    InstallReport report;
    std::error_code ec;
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
            if (*sub == 0 && ProxyIndex(PathText(file.filename())) >= 0) {
                report.loaders.push_back({PathText(file.filename()), CarriesOwnLoaderMarker(file)});
            }
        }
    }

    for (const std::string& dll : importedDlls) {
        const int index = ProxyIndex(dll);
        if (index >= 0) {
            report.importedProxyNames.push_back(Lower(dll));
            if (report.loaderName.empty() && static_cast<size_t>(index) < kOwnLoaderNameCount) {
                report.loaderName = Lower(dll);
            }
        }
    }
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
        const std::string name = Lower(loader.name);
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

    if (copies.empty()) {
        copies.push_back(folder / "anyaspect.asi");  // where the plug-in is meant to go
    }
    for (const fs::path& copy : copies) {
        const std::string sub =
            copy.parent_path() == folder ? "" : PathText(copy.parent_path().filename());
        const fs::path settingsPath = SettingsPathFor(copy);
        PluginSettings entry{Relative(sub, copy), Relative(sub, settingsPath),
                             ExamineSettingsFile(settingsPath)};
        for (const std::string& warning : entry.settings.warnings) {
            report.warnings.push_back(entry.settingsFile + ", " + warning);
        }
        report.settings.push_back(std::move(entry));
    }
    return report;
}

std::string FormatInstallReport(const InstallReport& report)
{
    std::string out = "installation in " + report.folder + "\n";
    out +=
        "install  plug-in copies                 " + ListText(report.pluginCopies, "none") + "\n";
    std::vector<std::string> loaders;
    for (const LoaderFile& loader : report.loaders) {
        loaders.push_back(loader.name + (loader.ownLoader ? " (the project's own loader)" : ""));
    }
    out += "install  plug-in loader                 " + ListText(loaders, "none") + "\n";
    out += "install  loader names the game imports  " +
           ListText(report.importedProxyNames, "none") + "\n";
    out += "install  name for the project's loader  " + report.loaderName + "\n";
    for (const PluginSettings& entry : report.settings) {
        const SettingsFileReport& settings = entry.settings;
        out += "settings " + entry.settingsFile + " (read by " + entry.plugin +
               "): " + SettingsStateName(settings.state) +
               (settings.encoding.empty() ? std::string() : ", " + settings.encoding) + "\n";
        for (const SettingReading& value : settings.values) {
            char line[160];
            std::snprintf(line, sizeof line, "           [%s] %-10s = %-10s %s", value.section,
                          value.key, value.value.c_str(),
                          value.fromFile ? "from the file" : "default");
            out += line;
            out += value.line != 0 ? ", line " + std::to_string(value.line) + "\n" : "\n";
        }
    }
    for (const std::string& warning : report.warnings) {
        std::string indented;
        for (const char c : warning) {
            indented += c;
            if (c == '\n') {
                indented += "         ";
            }
        }
        out += "warning: " + indented + "\n";
    }
    out +=
        "installation: " +
        (report.warnings.empty() ? std::string("no warnings")
                                 : std::to_string(report.warnings.size()) +
                                       (report.warnings.size() == 1 ? " warning" : " warnings")) +
        "\n";
    return out;
}

std::string FormatInstallJson(const InstallReport& report, const std::string& indent)
{
    const std::string in = indent + "  ";
    std::string out = "{\n";
    out += in + "\"folder\": " + JsonString(report.folder) + ",\n";
    out += in + "\"pluginCopies\": " + JsonStrings(report.pluginCopies) + ",\n";
    out += in + "\"loaders\": [";
    for (size_t i = 0; i < report.loaders.size(); ++i) {
        out += std::string(i == 0 ? "" : ", ") +
               "{\"name\": " + JsonString(report.loaders[i].name) +
               ", \"ownLoader\": " + (report.loaders[i].ownLoader ? "true" : "false") + "}";
    }
    out += "],\n";
    out += in + "\"importedLoaderNames\": " + JsonStrings(report.importedProxyNames) + ",\n";
    out += in + "\"loaderName\": " + JsonString(report.loaderName) + ",\n";
    out += in + "\"settingsFiles\": [\n";
    for (size_t i = 0; i < report.settings.size(); ++i) {
        const PluginSettings& entry = report.settings[i];
        const SettingsFileReport& settings = entry.settings;
        out += in + "  {\"plugin\": " + JsonString(entry.plugin) +
               ", \"path\": " + JsonString(PathText(settings.path)) +
               ", \"state\": " + JsonString(SettingsStateName(settings.state)) +
               ", \"encoding\": " +
               (settings.encoding.empty() ? std::string("null") : JsonString(settings.encoding)) +
               ", \"values\": [";
        for (size_t v = 0; v < settings.values.size(); ++v) {
            const SettingReading& value = settings.values[v];
            out += std::string(v == 0 ? "" : ", ") + "{\"section\": " + JsonString(value.section) +
                   ", \"key\": " + JsonString(value.key) +
                   ", \"value\": " + JsonString(value.value) +
                   ", \"source\": " + (value.fromFile ? "\"file\"" : "\"default\"") +
                   ", \"line\": " + std::to_string(value.line) + "}";
        }
        out += "], \"findings\": " + JsonStrings(settings.warnings) + "}" +
               (i + 1 < report.settings.size() ? "," : "") + "\n";
    }
    out += in + "],\n";
    out += in + "\"warnings\": " + JsonStrings(report.warnings) + "\n";
    out += indent + "}";
    return out;
}

}  // namespace aa::check
