// anyaspect-check --install and --uninstall end to end, under Wine, with the checker in the
// release's layout (the loaders, scripts\ with the plug-in and its settings, as the zip holds
// them) and a game folder that holds another mod's dinput8.dll (it reports that it was
// loaded) and the game's own README.txt. The game is the test host's dinput8 variant, run
// without any override in its environment: only the registry value that install writes makes
// Wine load the loader. Each folder and the game's registry key are compared whole before
// install and after uninstall.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "e2e/plugin_expectations.h"
#include "host/owned_handle.h"
#include "host_variants.h"
#include "loader_files.h"
#include "support/file_tree.h"
#include "tools/check/model/install_manifest.h"

namespace aa::test {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path BuildPath(const std::string& path)
{
    return fs::path(WindowsPath(path));
}

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Every file and folder below root: relative path -> content ("<folder>" for a folder).
using FolderImage = std::map<std::string, std::string>;

FolderImage ImageOf(const fs::path& root)
{
    FolderImage image;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = Utf8(fs::relative(entry.path(), root));
        image[relative] = entry.is_directory() ? "<folder>" : Bytes(entry.path());
    }
    return image;
}

// What differs between two images, by name (contents not printed).
std::string Difference(const FolderImage& expected, const FolderImage& actual)
{
    std::string out;
    for (const auto& [name, bytes] : expected) {
        const auto it = actual.find(name);
        if (it == actual.end()) {
            out += "  missing " + name + "\n";
        } else if (it->second != bytes) {
            out += "  changed " + name + "\n";
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.count(name) == 0) {
            out += "  added   " + name + "\n";
        }
    }
    return out;
}

std::string Listing(const FolderImage& image)
{
    std::string out;
    for (const auto& [name, bytes] : image) {
        out += "  " + name +
               (bytes == "<folder>" ? "\\" : " (" + std::to_string(bytes.size()) + " bytes)") +
               "\n";
    }
    return out;
}

// The game's key HKCU\Software\Wine\AppDefaults\<exe>: absent, or its DllOverrides values.
std::optional<std::map<std::wstring, std::wstring>> RegistryOf(const std::wstring& exe)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + exe).c_str(), 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RegCloseKey(key);
    std::map<std::wstring, std::wstring> values;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      (L"Software\\Wine\\AppDefaults\\" + exe + L"\\DllOverrides").c_str(), 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        values[L"<no DllOverrides>"] = L"";
        return values;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[256] = L"";
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, nullptr,
                          reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS) {
            break;
        }
        values[name] = data;
    }
    RegCloseKey(key);
    return values;
}

void SetOverride(const std::wstring& exe, const std::wstring& name, const std::wstring& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                              (L"Software\\Wine\\AppDefaults\\" + exe + L"\\DllOverrides").c_str(),
                              0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The store of shared overrides' key for the game: HKCU\Software\AnyAspect\Overrides\<exe>.
std::wstring StoreKey(const std::wstring& exe)
{
    return L"Software\\AnyAspect\\Overrides\\" + exe;
}

// The folders the store lists for one loader name, or none when it holds no such value.
std::optional<std::vector<std::wstring>> StoredFolders(const std::wstring& exe,
                                                       const std::wstring& name)
{
    wchar_t data[4096] = L"";
    DWORD size = sizeof data - 2 * sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, StoreKey(exe).c_str(), name.c_str(), RRF_RT_REG_MULTI_SZ,
                     nullptr, data, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<std::wstring> folders;
    for (const wchar_t* at = data; *at != 0; at += wcslen(at) + 1) {
        folders.push_back(at);
    }
    return folders;
}

void RemoveGameKey(const std::wstring& exe)
{
    const std::wstring base = L"Software\\Wine\\AppDefaults\\" + exe;
    RegDeleteKeyW(HKEY_CURRENT_USER, (base + L"\\DllOverrides").c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, base.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, StoreKey(exe).c_str());
}

struct ProgramRun {
    DWORD exitCode = 0;
    std::string output;
    std::map<std::string, std::string> values;
    std::string Value(const std::string& key) const
    {
        const auto it = values.find(key);
        return it != values.end() ? it->second : "";
    }
};

// Runs program with arguments in folder, its output going to a file outside every compared folder.
ProgramRun RunIn(const fs::path& program, const std::vector<std::wstring>& args,
                 const fs::path& folder, const fs::path& outputFile)
{
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle output(CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    for (const std::wstring& arg : args) {
        commandLine += L" \"" + arg + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.Get();
    startup.hStdError = output.Get();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        run.exitCode = 0xFFFFFFFF;
        run.output = "CreateProcess failed, error " + std::to_string(GetLastError());
        return run;
    }
    output.Reset();
    Handle processHandle(process.hProcess);
    Handle threadHandle(process.hThread);
    if (WaitForSingleObject(processHandle.Get(), 60000) == WAIT_TIMEOUT) {
        TerminateProcess(processHandle.Get(), 1);
        WaitForSingleObject(processHandle.Get(), INFINITE);
    }
    GetExitCodeProcess(processHandle.Get(), &run.exitCode);
    run.output = Bytes(outputFile);
    run.values = ParseKeyValues(run.output);
    return run;
}

const char* BuildOf(const LoaderFile* files, size_t count, const std::string& name)
{
    for (size_t i = 0; i < count; ++i) {
        if (name == files[i].name) {
            return files[i].path;
        }
    }
    return "";
}

// The release as the zip lays it out, the game folder with another mod's dinput8.dll, and the
// game's key in the registry removed before and after.
class Installation {
public:
    // `exe`: the executable's file name, when games share one.
    explicit Installation(const std::string& tag, const char* game = nullptr,
                          const std::wstring& exe = L"")
        : exe_(!exe.empty() ? exe
                            : L"aa-install-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::wstring(tag.begin(), tag.end()) + L".exe")
    {
        RemoveGameKey(exe_);
        tree_.MakeFolder("release/loaders");
        tree_.MakeFolder("release/scripts");
        tree_.MakeFolder("game \xc3\xa9");
        tree_.MakeFolder("out");
        for (const LoaderFile& proxy : kProxies) {
            const std::string target = std::string(proxy.name) == "dinput8"
                                           ? "release/dinput8.dll"
                                           : "release/loaders/" + std::string(proxy.name) + ".dll";
            fs::copy_file(BuildPath(proxy.path), tree_.Path(target));
        }
        fs::copy_file(BuildPath(kCheckerPath), tree_.Path("release/anyaspect-check.exe"));
        fs::copy_file(BuildPath(kPluginPath), tree_.Path("release/scripts/anyaspect.asi"));
        fs::copy_file(BuildPath(kReleaseSettingsPath), tree_.Path("release/scripts/anyaspect.ini"));
        const char* host =
            game != nullptr ? game : BuildOf(kLoaderHosts, std::size(kLoaderHosts), "dinput8");
        fs::copy_file(BuildPath(host), Game() / exe_);
        fs::copy_file(BuildPath(kNextModPath), Game() / L"dinput8.dll");
        tree_.Write("game \xc3\xa9/README.txt", "The game's own readme.\r\n");
    }
    ~Installation() { RemoveGameKey(exe_); }

    fs::path Game() const { return tree_.Path("game \xc3\xa9"); }
    fs::path Release() const { return tree_.Path("release"); }
    const std::wstring& Exe() const { return exe_; }
    // The install record beside the executable.
    fs::path Record() const { return Game() / (L"anyaspect-install-" + exe_ + L".txt"); }
    // A folder beside the game's, for files that are not the game's.
    fs::path Beside(const std::string& name) { return tree_.MakeFolder(name), tree_.Path(name); }

    // The checker with `option` on the game's executable, or on `exe` in the game's folder.
    ProgramRun Checker(const std::wstring& option, const std::wstring& exe = L"")
    {
        return RunIn(tree_.Path("release/anyaspect-check.exe"),
                     {option, (Game() / (exe.empty() ? exe_ : exe)).native()}, Game(),
                     tree_.Path("out/checker.txt"));
    }
    ProgramRun Play()
    {
        return RunIn(Game() / exe_, {L"1920", L"1080"}, Game(), tree_.Path("out/game.txt"));
    }

private:
    FileTree tree_;
    std::wstring exe_;
};

// `text` as a JSON string's contents: '\\' and '"' escaped.
std::string JsonText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
    }
    return out;
}

// The "status" of the checker's answer in its --json report ("" when there is none).
std::string AnswerStatusOf(const ProgramRun& report)
{
    const std::string key = "\"status\": \"";
    const size_t at = report.output.find(key, report.output.find("\"answer\": {"));
    if (report.output.find("\"answer\": {") == std::string::npos || at == std::string::npos) {
        return "";
    }
    const size_t start = at + key.size();
    return report.output.substr(start, report.output.find('"', start) - start);
}

// The game ran patched with the plug-in from scripts\ and the other mod's DLL took its calls.
void ExpectPatchedWithTheOtherMod(const ProgramRun& run)
{
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    const Observations patched = Expected(At(Row(1920, 1080), "formA"));
    for (const auto& [key, value] : patched) {
        if (key != "variant" && key != "entry_at_load" && key != "plugin_0") {
            EXPECT_EQ(run.Value(key), value) << key;
        }
    }
    EXPECT_EQ(run.Value("plugin_0"), "scripts\\anyaspect.asi") << run.output;
    EXPECT_EQ(run.Value("next_module"), "dinput8.next.dll") << run.output;
    EXPECT_EQ(run.Value("mod_calls"), "2") << "the other mod took the game's calls";
    EXPECT_EQ(run.Value("mod_back_hr"), "0x80070481");
    EXPECT_EQ(run.Value("proxy_hr_0800"), run.Value("real_hr_0800"));
}

TEST(Install, InstallRepairUninstallLeavesTheFolderAsItWas)
{
    Installation game("roundtrip");
    const FolderImage before = ImageOf(game.Game());
    ASSERT_FALSE(RegistryOf(game.Exe())) << "the game's key exists before the install";
    std::printf("before install:\n%s", Listing(before).c_str());
    // The answer before and after install is what the game then does: the checker's report
    // reads the folder and the override that install wrote, as the game's start will.
    const ProgramRun unpatched = game.Checker(L"--json");
    EXPECT_EQ(AnswerStatusOf(unpatched), "not-loaded") << unpatched.output.substr(0, 1500);
    EXPECT_EQ(Difference(before, ImageOf(game.Game())), "") << "the report writes nothing";

    const ProgramRun install = game.Checker(L"--install");
    ASSERT_EQ(install.exitCode, 0u) << install.output;
    EXPECT_NE(install.output.find("renamed   dinput8.dll -> dinput8.next.dll"), std::string::npos)
        << install.output;
    // The advised launch options keep the overrides this process runs with (the test session's).
    wchar_t seen[512] = L"";
    GetEnvironmentVariableW(L"WINEDLLOVERRIDES", seen, 512);
    const size_t launch = install.output.find("WINEDLLOVERRIDES=\"");
    ASSERT_NE(launch, std::string::npos) << install.output;
    const std::string line =
        install.output.substr(launch, install.output.find('\n', launch) - launch);
    EXPECT_NE(line.find(Utf8(fs::path(seen))), std::string::npos) << "kept: " << Utf8(seen) << "\n"
                                                                  << line;
    EXPECT_NE(line.find("dinput8=n,b\" %command%"), std::string::npos) << line;
    EXPECT_NE(install.output.find("registry of this Wine prefix: "), std::string::npos)
        << install.output;
    const FolderImage installed = ImageOf(game.Game());
    std::printf("after install:\n%s", Listing(installed).c_str());
    EXPECT_EQ(installed.at(Utf8(game.Exe())), before.at(Utf8(game.Exe()))) << "game unchanged";
    EXPECT_EQ(installed.at("README.txt"), before.at("README.txt")) << "the game's readme unchanged";
    EXPECT_EQ(installed.at("dinput8.next.dll"), before.at("dinput8.dll"))
        << "the other mod, renamed";
    const auto overrides = RegistryOf(game.Exe());
    ASSERT_TRUE(overrides);
    EXPECT_EQ(overrides->count(L"dinput8") ? overrides->at(L"dinput8") : L"", L"native,builtin");
    const ProgramRun ready = game.Checker(L"--json");
    EXPECT_EQ(ready.exitCode, 0u) << ready.output.substr(0, 1500);
    EXPECT_EQ(AnswerStatusOf(ready), "ready") << ready.output.substr(0, 1500);
    EXPECT_NE(ready.output.find("\"actingCopy\": \"scripts\\\\anyaspect.asi\""), std::string::npos)
        << ready.output.substr(0, 1500);
    ExpectPatchedWithTheOtherMod(game.Play());

    const ProgramRun repair = game.Checker(L"--install");
    ASSERT_EQ(repair.exitCode, 0u) << repair.output;
    // The record may differ in the shared keys it had to create: another test of this prefix
    // may have made or removed them meanwhile. Every file else is as the first install left it,
    // and no line of the record stands twice.
    FolderImage repaired = ImageOf(game.Game());
    const std::string record = Utf8(game.Record().filename());
    const std::string recordText = repaired[record];
    repaired[record] = installed.at(record);
    EXPECT_EQ(Difference(installed, repaired), "") << "a second install doubles nothing";
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = recordText.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string recordLine = recordText.substr(start, end - start);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), recordLine), 0)
            << "twice in the record: " << recordLine;
        lines.push_back(recordLine);
    }
    ExpectPatchedWithTheOtherMod(game.Play());

    const ProgramRun uninstall = game.Checker(L"--uninstall");
    ASSERT_EQ(uninstall.exitCode, 0u) << uninstall.output;
    const FolderImage after = ImageOf(game.Game());
    std::printf("after uninstall:\n%s", Listing(after).c_str());
    EXPECT_EQ(Difference(before, after), "") << uninstall.output;
    EXPECT_FALSE(RegistryOf(game.Exe())) << "the keys install created are removed";
    const ProgramRun removed = game.Checker(L"--json");
    EXPECT_EQ(AnswerStatusOf(removed), "not-loaded") << removed.output.substr(0, 1500);
}

// The settings the player edited survive the uninstall (listed as kept); an override value the
// player had set before is put back as it was.
TEST(Install, EditedSettingsAreKeptAndAnEarlierOverrideComesBack)
{
    Installation game("edited");
    SetOverride(game.Exe(), L"dinput8", L"builtin");
    SetOverride(game.Exe(), L"d3d9", L"native");
    const auto registryBefore = RegistryOf(game.Exe());
    FolderImage before = ImageOf(game.Game());

    const ProgramRun install = game.Checker(L"--install");
    ASSERT_EQ(install.exitCode, 0u) << install.output;
    EXPECT_EQ(RegistryOf(game.Exe())->at(L"dinput8"), L"native,builtin");
    const std::string edited = "[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.1\r\n";
    std::ofstream(game.Game() / "scripts" / "anyaspect.ini", std::ios::binary) << edited;

    const ProgramRun uninstall = game.Checker(L"--uninstall");
    ASSERT_EQ(uninstall.exitCode, 0u) << uninstall.output;
    EXPECT_NE(uninstall.output.find("kept      scripts\\anyaspect.ini"), std::string::npos)
        << uninstall.output;
    before["scripts"] = "<folder>";
    before["scripts\\anyaspect.ini"] = edited;
    EXPECT_EQ(Difference(before, ImageOf(game.Game())), "") << uninstall.output;
    EXPECT_EQ(RegistryOf(game.Exe()), registryBefore) << "the earlier override values";
}

// A file held open by another process (a running game) stops the install half-way: what it
// had done is undone and the folder and registry are as they were; the reason is named.
TEST(Install, AnInstallStoppedHalfWayLeavesTheFolderAsItWas)
{
    // clang-format off
    const struct {
        const char* name;
        const char* locked;     // relative to the game's folder
        const char* oldCopy;    // an older plug-in copy laid out first, or null
        const char* stoppedAt;
        bool numberOverride = false;  // the game's override value is a REG_DWORD, not a string
    } cases[] = {
        {"the other mod's DLL locked", "dinput8.dll", nullptr,
         "install stopped at: renamed   dinput8.dll -> dinput8.next.dll"},
        {"an older plug-in in scripts locked", "scripts\\anyaspect.asi", "scripts\\anyaspect.asi",
         "install stopped at: renamed   scripts\\anyaspect.asi -> scripts\\anyaspect.asi.off"},
        {"an override value that is not a string", nullptr, nullptr,
         "is of registry type 4, not a string: it is left as it is", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation game(std::string("locked-") + (c.oldCopy ? "copy" : "mod"));
        if (c.oldCopy != nullptr) {
            fs::create_directory(game.Game() / "scripts");
            std::ofstream(game.Game() / "scripts" / "anyaspect.asi", std::ios::binary)
                << "an older anyaspect build";
        }
        if (c.numberOverride) {
            HKEY key = nullptr;
            ASSERT_EQ(
                RegCreateKeyExW(
                    HKEY_CURRENT_USER,
                    (L"Software\\Wine\\AppDefaults\\" + game.Exe() + L"\\DllOverrides").c_str(), 0,
                    nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
            const DWORD number = 1;
            RegSetValueExW(key, L"dinput8", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number);
            RegCloseKey(key);
        }
        const auto registryBefore = RegistryOf(game.Exe());
        const FolderImage before = ImageOf(game.Game());
        Handle lock(c.locked == nullptr
                        ? INVALID_HANDLE_VALUE
                        : CreateFileW((game.Game() / fs::path(std::string(c.locked))).c_str(),
                                      GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(c.locked == nullptr || lock.Get() != INVALID_HANDLE_VALUE);
        const ProgramRun install = game.Checker(L"--install");
        lock.Reset();
        EXPECT_EQ(install.exitCode, 5u) << install.output;
        EXPECT_NE(install.output.find(c.stoppedAt), std::string::npos) << install.output;
        EXPECT_NE(install.output.find("everything it had done is undone"), std::string::npos)
            << install.output;
        EXPECT_EQ(Difference(before, ImageOf(game.Game())), "") << install.output;
        EXPECT_EQ(RegistryOf(game.Exe()), registryBefore) << install.output;
    }
}

// An install that stopped at any point (the process killed, the machine off) is undone by a
// later uninstall from its manifest: here it stopped after writing the loader under its
// temporary name, before the rename into place and before the override, its last manifest
// line cut short. An uninstall that meets a locked file stops, keeps the manifest and finishes
// on the next run.
TEST(Install, ALaterUninstallFinishesAnInstallThatStoppedOrAnUninstallThatCouldNot)
{
    Installation game("stopped");
    const FolderImage before = ImageOf(game.Game());
    const ProgramRun install = game.Checker(L"--install");
    ASSERT_EQ(install.exitCode, 0u) << install.output;
    const fs::path manifest = game.Record();
    std::string text = Bytes(manifest);
    const size_t keys = text.find("key\t");
    ASSERT_NE(keys, std::string::npos) << text;
    text = text.substr(0, keys) + "key\tSoftw";  // the line being written when it stopped
    std::ofstream(manifest, std::ios::binary) << text;
    fs::rename(game.Game() / "dinput8.dll", game.Game() / "dinput8.dll.aa-new");
    RemoveGameKey(game.Exe());

    Handle lock(CreateFileW((game.Game() / "scripts" / "anyaspect.asi").c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    ASSERT_NE(lock.Get(), INVALID_HANDLE_VALUE);
    const ProgramRun blocked = game.Checker(L"--uninstall");
    lock.Reset();
    EXPECT_EQ(blocked.exitCode, 5u) << blocked.output;
    EXPECT_NE(blocked.output.find("not undone: scripts\\anyaspect.asi"), std::string::npos)
        << blocked.output;
    EXPECT_TRUE(fs::exists(manifest)) << "kept for the next run";

    const ProgramRun uninstall = game.Checker(L"--uninstall");
    EXPECT_EQ(uninstall.exitCode, 0u) << uninstall.output;
    EXPECT_EQ(Difference(before, ImageOf(game.Game())), "") << uninstall.output;
    EXPECT_FALSE(RegistryOf(game.Exe()));
}

// A record travels with mod packs and copied folders: an uninstall obeys it only when every
// line is one an install writes. Lines added to a real record (a file outside the game's folder
// through .. and by its absolute path, a rename out of it, a folder elsewhere, an unrelated
// key, a value under Run) refuse the whole record before any step: nothing outside or inside
// the folder changes, and the steps to remove by hand are given.
TEST(Install, AnUninstallObeysOnlyTheLinesAnInstallWrites)
{
    Installation game("hostile");
    const ProgramRun install = game.Checker(L"--install");
    ASSERT_EQ(install.exitCode, 0u) << install.output;
    const fs::path victims = game.Beside("victims");
    std::ofstream(victims / "save.txt", std::ios::binary) << "a save";
    std::ofstream(victims / "moved.txt", std::ios::binary) << "a file";
    fs::create_directory(victims / "empty");
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring victimKey = L"Software\\AnyAspectTestVictim" + pid;
    const std::wstring runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring runValue = L"AnyAspectTest" + pid;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, victimKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string saveHash = aa::check::ContentHash("a save");
    const std::string hostile = "created\t..\\victims\\save.txt\t" + saveHash + "\r\n" +
                                "created\t" + Utf8(victims / "save.txt") + "\t" + saveHash +
                                "\r\n" + "renamed\t" + Utf8(victims / "gone.txt") +
                                "\t..\\victims\\moved.txt\r\n" + "folder\t..\\victims\\empty\r\n" +
                                "key\t" + Utf8(victimKey) + "\r\n" + "value\t" + Utf8(runKey) +
                                "\t" + Utf8(runValue) + "\t1:7800\r\n";
    const std::string record = Bytes(game.Record());
    std::ofstream(game.Record(), std::ios::binary) << record << hostile;
    const FolderImage installed = ImageOf(game.Game());

    const ProgramRun refused = game.Checker(L"--uninstall");
    EXPECT_NE(refused.exitCode, 0u) << refused.output;
    EXPECT_NE(refused.output.find("cannot uninstall"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("Nothing was changed"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("To remove AnyAspect by hand"), std::string::npos)
        << refused.output;
    EXPECT_EQ(Difference(installed, ImageOf(game.Game())), "") << refused.output;
    EXPECT_EQ(Bytes(victims / "save.txt"), "a save");
    EXPECT_EQ(Bytes(victims / "moved.txt"), "a file");
    EXPECT_FALSE(fs::exists(victims / "gone.txt"));
    EXPECT_TRUE(fs::is_directory(victims / "empty"));
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, victimKey.c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, runKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(RegQueryValueExW(key, runValue.c_str(), nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS)
        << "nothing written under Run";
    RegCloseKey(key);
    const auto overrides = RegistryOf(game.Exe());
    EXPECT_TRUE(overrides && overrides->count(L"dinput8")) << "the install is still whole";
    RegDeleteKeyW(HKEY_CURRENT_USER, victimKey.c_str());

    // The record as the install wrote it is undone.
    std::ofstream(game.Record(), std::ios::binary) << record;
    const ProgramRun uninstall = game.Checker(L"--uninstall");
    EXPECT_EQ(uninstall.exitCode, 0u) << uninstall.output;
    EXPECT_FALSE(RegistryOf(game.Exe()));
}

// A scripts folder copied from another game, with the record that 1.0.0 kept there, is never
// undone in this game's folder: install and uninstall here keep it and the other game's Wine
// override, and say so.
TEST(Install, ACopiedScriptsFolderNeverUndoesAnotherGamesInstall)
{
    Installation first("copied-from");
    const ProgramRun install = first.Checker(L"--install");
    ASSERT_EQ(install.exitCode, 0u) << install.output;
    // The record as 1.0.0 wrote it, in scripts\: no executable line.
    std::string record = Bytes(first.Record());
    record.replace(0, record.find("\r\n# "), "AnyAspect install manifest 1");
    std::ofstream(first.Game() / "scripts" / "anyaspect-install.txt", std::ios::binary) << record;

    Installation second("copied-to");
    fs::copy(first.Game() / "scripts", second.Game() / "scripts");
    const FolderImage before = ImageOf(second.Game());
    const ProgramRun installHere = second.Checker(L"--install");
    ASSERT_EQ(installHere.exitCode, 0u) << installHere.output;
    EXPECT_NE(
        installHere.output.find("kept      scripts\\anyaspect-install.txt: it is the record of " +
                                Utf8(first.Exe())),
        std::string::npos)
        << installHere.output;
    const auto firstOverrides = RegistryOf(first.Exe());
    EXPECT_TRUE(firstOverrides && firstOverrides->count(L"dinput8")) << installHere.output;

    const ProgramRun uninstallHere = second.Checker(L"--uninstall");
    EXPECT_EQ(uninstallHere.exitCode, 0u) << uninstallHere.output;
    EXPECT_EQ(uninstallHere.output.find("as they were before"), std::string::npos)
        << "the last line agrees with the kept record:\n"
        << uninstallHere.output;
    EXPECT_NE(uninstallHere.output.find("delete scripts\\anyaspect.asi"), std::string::npos)
        << "the copied plug-in is named as what is left:\n"
        << uninstallHere.output;
    EXPECT_EQ(Difference(before, ImageOf(second.Game())), "") << uninstallHere.output;
    const auto stillThere = RegistryOf(first.Exe());
    EXPECT_TRUE(stillThere && stillThere->count(L"dinput8")) << uninstallHere.output;

    fs::remove(first.Game() / "scripts" / "anyaspect-install.txt");
    EXPECT_EQ(first.Checker(L"--uninstall").exitCode, 0u);
}

// A record cut off before its first entry (the checker killed while it made the record)
// recorded nothing: it blocks neither install nor uninstall and is deleted on the way.
TEST(Install, ARecordCutOffBeforeItsFirstEntryBlocksNothing)
{
    Installation game("torn");
    const FolderImage before = ImageOf(game.Game());
    for (const char* torn :
         {"", "AnyAspect inst", "AnyAspect install manifest 2\r\nexecutable\tga"}) {
        std::ofstream(game.Record(), std::ios::binary) << torn;
        const ProgramRun uninstall = game.Checker(L"--uninstall");
        EXPECT_NE(uninstall.output.find("nothing to uninstall"), std::string::npos)
            << "record \"" << torn << "\": " << uninstall.output;
        EXPECT_FALSE(fs::exists(game.Record())) << "record \"" << torn << "\"";
        std::ofstream(game.Record(), std::ios::binary) << torn;
        const ProgramRun install = game.Checker(L"--install");
        EXPECT_EQ(install.exitCode, 0u) << "record \"" << torn << "\": " << install.output;
        const ProgramRun uninstallAfter = game.Checker(L"--uninstall");
        EXPECT_EQ(uninstallAfter.exitCode, 0u) << uninstallAfter.output;
        EXPECT_EQ(Difference(before, ImageOf(game.Game())), "")
            << "record \"" << torn << "\": " << uninstallAfter.output;
    }
}

// An install ended at any one of its writes (a kill, a power cut: ANYASPECT_TEST_END_AT_WRITE
// ends the checker right before its n-th write) is undone by a later uninstall: the folder and
// the registry are then exactly as before, at every point, and nothing blocks that uninstall.
TEST(Install, AnInstallEndedAtAnyWriteIsUndoneByALaterUninstall)
{
    Installation game("ended");
    const FolderImage before = ImageOf(game.Game());
    unsigned points = 0;
    for (unsigned n = 1; n < 400; ++n) {
        SetEnvironmentVariableW(L"ANYASPECT_TEST_END_AT_WRITE", std::to_wstring(n).c_str());
        const ProgramRun install = game.Checker(L"--install");
        SetEnvironmentVariableW(L"ANYASPECT_TEST_END_AT_WRITE", nullptr);
        if (install.exitCode == 0) {
            break;  // n is past the install's last write
        }
        ASSERT_EQ(install.exitCode, 0xE17Du) << "write " << n << ": " << install.output;
        ++points;
        const ProgramRun uninstall = game.Checker(L"--uninstall");
        EXPECT_EQ(Difference(before, ImageOf(game.Game())), "")
            << "ended at write " << n << "; the uninstall said:\n"
            << uninstall.output;
        EXPECT_FALSE(RegistryOf(game.Exe())) << "ended at write " << n << "\n" << uninstall.output;
    }
    std::printf("an install makes %u writes\n", points);
    EXPECT_GT(points, 10u) << "every write of an install passes the write points";
    const ProgramRun uninstall = game.Checker(L"--uninstall");
    EXPECT_EQ(uninstall.exitCode, 0u) << uninstall.output;
    EXPECT_EQ(Difference(before, ImageOf(game.Game())), "") << uninstall.output;
}

// A game that imports none of the loader's names: nothing is written, and the answer says why.
TEST(Install, NothingIsWrittenForAGameThatImportsNoLoaderName)
{
    Installation game("noimport", kHostVariants[0].path);
    const FolderImage before = ImageOf(game.Game());
    const ProgramRun install = game.Checker(L"--install");
    EXPECT_EQ(install.exitCode, 5u) << install.output;
    EXPECT_NE(install.output.find("nothing was written: the game's executable imports none of the "
                                  "loader's names"),
              std::string::npos)
        << install.output;
    EXPECT_EQ(Difference(before, ImageOf(game.Game())), "");
    EXPECT_FALSE(RegistryOf(game.Exe()));
}

// Two games of one executable name in one prefix share Wine's override value: installing into
// both and uninstalling from the first leaves the second patched (the store of shared overrides
// still lists it, and the uninstall says so); a third game of that name with the release
// copied in by hand, which Wine loads through that value today, is not answered "ready"; the
// last uninstall puts back what was there before and leaves no store behind.
TEST(Install, TwoGamesOfOneNameShareTheOverrideTheLastUninstallRestores)
{
    const std::wstring exe = L"aa-install-" + std::to_wstring(GetCurrentProcessId()) + L"-same.exe";
    Installation first("same-a", nullptr, exe);
    Installation second("same-b", nullptr, exe);
    Installation third("same-c", nullptr, exe);
    SetOverride(exe, L"d3d9", L"native");  // the player's own value of another name
    const auto registryBefore = RegistryOf(exe);
    const FolderImage firstBefore = ImageOf(first.Game());

    ASSERT_EQ(first.Checker(L"--install").exitCode, 0u);
    const ProgramRun secondInstall = second.Checker(L"--install");
    ASSERT_EQ(secondInstall.exitCode, 0u) << secondInstall.output;
    EXPECT_NE(secondInstall.output.find("shares it with the AnyAspect installs for " +
                                        Utf8(first.Game())),
              std::string::npos)
        << secondInstall.output;
    EXPECT_EQ(StoredFolders(exe, L"dinput8"),
              (std::vector<std::wstring>{first.Game().native(), second.Game().native()}));

    const ProgramRun uninstallFirst = first.Checker(L"--uninstall");
    ASSERT_EQ(uninstallFirst.exitCode, 0u) << uninstallFirst.output;
    EXPECT_NE(uninstallFirst.output.find("AnyAspect's installs for " + Utf8(second.Game()) +
                                         " still rely on it"),
              std::string::npos)
        << uninstallFirst.output;
    EXPECT_EQ(uninstallFirst.output.find("as they were before"), std::string::npos)
        << "the last line says what was kept:\n"
        << uninstallFirst.output;
    EXPECT_NE(uninstallFirst.output.find("removed   this folder from HKCU\\Software\\AnyAspect\\"
                                         "Overrides\\" +
                                         Utf8(exe) + " dinput8"),
              std::string::npos)
        << uninstallFirst.output;
    EXPECT_EQ(Difference(firstBefore, ImageOf(first.Game())), "") << uninstallFirst.output;
    EXPECT_EQ(RegistryOf(exe)->at(L"dinput8"), L"native,builtin");
    ExpectPatchedWithTheOtherMod(second.Play());

    // The third game: the release copied in by hand, no install.
    fs::rename(third.Game() / "dinput8.dll", third.Game() / "dinput8.next.dll");
    fs::copy_file(third.Release() / "dinput8.dll", third.Game() / "dinput8.dll");
    fs::copy(third.Release() / "scripts", third.Game() / "scripts");
    // It acts today, through the second game's override, but nothing installed it for itself: not
    // "ready", and the game does what the answer says.
    const ProgramRun thirdAnswer = third.Checker(L"--json");
    EXPECT_EQ(AnswerStatusOf(thirdAnswer), "misconfigured") << thirdAnswer.output.substr(0, 2000);
    ExpectPatchedWithTheOtherMod(third.Play());
    EXPECT_NE(thirdAnswer.output.find("only through the override"), std::string::npos)
        << thirdAnswer.output.substr(0, 2000);
    // The second game relies on the value with the third's by-hand copy aside: ready, and the
    // answer names the other install that relies on it (none: the first is gone).
    const ProgramRun secondAnswer = second.Checker(L"--json");
    EXPECT_EQ(AnswerStatusOf(secondAnswer), "ready") << secondAnswer.output.substr(0, 2000);
    EXPECT_EQ(secondAnswer.output.find("rely on it too"), std::string::npos)
        << secondAnswer.output.substr(0, 2000);
    ASSERT_EQ(first.Checker(L"--install").exitCode, 0u);
    const ProgramRun sharedAnswer = second.Checker(L"--json");
    EXPECT_EQ(AnswerStatusOf(sharedAnswer), "ready") << sharedAnswer.output.substr(0, 2000);
    EXPECT_NE(sharedAnswer.output.find("installs for " + JsonText(Utf8(first.Game())) +
                                       " rely on it too"),
              std::string::npos)
        << sharedAnswer.output.substr(0, 2000);
    ASSERT_EQ(first.Checker(L"--uninstall").exitCode, 0u);

    const ProgramRun uninstallSecond = second.Checker(L"--uninstall");
    ASSERT_EQ(uninstallSecond.exitCode, 0u) << uninstallSecond.output;
    EXPECT_NE(uninstallSecond.output.find("as they were before the install"), std::string::npos)
        << uninstallSecond.output;
    EXPECT_EQ(RegistryOf(exe), registryBefore) << uninstallSecond.output;
    EXPECT_FALSE(StoredFolders(exe, L"dinput8")) << "the store's values are deleted";
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, StoreKey(exe).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS)
        << "the store's key is deleted";
}

// A game installed by 1.0.0 (its record in scripts\, before the store of shared overrides),
// a second game of the same name installed by this checker (the store lists it alone, with the
// first game's value as "before"): uninstalling the first leaves the second patched and hands
// over the value it found before its install, so the last uninstall restores that one.
TEST(Install, ARecordFromBeforeTheStoreHandsOverWhatItFound)
{
    const std::wstring exe = L"aa-install-" + std::to_wstring(GetCurrentProcessId()) + L"-old.exe";
    Installation first("old-a", nullptr, exe);
    Installation second("old-b", nullptr, exe);
    ASSERT_EQ(first.Checker(L"--install").exitCode, 0u);
    // The record as 1.0.0 wrote it: no executable line, no line of the store, in scripts\.
    std::string legacy = "AnyAspect install manifest 1\r\n";
    const std::string record = Bytes(first.Record());
    for (size_t at = 0; at < record.size();) {
        const size_t end = record.find("\r\n", at) + 2;
        const std::string line = record.substr(at, end - at);
        at = end;
        if (line.rfind("AnyAspect install manifest", 0) != 0 &&
            line.rfind("executable\t", 0) != 0 &&
            line.find("\tSoftware\\AnyAspect") == std::string::npos) {
            legacy += line;
        }
    }
    fs::remove(first.Record());
    std::ofstream(first.Game() / "scripts" / "anyaspect-install.txt", std::ios::binary) << legacy;
    RegDeleteKeyW(HKEY_CURRENT_USER, StoreKey(exe).c_str());

    ASSERT_EQ(second.Checker(L"--install").exitCode, 0u);
    const ProgramRun uninstallFirst = first.Checker(L"--uninstall");
    ASSERT_EQ(uninstallFirst.exitCode, 0u) << uninstallFirst.output;
    EXPECT_NE(uninstallFirst.output.find("still rely on it"), std::string::npos)
        << uninstallFirst.output;
    EXPECT_EQ(RegistryOf(exe)->at(L"dinput8"), L"native,builtin") << uninstallFirst.output;
    ExpectPatchedWithTheOtherMod(second.Play());

    const ProgramRun uninstallSecond = second.Checker(L"--uninstall");
    ASSERT_EQ(uninstallSecond.exitCode, 0u) << uninstallSecond.output;
    const auto after = RegistryOf(exe);
    EXPECT_FALSE(after && after->count(L"dinput8"))
        << "nothing was there before the first install\n"
        << uninstallSecond.output;
    EXPECT_FALSE(StoredFolders(exe, L"dinput8"));
}

// AnyAspect installed by hand (the loader, scripts\, and under Wine the player's own override),
// then --install over it, then --uninstall: the copy from before is what is left, and it still
// acts; the uninstall says so and names each file, and its last line does not say that the
// folder is as it was. Once as a repair over the same build, once as an upgrade over an older
// one (here: its files with bytes appended, so that their content differs).
TEST(Install, AnUninstallSaysThatTheCopyFromBeforeStillActs)
{
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an upgrade over an older copy" : "a repair of the same build");
        Installation game(older ? "by-hand-older" : "by-hand-same");
        fs::rename(game.Game() / "dinput8.dll", game.Game() / "dinput8.next.dll");
        fs::copy_file(game.Release() / "dinput8.dll", game.Game() / "dinput8.dll");
        fs::copy(game.Release() / "scripts", game.Game() / "scripts");
        if (older) {
            for (const char* file : {"dinput8.dll", "scripts/anyaspect.asi"}) {
                std::ofstream(game.Game() / file, std::ios::binary | std::ios::app) << "older";
            }
        }
        SetOverride(game.Exe(), L"dinput8", L"native,builtin");
        const FolderImage byHand = ImageOf(game.Game());
        const auto registryByHand = RegistryOf(game.Exe());

        const ProgramRun install = game.Checker(L"--install");
        ASSERT_EQ(install.exitCode, 0u) << install.output;
        const ProgramRun uninstall = game.Checker(L"--uninstall");
        ASSERT_EQ(uninstall.exitCode, 0u) << uninstall.output;
        EXPECT_EQ(Difference(byHand, ImageOf(game.Game())), "") << uninstall.output;
        EXPECT_EQ(RegistryOf(game.Exe()), registryByHand) << uninstall.output;
        EXPECT_NE(uninstall.output.find("AnyAspect from before this install is back in place and "
                                        "active: to remove it too, delete dinput8.dll, "
                                        "scripts\\anyaspect.asi"),
                  std::string::npos)
            << uninstall.output;
        EXPECT_EQ(uninstall.output.find("as they were before"), std::string::npos)
            << uninstall.output;
        const ProgramRun played = game.Play();
        EXPECT_EQ(played.Value("plugin_0"), "scripts\\anyaspect.asi") << played.output;
    }
}

// With the install record gone, --uninstall takes out only what is certainly AnyAspect's: the
// files its version resource names (the loader, the plug-in), the other mod's DLL renamed back
// where the loader stood under its name (never a .next.dll of another name), and the override
// through the store of shared overrides when the store lists this folder; a value the store
// does not give to this folder is left, named, with the line that removes it.
TEST(Install, AnUninstallWithoutItsRecordTakesOutWhatIsCertain)
{
    // clang-format off
    const struct {
        const char* name;
        bool storeLost;        // the store's list was lost too (an install before the store)
        const char* said;      // a piece of the uninstall's output
        bool valueLeft;        // the override value is still there afterwards
    } cases[] = {
        {"the store lists this folder", false, "restored  HKCU\\Software\\Wine\\AppDefaults\\", false},
        {"the store does not list it", true, "wine reg delete 'HKCU\\Software\\Wine\\AppDefaults\\", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation game(c.storeLost ? "lost-store" : "lost-record");
        fs::copy_file(game.Game() / "dinput8.dll", game.Game() / "winmm.next.dll");
        FolderImage before = ImageOf(game.Game());
        ASSERT_EQ(game.Checker(L"--install").exitCode, 0u);
        ASSERT_TRUE(fs::remove(game.Record()));
        if (c.storeLost) {
            RegDeleteKeyW(HKEY_CURRENT_USER, StoreKey(game.Exe()).c_str());
        }
        const ProgramRun uninstall = game.Checker(L"--uninstall");
        EXPECT_EQ(uninstall.exitCode, 0u) << uninstall.output;
        EXPECT_NE(uninstall.output.find(c.said), std::string::npos) << uninstall.output;
        EXPECT_NE(uninstall.output.find("deleted   dinput8.dll (AnyAspect's loader"),
                  std::string::npos)
            << uninstall.output;
        // What stays: the settings file (not recognisable as AnyAspect's) and its folder.
        before["scripts"] = "<folder>";
        before["scripts\\anyaspect.ini"] = Bytes(game.Release() / "scripts" / "anyaspect.ini");
        EXPECT_EQ(Difference(before, ImageOf(game.Game())), "") << uninstall.output;
        const auto overrides = RegistryOf(game.Exe());
        EXPECT_EQ(overrides && overrides->count(L"dinput8") != 0, c.valueLeft) << uninstall.output;
        if (c.valueLeft) {
            EXPECT_NE(uninstall.output.find("' /v dinput8 /f"), std::string::npos)
                << uninstall.output;
        }
        const ProgramRun again = game.Checker(L"--uninstall");
        EXPECT_NE(again.output.find("nothing to uninstall"), std::string::npos) << again.output;
        EXPECT_EQ(Difference(before, ImageOf(game.Game())), "") << again.output;
    }
}

// A launcher (it imports winmm and version and starts the game): beside the game it starts,
// --install on it writes nothing and names the game; alone (a packed game looks the same in
// its file) it installs and says the file holds no game code.
TEST(Install, ALauncherBesideItsGameIsRefusedAndAloneIsInstalledWithThatSaid)
{
    Installation game("launcher");
    const std::wstring launcher =
        L"aa-launcher-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    RemoveGameKey(launcher);
    fs::copy_file(BuildPath(kGameLauncherPath), game.Game() / launcher);
    const FolderImage before = ImageOf(game.Game());
    const ProgramRun refused = game.Checker(L"--install", launcher);
    EXPECT_EQ(refused.exitCode, 5u) << refused.output;
    EXPECT_NE(refused.output.find("not installed, nothing was written: this looks like a launcher; "
                                  "the game is `" +
                                  Utf8(game.Exe()) + "`: run `--install \""),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find(Utf8(game.Game() / game.Exe()) + "\"`"), std::string::npos)
        << "the whole path of the game: " << refused.output;
    EXPECT_EQ(Difference(before, ImageOf(game.Game())), "");
    EXPECT_FALSE(RegistryOf(launcher));

    fs::remove(game.Game() / game.Exe());
    const FolderImage alone = ImageOf(game.Game());
    const ProgramRun installed = game.Checker(L"--install", launcher);
    EXPECT_EQ(installed.exitCode, 0u) << installed.output;
    EXPECT_NE(installed.output.find("installed: the loader as "), std::string::npos)
        << installed.output;
    EXPECT_NE(installed.output.find("Note: this executable does not hold the game's code in its "
                                    "file: if the game is packed, the plug-in waits for it"),
              std::string::npos)
        << installed.output;
    const ProgramRun uninstalled = game.Checker(L"--uninstall", launcher);
    EXPECT_EQ(uninstalled.exitCode, 0u) << uninstalled.output;
    EXPECT_EQ(Difference(alone, ImageOf(game.Game())), "");
    RemoveGameKey(launcher);
}

}  // namespace
}  // namespace aa::test
