// The PE reader's version walk over the built files, against what Windows itself reads from
// them (GetFileVersionInfoW and VerQueryValueW): the fixed info and every string the checker
// and the installer recognise a file by. Arguments: the files.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe/version_resource.h"

namespace {

// Each byte becomes one wchar_t with no code page conversion, so 'A' (0x41) gives L'A'. That holds
// for ASCII, which callers must keep to in paths and keys.
std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Copies the value one UTF-16 unit at a time. wchar_t is 16 bits on Windows, so a surrogate pair
// carries over as two elements and the result compares directly with what VerQueryValueW returns.
std::wstring WalkedString(const aa::pe::VersionInfo& info, const char* key, bool& found)
{
    aa::pe::Utf16Text value;
    found = aa::pe::FindVersionString(info, key, value);
    std::wstring text;
    for (uint32_t i = 0; i < value.units; ++i) text += static_cast<wchar_t>(value.Unit(i));
    return text;
}

// Returns the number of mismatches. It returns early only when one side cannot be read at all;
// past that point every field and string is compared, so one run shows all differences.
int CheckFile(const std::string& path)
{
    int failures = 0;
    auto fail = [&](const std::string& what) {
        std::printf("FAIL %s: %s\n", path.c_str(), what.c_str());
        ++failures;
    };
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    aa::pe::VersionInfo info;
    if (!aa::pe::FindFileVersionInfo({file.data(), file.size()}, info)) {
        fail("the walk finds no version resource");
        return failures;
    }
    // Windows reads a copy under a name of its own: Wine would answer for a path that ends in
    // a system DLL's name (dinput8.dll) from its built-in DLL instead.
    wchar_t folder[MAX_PATH], wide[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"aav", 0, wide);
    // GetTempFileNameW with a unique number of 0 has already created an empty file under this
    // name, so the copy must be allowed to overwrite it, hence FALSE.
    if (!CopyFileW(Widen(path).c_str(), wide, FALSE)) {
        fail("cannot copy the file");
        return failures;
    }
    // Deletes the copy on every later return. It keeps only a pointer, which stays valid because
    // wide is declared earlier and so outlives it.
    struct Removed {
        const wchar_t* path;
        ~Removed() { DeleteFileW(path); }
    } removed{wide};
    DWORD handle = 0;
    std::vector<uint8_t> system(GetFileVersionInfoSizeW(wide, &handle));
    // A size of 0 means failure and leaves the vector empty, so that is tested before the buffer
    // is filled.
    if (system.empty() ||
        !GetFileVersionInfoW(wide, 0, static_cast<DWORD>(system.size()), system.data())) {
        fail("GetFileVersionInfoW refuses the file");
        return failures;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The returned pointer leads into the system buffer, which must outlive its use and is not
    // freed separately.
    if (!VerQueryValueW(system.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        !info.hasFixed) {
        fail("no fixed file info on one side");
    } else {
        const struct {
            const char* field;
            uint32_t walked, windows;
        } fields[] = {
            {"FileVersionMS", info.fixed.fileVersionMs, fixed->dwFileVersionMS},
            {"FileVersionLS", info.fixed.fileVersionLs, fixed->dwFileVersionLS},
            {"ProductVersionMS", info.fixed.productVersionMs, fixed->dwProductVersionMS},
            {"FileOS", info.fixed.fileOs, fixed->dwFileOS},
            {"FileType", info.fixed.fileType, fixed->dwFileType},
        };
        for (const auto& f : fields) {
            if (f.walked != f.windows) {
                char line[128];
                std::snprintf(line, sizeof line, "%s: walked 0x%08X, Windows 0x%08X", f.field,
                              f.walked, f.windows);
                fail(line);
            }
        }
    }
    for (const char* key : {"ProductName", "FileDescription", "OriginalFilename", "InternalName",
                            "FileVersion", "ProductVersion"}) {
        bool found = false;
        const std::wstring walked = WalkedString(info, key, found);
        const std::wstring query = L"\\StringFileInfo\\040904B0\\" + Widen(key);
        wchar_t* value = nullptr;
        UINT units = 0;
        const bool windowsFound = VerQueryValueW(system.data(), query.c_str(),
                                                 reinterpret_cast<void**>(&value), &units) != 0;
        // value stays null when the query fails, and a wstring must not be built from null.
        const std::wstring expected = windowsFound ? std::wstring(value) : L"";
        // Presence is compared as well as text, so an empty string on one side and a missing key
        // on the other still count as a failure.
        if (found != windowsFound || walked != expected) {
            fail(std::string(key) + ": walked \"" + std::string(walked.begin(), walked.end()) +
                 "\", Windows \"" + std::string(expected.begin(), expected.end()) + "\"");
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    for (int i = 1; i < argc; ++i) failures += CheckFile(argv[i]);
    std::printf("%d files, %d failures\n", argc - 1, failures);
    // Without arguments nothing was checked, so 0 files and 0 failures still exit with 1.
    return failures == 0 && argc > 1 ? 0 : 1;
}
