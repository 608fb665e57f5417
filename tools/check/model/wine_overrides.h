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
// "*dinput8"; any case), when it lists it: "dinput8,dsound=n,b;winmm=b". Where the text lists
// the name twice the last entry counts, as in Wine.
std::optional<std::string> FindOverride(std::string_view variable, std::string_view module);

}  // namespace aa::check
