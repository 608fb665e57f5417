// A program for the test of the override judgement against Wine's loader
// (wine_overrides_wine_test.sh): it judges its own WINEDLLOVERRIDES with the checker's model,
// then loads dinput8.dll by name from its folder, where a DLL of the test's own lies
// (wine_probe_dll.c), and prints both: "<the model> <Wine> <the deciding entry>", each of the
// first two "native", "builtin" or "none". Windows build, under Wine.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/check/model/wine_overrides.h"

int main()
{
    using aa::check::WineLoadOrder;
    aa::check::WineSetting setting;
    setting.underWine = true;
    setting.exeName = "wine_overrides_probe.exe";
    char buffer[4096];
    const DWORD length = GetEnvironmentVariableA("WINEDLLOVERRIDES", buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer) {
        setting.variable = std::string(buffer, length);
    }
    const aa::check::WineJudgement judged = aa::check::JudgeWineLoad(setting, "dinput8.dll");
    const char* said = aa::check::LoadsNativeFirst(judged.order) ? "native"
                       : judged.order == WineLoadOrder::Disabled ? "none"
                                                                 : "builtin";
    const HMODULE module = LoadLibraryA("dinput8.dll");
    const char* got = module == nullptr                                           ? "none"
                      : GetProcAddress(module, "AnyAspectProbeMarker") != nullptr ? "native"
                                                                                  : "builtin";
    std::printf("%s %s %s\n", said, got, judged.entry.empty() ? "-" : judged.entry.c_str());
    return 0;
}
