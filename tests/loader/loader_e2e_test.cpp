// The plug-in loader end to end, in real processes under Wine with the native-then-builtin
// override for the proxy name: each proxy build beside a test host that imports that DLL, with
// the plug-in in scripts\ as the release lays it out, in a folder whose name is not ASCII. The
// host ends patched exactly as when the plug-in is loaded directly, and its calls through the
// proxy give what the real DLL gives. Then the plug-in folders' order and what they skip, and a
// launcher in the game's folder that loads the proxy itself and gets no plug-ins. And a program
// importing names that only the SDK's import libraries declare.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "e2e/plugin_expectations.h"
#include "host_variants.h"
#include "layout_files.h"
#include "release_layout.h"
#include "text/ascii_case.h"

namespace aa::test {
namespace {

const std::wstring kUnicodeFolder = L"Jeu \u00dcn\u00ef c\u00f8d\u00e9 \u6e38\u620f";

// The game's folder as the release zip lays it out: the host as game.exe, the proxy at the
// top, the plug-in and its settings file from the release in scripts\.
LayoutRun ReleaseLayout(const std::string& name)
{
    LayoutRun run;
    run.folderName = kUnicodeFolder + L" " + Wide(name);
    run.folders = {L"scripts"};
    run.copies = {{HostOf(name), L"game.exe"},
                  {ProxyOf(name), Wide(name) + L".dll"},
                  {kPluginPath, L"scripts\\anyaspect.asi"}};
    run.texts = {{ReadFileText(kReleaseSettingsPath), L"scripts\\anyaspect.ini"}};
    run.program = L"game.exe";
    run.args = {L"1920", L"1080"};
    return run;
}

// What the host prints patched at 1920 x 1080, exactly as with the plug-in loaded directly,
// under its own variant name and with its one plug-in listed.
Observations ExpectedPatched(const std::string& name,
                             const std::string& pluginPath = "scripts\\anyaspect.asi")
{
    Observations expected = Expected(At(Row(1920, 1080), "formA"));
    expected["variant"] = "formA_" + name;
    expected["plugin_0"] = pluginPath;
    return expected;
}

// The proxy keys: the import led into the proxy beside the host, whose stub jumps into the real
// DLL (or, chained, into the loader's chain entry), and each call through the proxy gave what
// the same call gave through the real DLL. The keys checked are then added to expected.
void ExpectProxyCalls(const std::string& name, const HostRunResult& run, Observations& expected,
                      bool chained = false)
{
    EXPECT_EQ(aa::AsciiLowered(run.Value("proxy_module")), name + ".dll");
    EXPECT_EQ(run.Value("proxy_beside_host"), "1");
    EXPECT_EQ(run.Value("proxy_forwards_to_real"), chained ? "0" : "1");
    EXPECT_EQ(run.Value("real_loaded"), "1");
    for (const auto& [key, value] : run.values) {
        if (key.rfind("real_", 0) == 0 && key != "real_loaded") {
            EXPECT_EQ(run.Value("proxy_" + key.substr(5)), value)
                << key << ": through the proxy as through the real DLL";
        }
    }
    const struct {
        const char* name;
        const char* key;
        const char* value;
    } required[] = {
        {"winmm", "proxy_time_ordered", "1"},
        {"version", "proxy_handle", "0"},
        {"version", "proxy_missing_size", "0"},
        {"version", "proxy_missing_error", "3"},  // ERROR_PATH_NOT_FOUND
        {"dinput8", "proxy_hr_0800", "0x00000000"},
        {"dinput8", "proxy_object_from_real_0800", "1"},
        {"dinput8", "proxy_hr_0100", "0x80070481"},  // DIERR_OLDDIRECTINPUT
        {"dsound", "proxy_hr", "0x80070057"},        // DSERR_INVALIDPARAM: no output pointer
    };
    for (const auto& r : required) {
        if (name == r.name) {
            EXPECT_EQ(run.Value(r.key), r.value) << r.key;
        }
    }
    if (name == "version") {
        EXPECT_GT(std::stoul("0" + run.Value("proxy_size")), 0u)
            << "kernel32.dll has version information";
    }
    if (run.Value("proxy_object") == "1" ||
        (name == "ddraw" && run.Value("proxy_hr") == "0x00000000")) {
        EXPECT_EQ(run.Value("proxy_object_from_real"), "1");
    }
    for (const auto& [key, value] : run.values) {
        if (key.rfind("proxy_", 0) == 0 || key.rfind("real_", 0) == 0) {
            expected[key] = value;
        }
    }
}

// Every proxy name has the native-then-builtin override in this process's environment (the
// test's registration sets it), which the programs it starts inherit.
TEST(ReleaseLayout, TheOverridesArePresent)
{
    wchar_t value[1024] = L"";
    GetEnvironmentVariableW(L"WINEDLLOVERRIDES", value, 1024);
    const std::wstring overrides = value;
    for (const LoaderFile& proxy : kProxies) {
        EXPECT_NE(overrides.find(Wide(proxy.name)), std::wstring::npos)
            << proxy.name << " missing from WINEDLLOVERRIDES: the loader would never be loaded";
    }
    EXPECT_NE(overrides.find(L"=n,b"), std::wstring::npos);
}

TEST(ReleaseLayout, EveryProxyNameLoadsThePluginThatPatchesTheHost)
{
    std::vector<LayoutRun> runs;
    for (const LoaderFile& proxy : kProxies) {
        runs.push_back(ReleaseLayout(proxy.name));
    }
    const std::vector<HostRunResult> results = RunLayouts(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string name = kProxies[i].name;
        SCOPED_TRACE(name);
        Observations expected = ExpectedPatched(name);
        ExpectProxyCalls(name, results[i], expected);
        ExpectPluginObservations(results[i], expected);
    }
}

// A plug-in that is not a PE file sorts first in scripts\ and is skipped; the same plug-in in
// the game's folder and in scripts\ is loaded once, from the game's folder.
TEST(PluginFolders, BrokenAndRepeatedPluginsAreSkipped)
{
    LayoutRun broken = ReleaseLayout("dinput8");
    broken.texts.push_back({"this is not a PE file\n", L"scripts\\0broken.asi"});
    LayoutRun twice = ReleaseLayout("winmm");
    twice.copies.push_back({kPluginPath, L"anyaspect.asi"});
    twice.texts.push_back({ReadFileText(kReleaseSettingsPath), L"anyaspect.ini"});
    const std::vector<HostRunResult> results = RunLayouts({broken, twice});
    {
        SCOPED_TRACE("broken");
        Observations expected = ExpectedPatched("dinput8");
        ExpectProxyCalls("dinput8", results[0], expected);
        ExpectPluginObservations(results[0], expected);
    }
    {
        SCOPED_TRACE("twice");
        Observations expected = ExpectedPatched("winmm", "anyaspect.asi");
        ExpectProxyCalls("winmm", results[1], expected);
        ExpectPluginObservations(results[1], expected);
    }
}

// The game's folder, then scripts\, then plugins\; each in name order with ASCII case folded.
// Skipped: a name already loaded (a.asi after A.asi), a longer extension, a folder named
// like a plug-in, a file that is not a PE file.
TEST(PluginFolders, LoadOrderAcrossTheThreeFolders)
{
    LayoutRun run;
    run.folderName = kUnicodeFolder + L" order";
    run.folders = {L"scripts", L"plugins", L"plugins\\folder.asi"};
    run.copies = {{HostOf("winmm"), L"game.exe"}, {ProxyOf("winmm"), L"winmm.dll"}};
    for (const wchar_t* name :
         {L"b.asi", L"A.asi", L"scripts\\c.asi", L"scripts\\a.asi", L"scripts\\x.asix",
          L"plugins\\0.asi", L"plugins\\\u00e9.ASI", L"plugins\\Z.asi"}) {
        run.copies.push_back({kProbePluginPath, name});
    }
    run.texts = {{"not a PE file", L"scripts\\bad.asi"}};
    run.program = L"game.exe";
    const HostRunResult result = RunLayout(run);
    ExpectRanCleanly(result);
    const std::vector<std::string> order = {"A.asi",          "b.asi",
                                            "scripts\\c.asi", "plugins\\0.asi",
                                            "plugins\\Z.asi", "plugins\\\xc3\xa9.ASI"};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(result.Value("plugin_" + std::to_string(i)), order[i]) << i;
    }
    EXPECT_FALSE(result.Has("plugin_" + std::to_string(order.size())));
    EXPECT_EQ(result.Value("plugins_loaded"), std::to_string(order.size()));
}

// The test mod's file with one change: a 32-bit field at `offset` from its PE header set to
// `value` (0: none), then cut to `keep` bytes (0: all).
std::string ChangedMod(uint32_t offset, uint32_t value, size_t keep = 0)
{
    std::string file = ReadFileText(kNextModPath);
    uint32_t nt = 0;
    std::memcpy(&nt, &file[0x3C], 4);
    if (offset != 0) {
        std::memcpy(&file[nt + offset], &value, 4);
    }
    if (keep != 0) {
        file.resize(keep);
    }
    return file;
}

// Another mod's dinput8.dll renamed to dinput8.next.dll beside the loader: it is loaded before
// the plug-ins, takes the game's calls, and its calls back into the loader from inside them
// reach the system DLL once, without going round (DIERR_OLDDIRECTINPUT for version 0x0100).
// A next DLL that lacks the export, fails to load, is a copy of the loader or no DLL at all
// leaves the calls with the system DLL; so does one that would fault inside the loader's
// entry point (its import directory outside its image), an AMD64 one and a truncated one,
// which are judged before they are loaded. In every case the game runs patched.
TEST(Chain, NextDllTakesTheCallsItHasAndTheGameRunsPatched)
{
    const std::string mod = ReadFileText(kNextModPath);
    ASSERT_GT(mod.size(), 0x1000u);
    // clang-format off
    const struct {
        const char* name;
        const char* build;      // copied as dinput8.next.dll, or null: bytes below
        std::string bytes;
        bool chained;           // the game's DirectInput8Create goes to the next DLL
        bool stays;             // the next DLL stays loaded
        const char* calls;      // its call count (null: it reports nothing)
    } cases[] = {
        {"wrapper",         kNextModPath,            "",           true,  true,  "2"},
        {"lacks the export", kNextModLackingPath,    "",           false, true,  "0"},
        {"fails to load",   kNextModFailingPath,     "",           false, false, nullptr},
        {"copy of the loader", ProxyOf("dinput8"),   "",           false, false, nullptr},
        {"not a DLL",       nullptr,                 "MZ no PE\n", false, false, nullptr},
        {"import directory outside the image", nullptr, ChangedMod(0x80, 0x7FFF0000), false, false, nullptr},
        {"AMD64 DLL",       nullptr,                 ChangedMod(4, 0x8664),        false, false, nullptr},
        {"truncated",       nullptr,                 ChangedMod(0, 0, mod.size() / 2), false, false, nullptr},
    };
    // clang-format on
    std::vector<LayoutRun> runs;
    for (const auto& c : cases) {
        LayoutRun run = ReleaseLayout("dinput8");
        run.folderName += L" chain";
        if (c.build == nullptr) {
            run.texts.push_back({c.bytes, L"dinput8.next.dll"});
        } else {
            run.copies.push_back({c.build, L"dinput8.next.dll"});
        }
        runs.push_back(run);
    }
    const std::vector<HostRunResult> results = RunLayouts(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const HostRunResult& run = results[i];
        Observations expected = ExpectedPatched("dinput8");
        ExpectProxyCalls("dinput8", run, expected, c.chained);
        if (c.stays) {
            expected["next_module"] = "dinput8.next.dll";
            expected["mod_module"] = "dinput8.next.dll";
            expected["mod_calls"] = c.calls;
            expected["mod_plugins_at_attach"] = "0";  // loaded before any plug-in
            expected["mod_back_hr"] = c.chained ? "0x80070481" : "none";
            expected["mod_through"] = c.chained ? "dinput8.dll" : "none";
            // Its own name without a path gives it the loader, under Wine as on Windows, whose
            // call from the mod goes to the system DLL.
            expected["mod_through_beside"] = c.chained ? "1" : "0";
        }
        ExpectPluginObservations(run, expected);
    }
}

// A launcher beside the game that loads the same proxy at run time: the proxy loads, the
// plug-ins do not, also when the launcher's header has been scrambled by then (the loader
// never reads it). The game in the same folder gets them.
TEST(NotTheGame, LauncherThatLoadsTheProxyGetsNoPlugins)
{
    std::vector<LayoutRun> runs;
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"dinput8.dll"},
          std::vector<std::wstring>{L"dinput8.dll", L"scramble"}}) {
        LayoutRun launcher = ReleaseLayout("dinput8");
        launcher.copies.push_back({kLauncherPath, L"launcher.exe"});
        launcher.program = L"launcher.exe";
        launcher.args = args;
        runs.push_back(launcher);
    }
    runs.push_back(ReleaseLayout("dinput8"));
    const std::vector<HostRunResult> results = RunLayouts(runs);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "launcher" : "launcher with a scrambled header");
        ExpectRanCleanly(results[i]);
        EXPECT_EQ(results[i].Value("proxy_loaded"), "1") << results[i].output;
        EXPECT_EQ(results[i].Value("plugins_loaded"), "0") << results[i].output;
        EXPECT_FALSE(results[i].Has("plugin_0"));
    }
    ExpectRanCleanly(results[2]);
    EXPECT_EQ(results[2].Value("plugins_loaded"), "1");
    EXPECT_EQ(results[2].Value("plugin_0"), "scripts\\anyaspect.asi");
}

// A program importing names that the SDK's import libraries declare and Wine's DLLs lack, beside
// the winmm, version and ddraw proxies: each import leads into the proxy of its DLL, whose
// stand-in answers with the failure value and pops the decorated bytes (a cdecl name none), so
// the program runs to its end.
TEST(SdkOnlyNames, AProgramImportingThemLoadsThroughTheProxies)
{
    LayoutRun run;
    run.folderName = kUnicodeFolder + L" sdk names";
    run.copies = {{kSdkNamesProgramPath, L"program.exe"},
                  {ProxyOf("winmm"), L"winmm.dll"},
                  {ProxyOf("version"), L"version.dll"},
                  {ProxyOf("ddraw"), L"ddraw.dll"}};
    run.program = L"program.exe";
    const HostRunResult result = RunLayout(run);
    ExpectRanCleanly(result);
    EXPECT_EQ(result.Value("done"), "1") << result.output;
    const struct {
        const char* name;
        const char* module;
        const char* result;
        const char* popped;
        // clang-format off
    } cases[] = {
        {"mmDrvInstall",            "winmm.dll",   "0x00000000", "12"},
        {"winmmSetDebugLevel",      "winmm.dll",   "0x00000000", "4"},
        {"winmmDbgOut",             "winmm.dll",   "0x00000000", "0"},
        {"VerQueryValueIndexW",     "version.dll", "0x00000000", "24"},
        {"DDGetAttachedSurfaceLcl", "ddraw.dll",   "0x80004005", "12"},
        {"GetDDSurfaceLocal",       "ddraw.dll",   "0x80004005", "12"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        EXPECT_EQ(aa::AsciiLowered(result.Value(name + "_module")), c.module)
            << "module of the import";
        EXPECT_EQ(result.Value(name + "_result"), c.result) << "eax of the stand-in";
        EXPECT_EQ(result.Value(name + "_popped"), c.popped) << "argument bytes popped";
    }
}

}  // namespace
}  // namespace aa::test
