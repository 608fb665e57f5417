// The checker's answer against what the game did: installation folders laid out by the test,
// each run once as a game (a loader variant of the test host) and once through the real
// checker beside it. The answer's "status" and "settings" must be what the game did: it acted
// (its field-of-view site holds the plug-in's multiplier) or not, with the SkipIntro and
// FOVFactor it shows (whether its intro ran, the multiplier for that factor). Run once with the
// native-then-builtin override for every loader name and once without, as Wine takes the
// overrides from the environment a run starts in.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/field_of_view.h"
#include "host/host_observations.h"
#include "host_variants.h"
#include "layout_files.h"
#include "release_layout.h"

namespace aa::test {
namespace {

const std::wstring kFolder = L"Spiel \u00dcn\u00ef \u6e38\u620f answer";
constexpr int kWidth = 1920, kHeight = 1080;

// What a case puts into the game's folder. Sources: "<loader:NAME>" the loader built as NAME,
// "<plug-in>", "<foreign winmm>", "<release ini>"; anything else is the file's text.
struct Placed {
    std::string source;
    std::wstring path;
};

struct AnswerCase {
    const char* name;
    const char* game;  // the proxied DLL the game imports
    std::vector<std::wstring> folders;
    std::vector<Placed> files;
    const char* status;  // the answer expected (and what the game must have done)
    std::wstring exe = L"game.exe";
    const wchar_t* appOverride =
        nullptr;  // AppDefaults\<exe>\DllOverrides value for the game's DLL
    // A game folder that AnyAspect's store of shared overrides lists for the game's DLL: the
    // override belongs to that folder's install. The game acts through it today, yet the answer
    // is not "ready": the value goes when that install is uninstalled.
    const wchar_t* otherInstall = nullptr;
    // A piece of the answer's text that follows WINEDLLOVERRIDES as this test runs with it:
    // the advised override keeps the overrides the checker saw.
    const char* adviceAfterSeen = nullptr;
    bool launcher = false;       // `exe` is the game's launcher (it starts game.exe beside it)
    const char* says = nullptr;  // a piece of the answer's JSON, the first action's when first
};

// The release as shipped (dinput8.dll at the top, the other builds in loaders\, the plug-in
// and its settings in scripts\), under `root` ("" or "anyaspect-1.0.0\").
std::vector<Placed> Release(const std::wstring& root = L"")
{
    std::vector<Placed> files = {{"<loader:dinput8>", root + L"dinput8.dll"},
                                 {"<plug-in>", root + L"scripts\\anyaspect.asi"},
                                 {"<release ini>", root + L"scripts\\anyaspect.ini"}};
    for (const LoaderFile& proxy : kProxies) {
        if (std::string(proxy.name) != "dinput8") {
            files.push_back({std::string("<loader:") + proxy.name + ">",
                             root + L"loaders\\" + Wide(proxy.name) + L".dll"});
        }
    }
    return files;
}

std::vector<Placed> With(std::vector<Placed> files, const std::vector<Placed>& more)
{
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

LayoutRun Layout(const AnswerCase& c)
{
    LayoutRun run;
    run.folderName = kFolder;
    run.folders = c.folders;
    run.copies = {{HostOf(c.game), c.launcher ? L"game.exe" : c.exe},
                  {ANYASPECT_CHECK_PATH, L"anyaspect-check.exe"}};
    if (c.launcher) {
        run.copies.push_back({kGameLauncherPath, c.exe});
    }
    for (const Placed& file : c.files) {
        if (file.source.rfind("<loader:", 0) == 0) {
            const std::string name = file.source.substr(8, file.source.size() - 9);
            run.copies.push_back({ProxyOf(name), file.path});
        } else if (file.source == "<plug-in>") {
            run.copies.push_back({kPluginPath, file.path});
        } else if (file.source == "<foreign winmm>") {
            run.copies.push_back({ANYASPECT_FOREIGN_WINMM_PATH, file.path});
        } else if (file.source == "<release ini>") {
            run.texts.push_back({ReadFileText(kReleaseSettingsPath), file.path});
        } else {
            run.texts.push_back({file.source, file.path});
        }
    }
    return run;
}

// The text after `"key": ` in the JSON's first member of that name, up to its end.
std::string JsonValue(const std::string& json, const std::string& key)
{
    const std::string marker = "\"" + key + "\": ";
    const size_t at = json.find(marker);
    if (at == std::string::npos) {
        return "<absent>";
    }
    const size_t begin = at + marker.size();
    if (json.compare(begin, 4, "null") == 0) {
        return "null";
    }
    if (json[begin] == '"') {
        return json.substr(begin + 1, json.find('"', begin + 1) - begin - 1);
    }
    const size_t end = json.find_first_of(",}\n", begin);
    return json.substr(begin, end - begin);
}

std::string FovUnit(float factor)
{
    const float aspect = float(kWidth) / float(kHeight);
    return Hex(FovMultiplierFrom(FieldOfViewRatio(aspect), factor));
}

// Lists `folder` (or with a null one removes the list) in the store of shared overrides for
// the game's DLL.
void SetStoredFolder(const std::wstring& exe, const std::string& dll, const wchar_t* folder)
{
    const std::wstring key = L"Software\\AnyAspect\\Overrides\\" + exe;
    if (folder == nullptr) {
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        return;
    }
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    const std::wstring list = std::wstring(folder) + L'\0';
    RegSetValueExW(handle, Wide(dll).c_str(), 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(list.c_str()),
                   DWORD((list.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// Sets (or with a null value removes) the game's AppDefaults override in this prefix.
void SetAppOverride(const std::wstring& exe, const std::string& dll, const wchar_t* value)
{
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe;
    if (value == nullptr) {
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        return;
    }
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    const std::wstring name = Wide(dll);
    RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

void ExpectAnswerIsWhatTheGameDid(const std::vector<AnswerCase>& cases)
{
    std::vector<LayoutRun> runs;
    for (const AnswerCase& c : cases) {
        if (c.appOverride != nullptr) {
            SetAppOverride(c.exe, c.game, c.appOverride);
        }
        if (c.otherInstall != nullptr) {
            SetStoredFolder(c.exe, c.game, c.otherInstall);
        }
        LayoutRun game = Layout(c);
        game.program = c.exe;
        game.args = {std::to_wstring(kWidth), std::to_wstring(kHeight)};
        LayoutRun checker = Layout(c);
        checker.program = L"anyaspect-check.exe";
        checker.args = {L"--json", L"--strict", c.exe};
        runs.push_back(game);
        runs.push_back(checker);
    }
    const std::vector<HostRunResult> results = RunLayouts(runs);
    for (size_t i = 0; i < cases.size(); ++i) {
        const AnswerCase& c = cases[i];
        if (c.appOverride != nullptr) {
            SetAppOverride(c.exe, c.game, nullptr);
        }
        if (c.otherInstall != nullptr) {
            SetStoredFolder(c.exe, c.game, nullptr);
        }
        SCOPED_TRACE(c.name);
        const HostRunResult& game = results[2 * i];
        const HostRunResult& check = results[2 * i + 1];
        const std::string& json = check.output;
        const std::string status = JsonValue(json, "status");
        const std::string summary = JsonValue(json, "summary");
        ASSERT_FALSE(check.timedOut);
        EXPECT_EQ(status, c.status) << summary << "\n" << json.substr(0, 1500);
        EXPECT_EQ(JsonValue(json, "exitStatus"), std::to_string(check.exitCode));
        // The game ran to its end, unless the answer says it does not start.
        const bool starts = summary.find("does not start") == std::string::npos;
        EXPECT_EQ(game.exitCode == 0, starts)
            << "the game ended with 0x" << std::hex << game.exitCode << std::dec
            << "; the answer: " << summary << "\ngame output:\n"
            << game.output.substr(0, 600);
        // What the game did: the plug-in acted when the field-of-view site holds its multiplier.
        const bool acted = game.Value("fov_unit") != "" &&
                           game.Value("fov_unit") != Hex(FromBits(HOST_FACTOR_BITS));
        EXPECT_EQ(acted, status == "ready" || status == "partial" || status == "misconfigured")
            << "the game " << (acted ? "was" : "was not") << " patched; the answer: " << summary
            << "\ngame output:\n"
            << game.output.substr(0, 600);
        if (c.adviceAfterSeen != nullptr) {
            wchar_t seen[512] = L"";
            GetEnvironmentVariableW(L"WINEDLLOVERRIDES", seen, 512);
            std::string advice;
            for (const wchar_t* at = seen; *at != 0; ++at) {
                advice += char(*at);  // the test session's overrides: ASCII
            }
            advice += c.adviceAfterSeen;
            EXPECT_NE(json.find(advice), std::string::npos) << "advice " << advice << " in\n"
                                                            << json.substr(0, 2500);
        }
        if (c.otherInstall != nullptr) {
            EXPECT_NE(summary.find("only through the override"), std::string::npos) << summary;
        }
        if (c.launcher) {
            EXPECT_NE(game.Value("fov_unit"), "")
                << "the launcher started the game: " << game.output;
        }
        if (c.says != nullptr) {
            EXPECT_NE(json.find(c.says), std::string::npos) << "expected " << c.says << " in\n"
                                                            << json.substr(0, 1500);
        }
        if (status == "not-loaded") {
            EXPECT_EQ(check.exitCode, 4u) << "--strict counts not-loaded as a warning";
        }
        const std::string settings = JsonValue(json, "settings");
        if (!acted) {
            EXPECT_EQ(settings, "null") << "no copy acts";
            continue;
        }
        const std::string skipIntro = JsonValue(json, "SkipIntro");
        const std::string fovFactor = JsonValue(json, "FOVFactor");
        ASSERT_NE(skipIntro, "<absent>") << json.substr(0, 1500);
        EXPECT_EQ(game.Value("intro_played"), skipIntro == "0" ? "1" : "0")
            << "SkipIntro " << skipIntro << " in the answer";
        EXPECT_EQ(game.Value("fov_unit"), FovUnit(std::strtof(fovFactor.c_str(), nullptr)))
            << "FOVFactor " << fovFactor << " in the answer";
    }
}

const std::string kEdited = "[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.25\r\n";

TEST(AnswerAndGame, WithTheOverride)
{
    const std::vector<Placed> scripts = {{"<plug-in>", L"scripts\\anyaspect.asi"},
                                         {"<release ini>", L"scripts\\anyaspect.ini"}};
    const std::vector<std::wstring> folders = {L"scripts", L"loaders"};
    // clang-format off
    ExpectAnswerIsWhatTheGameDid({
        {"the release as shipped", "dinput8", folders, Release(), "ready"},
        {"a renamed loader", "dsound", {L"scripts"}, With(scripts, {{"<loader:dinput8>", L"dsound.dll"}}), "not-loaded"},
        {"a loader under a name the game does not import", "winmm", {L"scripts"},
         With(scripts, {{"<loader:dinput8>", L"dinput8.dll"}}), "not-loaded"},
        {"the right name from loaders", "winmm", folders, With(Release(), {{"<loader:winmm>", L"winmm.dll"}}), "ready"},
        {"a flattened zip", "dsound", {L"scripts"},
         With(scripts, {{"<loader:dinput8>", L"dinput8.dll"}, {"<loader:dsound>", L"dsound.dll"},
                        {"<loader:winmm>", L"winmm.dll"}}), "ready", L"game.exe", nullptr, nullptr, nullptr, false,
         "dinput8.dll, winmm.dll are copies of the AnyAspect loader under names the game does not import"},
        {"a nested release", "dinput8", {L"anyaspect-1.0.0", L"anyaspect-1.0.0\\scripts", L"anyaspect-1.0.0\\loaders"},
         Release(L"anyaspect-1.0.0\\"), "not-loaded"},
        {"two copies, the settings edited in the second", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"anyaspect.asi"}, {"<plug-in>", L"scripts\\anyaspect.asi"},
          {kEdited, L"scripts\\anyaspect.ini"}}, "ready"},
        {"a copy of the copy sorts first", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"scripts\\anyaspect.asi"},
          {"<plug-in>", L"scripts\\anyaspect - Copy.asi"}, {kEdited, L"scripts\\anyaspect.ini"}}, "ready"},
        {"a copy under another file name", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"scripts\\aa.asi"},
          {"[MAIN]\r\nFOVFactor=1.2\r\n", L"scripts\\aa.ini"}}, "ready"},
        {"a quoted value", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"scripts\\anyaspect.asi"},
          {"[MAIN]\r\nSkipIntro=\"0\"\r\nFOVFactor=\"1.2\"\r\n", L"scripts\\anyaspect.ini"}}, "ready"},
        {"a comma decimal", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"scripts\\anyaspect.asi"},
          {"[MAIN]\r\nFOVFactor=1,2\r\n", L"scripts\\anyaspect.ini"}}, "misconfigured"},
        {"a factor that holds no number", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"scripts\\anyaspect.asi"},
          {"[MAIN]\r\nFOVFactor=abc\r\n", L"scripts\\anyaspect.ini"}}, "misconfigured"},
        {"a section in other letter case", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"scripts\\anyaspect.asi"},
          {"[main]\r\nSkipIntro=0\r\nFOVFactor=1.2\r\n", L"scripts\\anyaspect.ini"}}, "misconfigured"},
        {"the settings saved as .ini.txt", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"scripts\\anyaspect.asi"},
          {"[MAIN]\r\nFOVFactor=1.2\r\n", L"scripts\\anyaspect.ini.txt"}}, "misconfigured"},
        {"no settings file", "dinput8", {L"scripts"},
         {{"<loader:dinput8>", L"dinput8.dll"}, {"<plug-in>", L"scripts\\anyaspect.asi"}}, "ready"},
        {"a DLL of another project under the game's loader name", "winmm", {L"scripts"},
         With(scripts, {{"<foreign winmm>", L"winmm.dll"}}), "not-loaded"},
        // What `--install Launcher.exe` wrote before it judged the file: the plug-in waits
        // inside the launcher and the game it starts stays as it is.
        {"a launcher beside its game, the loader under the launcher's name", "dinput8", {L"scripts"},
         With(scripts, {{"<loader:winmm>", L"winmm.dll"}}), "unsupported", L"Launcher.exe", nullptr, nullptr, nullptr, true,
         "\"actions\": [\"this looks like a launcher; the game is `game.exe`: run `--install \\\""},
    });
    // clang-format on
}

TEST(AnswerAndGame, WithoutTheOverride)
{
    const std::vector<std::wstring> folders = {L"scripts", L"loaders"};
    ExpectAnswerIsWhatTheGameDid({
        // The release unzipped into the game's folder, the checker in it: one step mends it.
        {"the release as shipped", "dinput8", folders, Release(), "not-loaded", L"game.exe",
         nullptr, nullptr, nullptr, false,
         "\"actions\": [\"install with   wine anyaspect-check.exe --install \\\""},
        {"the release, the override in the game's own registry key", "dinput8", folders, Release(),
         "ready", L"aa-answer-appdefaults.exe", L"native,builtin"},
        {"the release, the override of another game's install", "dinput8", folders, Release(),
         "misconfigured", L"aa-answer-borrowed.exe", L"native,builtin", L"C:\\Games\\Other"},
        {"the release, no override: the advice keeps the overrides seen", "winmm", folders,
         With(Release(), {{"<loader:winmm>", L"winmm.dll"}}), "not-loaded", L"game.exe", nullptr,
         nullptr, ";winmm=n,b\\\" %command%"},
    });
}

}  // namespace
}  // namespace aa::test
