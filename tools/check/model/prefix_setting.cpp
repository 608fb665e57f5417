/*
 * Gathers the Wine settings that matter to one executable from the text of a prefix's user.reg and
 * from facts the caller passes in. PrefixWineSetting reads the overrides of the application and of
 * the whole prefix, and ReadStore adds the shared store, one loader name at a time. The store's
 * key and value names come from the override store's own functions, so both sides agree on them.
 */
#include "tools/check/model/prefix_setting.h"

#include "loader/loader_names.h"
#include "tools/check/model/override_store.h"
#include "tools/check/model/wine_registry_file.h"

namespace aa::check {
namespace {

// The strings of a REG_MULTI_SZ value's text (NUL-separated), empty ones left out.
std::vector<std::string> MultiStrings(const std::string& text)
{
    std::vector<std::string> strings;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        // A last string without its NUL still counts, up to the end of the text.
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            strings.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return strings;
}

// The store of shared overrides for `exeName`, as the registry reader of the Windows build
// gives it (platform/wine_setting.cpp): per loader name, its folders and its value before.
std::map<std::string, SharedOverride> ReadStore(std::string_view userReg,
                                                const std::string& exeName)
{
    std::map<std::string, SharedOverride> store;
    const std::string key = OverrideStoreKey(exeName);
    for (const char* stem : aa::loader::kLoaderNames) {
        const RegistryRead folders = ReadRegistryValue(userReg, key, stem);
        const RegistryRead before = ReadRegistryValue(userReg, key, BeforeValueName(stem));
        // A value of another kind is treated as absent. Indexing creates the map entry, so a
        // loader name with neither value gets none.
        if (folders.value && folders.value->kind == RegistryKind::MultiString) {
            store[stem].folders = MultiStrings(folders.value->text);
        }
        if (before.value && before.value->kind == RegistryKind::String) {
            const std::vector<std::string> text = MultiStrings(before.value->text);
            // An empty value yields "" and not an absent one, so that a restore can tell the two
            // apart.
            store[stem].before = text.empty() ? "" : text.front();
        }
    }
    return store;
}

}  // namespace

PrefixSetting PrefixWineSetting(std::string_view userReg, const std::string& prefix,
                                const std::string& exeName,
                                const std::optional<std::string>& variable,
                                const std::string& version)
{
    PrefixSetting result;
    WineSetting& setting = result.wine;
    setting.underWine = true;
    setting.version = version;
    setting.prefix = prefix;
    setting.exeName = exeName;
    setting.variable = variable;
    // With no text to read, the result holds just the caller's facts and reports no problem with
    // the file.
    if (userReg.empty()) {
        return result;
    }
    // A problem found here is passed on but does not stop the reads below.
    result.userRegProblem = CheckRegistryFile(userReg);
    setting.app = ReadRegistryStrings(userReg, AppOverrideKey(exeName));
    setting.prefixWide = ReadRegistryStrings(userReg, "Software\\Wine\\DllOverrides");
    setting.store = ReadStore(userReg, exeName);
    return result;
}

}  // namespace aa::check
