/*
 * Detects Wine by an export of ntdll and gathers the DLL overrides in force from the environment
 * and from HKEY_CURRENT_USER. QueryWineSetting does the gathering and stops early when the export
 * is absent; the registry helpers below it turn values into UTF-8 maps keyed by lower-case names.
 * Values that can't be read are skipped, so a damaged or oversized one doesn't hide the others.
 * Builds for other systems get stubs that return empty results.
 */
#include "tools/check/platform/wine_setting.h"

#include "tools/check/model/dll_identity.h"
#include "tools/check/text/utf_text.h"
#include "text/ascii_case.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace aa::check {

#ifdef _WIN32
namespace {

using WineGetVersion = const char*(__cdecl*)();

WineGetVersion WineVersionFunction()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Windows' own ntdll has no such export, so GetProcAddress gives null there. The detour
    // through void (*)() keeps compilers from warning about a cast between unlike function types.
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<WineGetVersion>(reinterpret_cast<void (*)()>(
                                  GetProcAddress(ntdll, "wine_get_version")));
}

// Returns false and leaves `value` untouched when the variable is unset; a variable set to nothing
// gives true and an empty string.
bool Variable(const wchar_t* name, std::string& value)
{
    // With no buffer the length counts the terminator, while the second call's result doesn't:
    // "abc" gives 4, then 3. A result of `length` or more means the variable grew in between, and
    // the text becomes empty.
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0) {
        return false;
    }
    std::wstring text(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, text.data(), length);
    text.resize(written < length ? written : 0);
    value = Utf8FromWide(text);
    return true;
}

// Every string value of HKCU\<key>, names in lower case.
std::map<std::string, std::string> StringValues(const std::wstring& key)
{
    std::map<std::string, std::string> values;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return values;
    }
    // The index limit ends the loop even if the enumeration keeps failing with something other
    // than ERROR_NO_MORE_ITEMS, since such failures only skip to the next index.
    for (DWORD index = 0; index < 4096; ++index) {
        wchar_t name[512];
        DWORD nameLength = 512;
        std::vector<BYTE> data(2048);
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG status =
            RegEnumValueW(handle, index, name, &nameLength, nullptr, &type, data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        // dataSize is in bytes, hence the halving. The registry doesn't guarantee a terminator, so
        // the length comes from dataSize and any trailing nulls are cut off afterwards.
        std::wstring value(reinterpret_cast<const wchar_t*>(data.data()), dataSize / 2);
        while (!value.empty() && value.back() == L'\0') {
            value.pop_back();
        }
        values[AsciiLowered(Utf8FromWide(std::wstring(name, nameLength)))] = Utf8FromWide(value);
    }
    RegCloseKey(handle);
    return values;
}

// The strings of a REG_MULTI_SZ value's bytes.
std::vector<std::string> MultiStrings(const std::vector<BYTE>& bytes)
{
    // Splits at nulls and drops empty pieces, so the closing double null adds nothing: "a\0b\0\0"
    // gives "a" and "b". A last string without a terminator is kept too, because substr clamps the
    // npos length to the end of the text.
    std::vector<std::string> strings;
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L'\0', start);
        const std::wstring one = text.substr(start, end - start);
        if (!one.empty()) {
            strings.push_back(Utf8FromWide(one));
        }
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    return strings;
}

}  // namespace

std::map<std::string, SharedOverride> ReadOverrideStore(const std::string& exeName)
{
    std::map<std::string, SharedOverride> store;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(OverrideStoreKey(exeName)).c_str(), 0,
                      KEY_READ, &handle) != ERROR_SUCCESS) {
        return store;
    }
    for (DWORD index = 0; index < 4096; ++index) {
        wchar_t name[512];
        DWORD nameLength = 512;
        DWORD type = 0, size = 0;
        // The first pass only asks for the data size, so that the buffer can fit the value;
        // anything above 1 MiB is skipped before memory is taken for it.
        LONG status =
            RegEnumValueW(handle, index, name, &nameLength, nullptr, &type, nullptr, &size);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || size > (1u << 20)) {
            continue;
        }
        std::vector<BYTE> data(size + 4, 0);
        // The first call replaced nameLength with the name's own length, which leaves no room for
        // the terminator, so it must be reset before the second call. A value that grew in between
        // no longer fits dataSize, fails and is skipped.
        nameLength = 512;
        DWORD dataSize = size;
        status =
            RegEnumValueW(handle, index, name, &nameLength, nullptr, &type, data.data(), &dataSize);
        if (status != ERROR_SUCCESS) {
            continue;
        }
        data.resize(dataSize);
        const std::string valueName = AsciiLowered(Utf8FromWide(std::wstring(name, nameLength)));
        // The ending that marks a "before" value, obtained by building such a name for an empty
        // loader name. It is compared with a lowered name, so it has to be lower case itself. A
        // name that consists of the ending alone has no loader name and is ignored.
        const std::string suffix = BeforeValueName("");
        if (type == REG_MULTI_SZ) {
            store[valueName].folders = MultiStrings(data);
        } else if (type == REG_SZ && valueName.size() > suffix.size() &&
                   valueName.ends_with(suffix)) {
            std::vector<std::string> text = MultiStrings(data);
            // Both kinds of value fill the same entry, in whichever order the registry lists them.
            // MultiStrings serves here to cut the single string at its null.
            store[valueName.substr(0, valueName.size() - suffix.size())].before =
                text.empty() ? "" : text.front();
        }
    }
    RegCloseKey(handle);
    return store;
}

bool RunsUnderWine()
{
    return WineVersionFunction() != nullptr;
}

WineSetting QueryWineSetting(const std::string& exeName)
{
    WineSetting setting;
    const WineGetVersion version = WineVersionFunction();
    if (version == nullptr) {
        return setting;
    }
    setting.underWine = true;
    setting.version = version();
    setting.exeName = exeName;
    std::string value;
    if (Variable(L"WINEDLLOVERRIDES", value)) {
        setting.variable = value;
    }
    // WINEPREFIX wins over the Proton folder, so it is read first. With only
    // STEAM_COMPAT_DATA_PATH=/data/7 the prefix becomes /data/7/pfx; with neither, a text for the
    // reader stands in, which is not a usable path.
    if (Variable(L"WINEPREFIX", value) && !value.empty()) {
        setting.prefix = value;
    }
    if (Variable(L"STEAM_COMPAT_DATA_PATH", value) && !value.empty()) {
        setting.proton = true;
        if (setting.prefix.empty()) {
            setting.prefix = value + "/pfx";
        }
    }
    if (setting.prefix.empty()) {
        setting.prefix = "~/.wine (no WINEPREFIX set)";
    }
    // The registry calls read the prefix this process runs in, whatever setting.prefix says.
    setting.prefixWide = StringValues(L"Software\\Wine\\DllOverrides");
    setting.app =
        StringValues(L"Software\\Wine\\AppDefaults\\" + WideFromUtf8(exeName) + L"\\DllOverrides");
    setting.store = ReadOverrideStore(exeName);
    return setting;
}
#else
std::map<std::string, SharedOverride> ReadOverrideStore(const std::string&)
{
    return {};
}

bool RunsUnderWine()
{
    return false;
}

WineSetting QueryWineSetting(const std::string&)
{
    return {};
}
#endif

}  // namespace aa::check
