// Whether Wine loads a DLL from the game's folder or its own builtin of that name: the DLL
// overrides as Wine reads them (the WINEDLLOVERRIDES variable first, then the registry's
// AppDefaults\<exe>\DllOverrides, then DllOverrides; for each the entry "*name", then
// "name"), and Wine's own rule for a load-order text ("n,b", "native,builtin", "b", "").
// Platform-neutral: the checker gathers the inputs (wine_setting.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/model/override_store.h"

namespace aa::check {

enum class WineLoadOrder : uint8_t {
    Native,         // "n": the DLL in the game's folder, nothing else
    NativeBuiltin,  // "n,b": the DLL in the game's folder, else Wine's
    Builtin,        // "b"
    BuiltinNative,  // "b,n"
    Disabled,       // "": not loaded at all
    Default,        // no override: Wine's builtin, for each name the loader takes
};

// Wine's reading of a load-order text: the first two of 'n' and 'b' (any case) in order;
// neither gives Disabled.
WineLoadOrder ParseWineLoadOrder(std::string_view text);

// True when the DLL in the game's folder is the one loaded.
inline bool LoadsNativeFirst(WineLoadOrder order)
{
    return order == WineLoadOrder::Native || order == WineLoadOrder::NativeBuiltin;
}

// A Steam game's launch options, as the checker read them from Steam's own files (the Linux
// build does; under Wine the checker cannot see them).
struct SteamLaunchSeen {
    std::string line;                     // as Steam keeps them; empty when none are set
    std::optional<std::string> variable;  // the WINEDLLOVERRIDES they set, when they set it
    std::string rest;  // the line without that assignment, %command% in it ("%command% -w")
    std::vector<std::string> accounts;  // the Steam accounts that have them
};

// What the checker found of the overrides, as the game will see them when started from the
// same environment and prefix.
struct WineSetting {
    bool underWine = false;
    std::string version;                     // wine_get_version ("8.0")
    std::string prefix;                      // the prefix judged, as the environment names it
    std::optional<std::string> variable;     // WINEDLLOVERRIDES, when set
    std::map<std::string, std::string> app;  // AppDefaults\<exe>\DllOverrides (names in lower case)
    std::map<std::string, std::string> prefixWide;  // DllOverrides (names in lower case)
    std::string exeName;                            // the game's file name, for AppDefaults
    bool proton = false;  // Steam's Proton runs the checker (STEAM_COMPAT_DATA_PATH is set)
    // The store of shared overrides for `exeName` (override_store.h), per loader name in lower
    // case ("dinput8"); a name the store does not hold is absent.
    std::map<std::string, SharedOverride> store;
    // A Steam game under Proton: the launch options that the `variable` was composed from, as
    // read from Steam's files; absent when the checker could not see them.
    std::optional<SteamLaunchSeen> launch;
    // The game's folder as Wine names it in the prefix ("Z:\home\me\Games\TheGame"), as the
    // store lists it, when the checker names it otherwise (the Linux build: "/home/me/...");
    // empty when the two are one (on Windows and under Wine).
    std::string gameFolder;
};

struct WineJudgement {
    WineLoadOrder order = WineLoadOrder::Default;
    std::string source;  // where the order came from: "WINEDLLOVERRIDES", a registry key, or
                         // "Wine's default"
    std::string entry;   // the entry as found ("dinput8=n,b"); empty for the default
};

// How Wine loads `dllName` ("dinput8.dll") from the game's folder.
WineJudgement JudgeWineLoad(const WineSetting& setting, std::string_view dllName);

// The mode that the WINEDLLOVERRIDES text `variable` gives `module` ("dinput8" or
// "*dinput8"; any case), when it lists it: "dinput8,dsound=n,b;winmm=b". Names are separated
// by ',' or ' ', as Wine splits them; a name listed twice takes its last mode, as Wine 8 does
// ("dinput8=b;dinput8=n,b" loads the DLL in the game's folder).
std::optional<std::string> FindOverride(std::string_view variable, std::string_view module);

// The WINEDLLOVERRIDES text that has Wine load `stem` ("dinput8") native-then-builtin and
// keeps every other entry of `seen`, the text the player's game ran with: `stem` (and
// "*stem") is taken out of the entries that name it, an entry left without names goes, and
// `stem` joins the first native-then-builtin entry ("dsound=n,b" gives "dsound,dinput8=n,b"),
// or else ends the text as "stem=n,b". A text that already loads `stem` so ("dinput8,dsound=n,b")
// comes back as it is. No name is then listed twice, so Wine's rule for a name listed twice
// never decides.
std::string MergedOverrides(const std::optional<std::string>& seen, std::string_view stem);

// The lines that set a native-then-builtin override for `stem` ("dinput8"), each keeping the
// other overrides that `wine` saw in WINEDLLOVERRIDES (MergedOverrides): a Steam launch
// option, and a terminal command for `wine.exeName` (none under Proton, where no plain wine
// starts the game). With the game's launch options read from Steam (`wine.launch`), the launch
// option is those options with their own WINEDLLOVERRIDES merged (Proton adds its entries after
// it) and everything else kept.
std::string SteamOverrideLine(const std::string& stem, const WineSetting& wine);

// With the game's launch options read (`wine.launch`): their entry for `stem` ("dinput8=b") when
// it keeps Wine from loading the DLL in the game's folder. Wine reads WINEDLLOVERRIDES before
// the registry, so no override in the prefix's registry can win over it. None otherwise.
std::optional<std::string> LaunchOptionsKeepOut(const WineSetting& wine, std::string_view stem);
std::optional<std::string> TerminalOverrideLine(const std::string& stem, const WineSetting& wine);

}  // namespace aa::check
