// The settings code inside a real DLL, loaded from folders of the test's own making, with
// settings files beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "settings/settings_probe_test_support.h"
#include "support/utf16_bytes.h"

namespace {

std::wstring g_probeDll;  // the built probe DLL, from the command line

// The byte count of the UTF-8 text is room enough, because no character takes more UTF-16 units
// than it has UTF-8 bytes. Text that cannot be converted gives an empty string.
std::wstring Widen(const char* text)
{
    std::wstring wide(std::strlen(text), L'\0');
    // The -1 makes the call convert the terminator too, hence the extra unit of room and the
    // length - 1 below. "abc" reports 4 and is resized to 3.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), static_cast<int>(wide.size() + 1));
    wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
    return wide;
}

// A fresh folder under the temporary folder, removed with everything in it at the end.
class Folder {
public:
    explicit Folder(const std::wstring& name)
    {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        path = std::wstring(temp) + name;
        // CreateDirectoryW fails on a folder that already exists, so what an earlier run left
        // behind has to go first, or `created` stays false.
        Remove();
        created = CreateDirectoryW(path.c_str(), nullptr) != FALSE;
    }
    ~Folder() { Remove(); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool created = false;
    std::wstring path;

    // The fatal assertions leave only this function, not the calling test, and they need its void
    // return type.
    void WriteFile(const std::wstring& name, const std::string& bytes) const
    {
        HANDLE file = CreateFileW((path + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        // Closed ahead of the assertion on the byte count, which would otherwise return with the
        // handle open. The file was opened with no sharing, so nobody else can read it until then.
        CloseHandle(file);
        ASSERT_EQ(written, bytes.size());
    }

private:
    // Goes one level deep: DeleteFileW fails on ".", ".." and subfolders, and RemoveDirectoryW
    // then succeeds only on an empty folder. A missing folder passes through without effect.
    void Remove() const
    {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((path + L"\\" + entry.cFileName).c_str());
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }
};

// Copies the probe DLL into the folder under the given name, loads it, runs it, unloads it.
SettingsProbeResult Probe(const Folder& folder, const std::wstring& dllName,
                          const char* fileName = "", int32_t skipIntroDefault = 1,
                          float fovFactorDefault = 1.0f)
{
    SettingsProbeResult result{};
    // A mark that no test expects, so a probe that never ran cannot pass for a setting that was
    // read.
    result.skipIntro = -12345;
    const std::wstring dll = folder.path + L"\\" + dllName;
    // FALSE lets the copy replace an earlier one, which a test that probes the same folder several
    // times relies on.
    EXPECT_TRUE(CopyFileW(g_probeDll.c_str(), dll.c_str(), FALSE)) << GetLastError();
    HMODULE module = LoadLibraryW(dll.c_str());
    EXPECT_NE(module, nullptr) << GetLastError();
    // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used where a value is
    // returned, so the null module needs its own way out.
    if (module == nullptr) {
        return result;
    }
    auto probe = reinterpret_cast<ProbeSettingsFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "ProbeSettings")));
    EXPECT_NE(probe, nullptr);
    if (probe != nullptr) {
        probe(fileName, skipIntroDefault, fovFactorDefault, &result);
    }
    // Windows does not delete or overwrite a DLL while it is loaded, so the next copy and the
    // folder's removal both depend on this.
    FreeLibrary(module);
    return result;
}

// Both values differ from Probe's defaults of 1 and 1.0, so a test can tell a file that was read
// from one that was not found.
const std::string kSettings = "[MAIN]\nSkipIntro=0\nFOVFactor=1.25\n";

TEST(SettingsFile, FileBesideTheModuleInItsForms)
{
    struct Row {
        const char* name;
        std::string bytes;  // absent when "-"
        int32_t skipIntro;
        float fovFactor;
    };
    // The row of empty values shows how the two reads differ: an integer without digits falls back
    // to the default 1, while a float without a number converts to 0.
    const Row rows[] = {
        {"LF endings", kSettings, 0, 1.25f},
        {"CR LF endings", "[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.25\r\n", 0, 1.25f},
        {"byte-order mark", "\xEF\xBB\xBF[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.25\r\n", 0, 1.25f},
        {"UTF-16LE with its mark (Notepad's \"Unicode\")",
         aa::test::Utf16LeBytes(u"\uFEFF[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.25\r\n"), 0, 1.25f},
        {"absent file", "-", 1, 1.0f},
        {"empty file", "", 1, 1.0f},
        {"[main] is another section", "[main]\nSkipIntro=0\nFOVFactor=1.25\n", 1, 1.0f},
        {"empty values", "[MAIN]\nSkipIntro=\nFOVFactor=\n", 1, 0.0f},
        {"hexadecimal", "[MAIN]\nSkipIntro=0x10\nFOVFactor=2\n", 16, 2.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so the absent-file row cannot find the probe.ini of the row
        // before.
        Folder folder(L"aa settings test");
        ASSERT_TRUE(folder.created);
        if (row.bytes != "-") {
            folder.WriteFile(L"probe.ini", row.bytes);
        }
        const SettingsProbeResult result = Probe(folder, L"probe.dll");
        EXPECT_EQ(result.skipIntro, row.skipIntro);
        EXPECT_EQ(result.fovFactor, row.fovFactor);
        EXPECT_EQ(std::wstring(result.path), folder.path + L"\\probe.ini");
    }
}

TEST(SettingsFile, ShippedFileReadsBackTheDefaults)
{
    Folder folder(L"aa settings shipped");
    ASSERT_TRUE(folder.created);
    ASSERT_TRUE(CopyFileW(Widen(ANYASPECT_SHIPPED_INI).c_str(),
                          (folder.path + L"\\anyaspect.ini").c_str(), FALSE));
    // The defaults passed here, -5 and 7.5, differ from the expected 1 and 1.0, so only values
    // from the file can satisfy the checks. The empty file name turns anyaspect.asi into
    // anyaspect.ini.
    const SettingsProbeResult result = Probe(folder, L"anyaspect.asi", "", -5, 7.5f);
    EXPECT_EQ(result.skipIntro, 1);
    EXPECT_EQ(result.fovFactor, 1.0f);
}

// Cyrillic and Chinese: no ANSI code page holds both.
TEST(SettingsFile, FolderNameBeyondTheAnsiCodePageIsFound)
{
    Folder folder(Widen("aa \xD0\x98\xD0\xB3\xD1\x80\xD1\x8B \xE6\xB8\xB8\xE6\x88\x8F"));
    ASSERT_TRUE(folder.created);
    folder.WriteFile(L"probe.ini", kSettings);
    const SettingsProbeResult result = Probe(folder, L"probe.dll");
    EXPECT_EQ(result.skipIntro, 0);
    EXPECT_EQ(result.fovFactor, 1.25f);
    EXPECT_EQ(std::wstring(result.path), folder.path + L"\\probe.ini");
}

// A module path longer than MAX_PATH is read in full, not cut short.
TEST(SettingsFile, ModulePathLongerThanMaxPathIsReadWhole)
{
    Folder folder(L"aa settings " + std::wstring(200, L'l'));
    ASSERT_TRUE(folder.created);
    // The folder's own name has 212 characters, the separator 1 and the DLL's name 124. That makes
    // 337 before the temporary path is counted, already above MAX_PATH's 260, while each single
    // name stays below the file system's limit of 255.
    const std::wstring dllName = std::wstring(120, L'm') + L".dll";
    const std::wstring iniName = std::wstring(120, L'm') + L".ini";
    ASSERT_GT((folder.path + L"\\" + dllName).size(), static_cast<size_t>(MAX_PATH));
    folder.WriteFile(iniName, kSettings);
    const SettingsProbeResult result = Probe(folder, dllName);
    EXPECT_EQ(std::wstring(result.path), folder.path + L"\\" + iniName);
    EXPECT_EQ(result.skipIntro, 0);
    EXPECT_EQ(result.fovFactor, 1.25f);
}

TEST(SettingsFile, FileNamesJoinTheModuleFolderUnlessTheyHoldAColon)
{
    Folder folder(L"aa settings names");
    ASSERT_TRUE(folder.created);
    // Declared after the outer folder and so destroyed before it. In the other order the outer
    // folder would not be empty and could not be removed.
    Folder conf(L"aa settings names\\conf");
    ASSERT_TRUE(conf.created);
    // The same name with a different value in each folder: 3 or 4 tells which file was read.
    folder.WriteFile(L"extra.ini", "[MAIN]\nSkipIntro=3\n");
    conf.WriteFile(L"extra.ini", "[MAIN]\nSkipIntro=4\n");
    EXPECT_EQ(Probe(folder, L"probe.dll", "extra.ini").skipIntro, 3);
    EXPECT_EQ(Probe(folder, L"probe.dll", "conf\\extra.ini").skipIntro, 4);
    const std::string absolute =
        "C:" + std::string(conf.path.begin() + 2, conf.path.end()) + "\\extra.ini";
    // The absolute name is built with a fixed "C:", so the test holds only if the temporary folder
    // is on that drive.
    ASSERT_EQ(conf.path.substr(0, 2), L"C:");
    EXPECT_EQ(Probe(folder, L"probe.dll", absolute.c_str()).skipIntro, 4);
}

// Another process holding the file open for writing does not keep it from being read.
TEST(SettingsFile, FileOpenForWritingElsewhereIsStillRead)
{
    Folder folder(L"aa settings shared");
    ASSERT_TRUE(folder.created);
    folder.WriteFile(L"probe.ini", kSettings);
    // Sharing is checked for each handle, so one held by this process does the work of another's.
    // It allows others to read and write, and a reader gets in only if its own open also allows
    // writing.
    HANDLE writer = CreateFileW((folder.path + L"\\probe.ini").c_str(),
                                GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const SettingsProbeResult result = Probe(folder, L"probe.dll");
    // Has to come before the folder is removed: the handle does not share deletion, so probe.ini
    // could not be deleted while it is open.
    CloseHandle(writer);
    EXPECT_EQ(result.skipIntro, 0);
    EXPECT_EQ(result.fovFactor, 1.25f);
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes GoogleTest's own flags out of argv first, so the count below sees only the program
    // name and the DLL's path.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_file_test <settings_probe.dll>\n");
        return 2;
    }
    g_probeDll = Widen(argv[1]);
    return RUN_ALL_TESTS();
}
