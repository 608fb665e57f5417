// What Steam's own settings say about one app: its launch options, from each account's
// userdata/<account>/config/localconfig.vdf (UserLocalConfigStore/Software/Valve/Steam/apps/
// <appid>/LaunchOptions; keys in any case), and its compatibility tool, from config/config.vdf
// (InstallConfigStore/Software/Valve/Steam/CompatToolMapping/<appid>/name, else the default
// under CompatToolMapping/0). Read only: Steam rewrites these files while it runs, so the
// checker never edits them. Platform-neutral: the reads go through SteamFiles.
#pragma once

#include <string>
#include <vector>

#include "tools/check/steam/steam_files.h"

namespace aa::check {

struct AccountLaunchOptions {
    std::string account;  // the folder name under userdata (digits)
    std::string options;  // empty when the account sets none for the app
    std::string problem;  // why localconfig.vdf could not be read; empty when it was
};

// Every account of the Steam folder `root` that has a localconfig.vdf, by account number.
std::vector<AccountLaunchOptions> ReadAccountLaunchOptions(const SteamFiles& files,
                                                           const std::string& root,
                                                           const std::string& appid);

struct CompatTool {
    enum class Source : unsigned char { App, Default, None, Unreadable };
    Source source = Source::None;
    std::string name;     // Steam's name of the tool ("proton_9"); empty for None
    std::string problem;  // for Unreadable: the file and what was wrong
};

CompatTool ReadCompatTool(const SteamFiles& files, const std::string& root,
                          const std::string& appid);

}  // namespace aa::check
