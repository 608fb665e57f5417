/*
 * Finds one app's launch options per account and its compatibility tool in Steam's key-values
 * files. Both readers load a file through SteamFiles, parse it with ReadKeyValues and follow one
 * path of keys. They differ on a missing file: an account without localconfig.vdf is left out,
 * while a missing config.vdf makes the tool Unreadable. A file that fails to load or parse is told
 * in `problem`, so callers can tell it from a setting that is merely absent.
 */
#include "tools/check/steam/steam_config.h"

#include <algorithm>

#include "tools/check/steam/key_values.h"

namespace aa::check {
namespace {

bool AllDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<AccountLaunchOptions> ReadAccountLaunchOptions(const SteamFiles& files,
                                                           const std::string& root,
                                                           const std::string& appid)
{
    std::vector<std::string> accounts;
    // A userdata folder that cannot be listed counts as having no accounts, and no problem is
    // reported.
    for (const std::string& name :
         files.List(root + "/userdata").value_or(std::vector<std::string>())) {
        if (AllDigits(name)) {
            accounts.push_back(name);
        }
    }
    // The shorter name goes first, which is numeric order for digits without leading zeros: "333"
    // before "1001", where text order would reverse them.
    std::sort(accounts.begin(), accounts.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<AccountLaunchOptions> found;
    for (const std::string& account : accounts) {
        const std::string path = root + "/userdata/" + account + "/config/localconfig.vdf";
        const FileText file = files.Read(path, kKeyValuesMaxBytes);
        if (file.status == FileText::Status::Missing) {
            continue;
        }
        AccountLaunchOptions options;
        options.account = account;
        if (file.status != FileText::Status::Read) {
            options.problem = path + ": the file could not be read";
        } else {
            const KeyValuesRead read = ReadKeyValues(file.text);
            if (!read.root) {
                options.problem = path + ": " + read.error;
            } else {
                // No entry for the app and an entry without LaunchOptions both give "", so the
                // account stays in the result.
                options.options = read.root
                                      ->Text({"UserLocalConfigStore", "Software", "Valve", "Steam",
                                              "apps", appid, "LaunchOptions"})
                                      .value_or("");
            }
        }
        found.push_back(std::move(options));
    }
    return found;
}

CompatTool ReadCompatTool(const SteamFiles& files, const std::string& root,
                          const std::string& appid)
{
    CompatTool tool;
    const std::string path = root + "/config/config.vdf";
    const FileText file = files.Read(path, kKeyValuesMaxBytes);
    if (file.status != FileText::Status::Read) {
        tool.source = CompatTool::Source::Unreadable;
        tool.problem =
            path + (file.status == FileText::Status::Missing ? ": there is no such file"
                                                             : ": the file could not be read");
        return tool;
    }
    const KeyValuesRead read = ReadKeyValues(file.text);
    if (!read.root) {
        tool.source = CompatTool::Source::Unreadable;
        tool.problem = path + ": " + read.error;
        return tool;
    }
    const KeyValueBlock* mapping =
        read.root->Block({"InstallConfigStore", "Software", "Valve", "Steam", "CompatToolMapping"});
    if (mapping == nullptr) {
        // The file was read and maps no tools, so Source::None stands, unlike Unreadable.
        return tool;
    }
    // An empty name counts as no choice, so the lookup goes on to entry "0".
    if (const std::optional<std::string> name = mapping->Text({appid, "name"});
        name && !name->empty()) {
        tool.source = CompatTool::Source::App;
        tool.name = *name;
    } else if (const std::optional<std::string> fallback = mapping->Text({"0", "name"});
               fallback && !fallback->empty()) {
        tool.source = CompatTool::Source::Default;
        tool.name = *fallback;
    }
    return tool;
}

}  // namespace aa::check
