#include "tools/check/model/install_record.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

constexpr char kOverrides[] = "Software\\Wine\\AppDefaults\\game.exe\\DllOverrides";
constexpr char kStore[] = "Software\\AnyAspect\\Overrides\\game.exe";

TEST(InstallRecord, OnlyTheInstallsOwnNamesAreRecordable)
{
    // clang-format off
    const struct {
        const char* path;
        bool recordable;
    } cases[] = {
        {"scripts",                      true},
        {"dinput8.dll",                  true},
        {"DINPUT8.DLL",                  true},
        {"dinput8.next.dll",             true},
        {"dinput8.dll.off",              true},
        {"dinput8.dll.off2",             true},
        {"dinput8.dll.off17",            true},
        {"scripts\\anyaspect.asi",       true},
        {"scripts\\anyaspect.ini",       true},
        {"scripts\\anyaspect.asi.off3",  true},
        {"scripts\\other.asi",           true},
        {"plugins\\other.asi",           true},
        {"old copy.asi",                 true},
        {"README.txt",                   false},
        {"game.exe",                     false},
        {"kernel32.dll",                 false},
        {"other.next.dll",               false},
        {"dinput8.dll.off0",             false},
        {"dinput8.dll.offx",             false},
        {"scripts\\notes.txt",           false},
        {"plugins\\anyaspect.ini",       false},
        {"data\\x.asi",                  false},
        {"scripts\\sub\\x.asi",          false},
        {"..\\x.asi",                    false},
        {"scripts\\..\\x.asi",           false},
        {".\\x.asi",                     false},
        {"C:\\Windows\\x.asi",           false},
        {"D:x.asi",                      false},
        {"\\x.asi",                      false},
        {"\\\\host\\share\\x.asi",       false},
        {"scripts/x.asi",                false},
        {"x.asi:stream",                 false},
        {"scripts\\",                    false},
        {"",                             false},
        {".asi",                         false},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(IsRecordablePath(c.path), c.recordable) << "path \"" << c.path << "\"";
    }
}

Manifest RecordOf(const std::string& executable, std::vector<ManifestEntry> entries)
{
    Manifest m;
    m.version = executable.empty() ? 1 : 2;
    m.executable = executable;
    m.entries = std::move(entries);
    return m;
}

std::vector<ManifestEntry> AnInstall()
{
    return {
        {ManifestKind::Folder, "scripts", "", "", std::nullopt},
        {ManifestKind::Created, "scripts\\anyaspect.asi", "", "fnv1a64:0", std::nullopt},
        {ManifestKind::Renamed, "dinput8.dll", "dinput8.next.dll", "", std::nullopt},
        {ManifestKind::Created, "dinput8.dll", "", "fnv1a64:1", std::nullopt},
        {ManifestKind::Key, "Software\\Wine\\AppDefaults", "", "", std::nullopt},
        {ManifestKind::Key, "Software\\Wine\\AppDefaults\\game.exe", "", "", std::nullopt},
        {ManifestKind::Key, kOverrides, "", "", std::nullopt},
        {ManifestKind::Value, kOverrides, "dinput8", "", RegistryData{1, {'b', 0, 0, 0}}},
        {ManifestKind::Key, kStore, "", "", std::nullopt},
        {ManifestKind::Value, kStore, "dinput8", "", RegistryData{7, {0, 0}}},
        {ManifestKind::Value, kStore, "dinput8.before", "", std::nullopt},
    };
}

TEST(InstallRecord, AnInstallsOwnRecordIsUndone)
{
    EXPECT_EQ(RecordRefusal(RecordOf("game.exe", AnInstall()), "game.exe"), "");
    EXPECT_EQ(RecordRefusal(RecordOf("GAME.EXE", AnInstall()), "game.exe"), "") << "any case";
    EXPECT_EQ(RecordRefusal(RecordOf("", AnInstall()), "game.exe"), "") << "a 1.0.0 record";
    EXPECT_EQ(RecordExecutable(RecordOf("", AnInstall())), "game.exe");
    EXPECT_EQ(RecordExecutable(RecordOf("", {AnInstall()[0]})), "") << "no override set";
}

// Each line added to a real record refuses the whole record, named in the reason.
TEST(InstallRecord, ALineNoInstallWritesRefusesTheWholeRecord)
{
    // clang-format off
    const struct {
        const char* name;
        ManifestEntry line;
    } cases[] = {
        {"a file on another drive", {ManifestKind::Created, "D:\\saves\\slot1.sav", "", "fnv1a64:0", std::nullopt}},
        {"a file outside, by ..",   {ManifestKind::Renamed, "..\\other game\\dinput8.dll", "dinput8.dll", "", std::nullopt}},
        {"a rename to outside",     {ManifestKind::Renamed, "dinput8.dll", "C:\\Users\\me\\dinput8.dll", "", std::nullopt}},
        {"a folder elsewhere",      {ManifestKind::Folder, "C:\\Users\\me\\Documents", "", "", std::nullopt}},
        {"a folder of the game's",  {ManifestKind::Folder, "data", "", "", std::nullopt}},
        {"a UNC file",              {ManifestKind::Created, "\\\\host\\share\\x.asi", "", "fnv1a64:0", std::nullopt}},
        {"a file of the game's",    {ManifestKind::Created, "game.exe", "", "fnv1a64:0", std::nullopt}},
        {"an unrelated key",        {ManifestKind::Key, "Software\\Valve\\Steam", "", "", std::nullopt}},
        {"the Run key's value",     {ManifestKind::Value, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "x", "", RegistryData{1, {'x', 0}}}},
        {"another game's key",      {ManifestKind::Key, "Software\\Wine\\AppDefaults\\other.exe", "", "", std::nullopt}},
        {"another game's value",    {ManifestKind::Value, "Software\\Wine\\AppDefaults\\other.exe\\DllOverrides", "dinput8", "", std::nullopt}},
        {"a deeper key",            {ManifestKind::Key, "Software\\Wine\\AppDefaults\\game.exe\\X11 Driver", "", "", std::nullopt}},
        {"a value of another name", {ManifestKind::Value, kOverrides, "kernel32", "", std::nullopt}},
        {"a value of another type", {ManifestKind::Value, kOverrides, "dinput8", "", RegistryData{4, {1, 0, 0, 0}}}},
        {"a store value of a type", {ManifestKind::Value, kStore, "dinput8.before", "", RegistryData{7, {0, 0}}}},
        {"a store value's name",    {ManifestKind::Value, kStore, "Run", "", std::nullopt}},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<ManifestEntry> entries = AnInstall();
        entries.push_back(c.line);
        for (const char* executable : {"game.exe", ""}) {
            const std::string why = RecordRefusal(RecordOf(executable, entries), "game.exe");
            EXPECT_NE(why, "") << c.name << (*executable ? "" : " (1.0.0 record)");
            EXPECT_NE(why.find(c.line.path), std::string::npos)
                << c.name << ": the reason names the line: " << why;
        }
    }
}

TEST(InstallRecord, ARecordOfAnotherExecutableIsRefused)
{
    EXPECT_NE(RecordRefusal(RecordOf("other.exe", AnInstall()), "game.exe"), "");
    // A 1.0.0 record whose keys name another executable.
    EXPECT_NE(RecordRefusal(RecordOf("", AnInstall()), "other.exe"), "");
}

TEST(InstallRecord, AnotherGamesRecordIsNeverOurs)
{
    const std::vector<std::string> here = {"game.exe", "setup.exe"};
    // clang-format off
    const struct {
        const char* name;
        Manifest record;
        RecordPlace place;
        bool other;
    } cases[] = {
        {"ours, beside the executable", RecordOf("game.exe", AnInstall()),  RecordPlace::BesideExecutable, false},
        {"ours, in scripts",            RecordOf("", AnInstall()),          RecordPlace::Legacy,           false},
        {"ours, no override, scripts",  RecordOf("", {AnInstall()[0]}),     RecordPlace::Legacy,           false},
        {"another exe's header",        RecordOf("launcher.exe", {}),       RecordPlace::BesideExecutable, true},
        {"copied from another game",    RecordOf("", {AnInstall()[0], {ManifestKind::Key, "Software\\Wine\\AppDefaults\\away.exe", "", "", std::nullopt}}),
                                                                            RecordPlace::Legacy,           true},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(OtherGamesRecord(c.record, c.place, "game.exe", here) != "", c.other) << c.name;
    }
}

TEST(InstallRecord, TheRecordIsNamedAfterTheExecutable)
{
    EXPECT_EQ(RecordFileName("Spiel \xe2\x80\x93 \xc3\x89"
                             "dition.exe"),
              "anyaspect-install-Spiel \xe2\x80\x93 \xc3\x89"
              "dition.exe.txt");
    const std::string byHand = RemoveByHandText("game.exe");
    EXPECT_NE(
        byHand.find("wine reg delete 'HKCU\\Software\\Wine\\AppDefaults\\game.exe\\DllOverrides'"),
        std::string::npos)
        << byHand;
}

}  // namespace
}  // namespace aa::check
