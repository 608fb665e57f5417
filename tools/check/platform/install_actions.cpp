// The driver of --install and --uninstall (install_actions.h): the plan run, the record written
// before each step, the undo and the texts, over the operations of install_system.h. No system
// header: the same on both builds.
#include "tools/check/platform/install_actions.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "loader/loader_names.h"
#include "text/ascii_case.h"
#include "tools/check/model/dll_identity.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/model/install_manifest.h"
#include "tools/check/model/install_plan.h"
#include "tools/check/model/install_record.h"
#include "tools/check/model/override_store.h"
#include "tools/check/model/pe_file.h"
#include "tools/check/platform/install_system.h"
#include "tools/check/platform/wine_setting.h"
#include "tools/check/text/list_text.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/utf_text.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegMultiSz = 7;

// The manifest being written: each entry appended and flushed before its step.
class ManifestWriter {
public:
    explicit ManifestWriter(InstallSystem& system) : system_(system) {}
    ManifestWriter(const ManifestWriter&) = delete;
    ManifestWriter& operator=(const ManifestWriter&) = delete;
    ~ManifestWriter() { Close(); }
    // The header is written under a temporary name and renamed into place, so that a record
    // is never seen half made; entries are then appended.
    bool Open(const fs::path& path, const std::string& executable, std::string& error)
    {
        const std::string failure = system_.CreateRecord(path, ManifestHeader(executable));
        if (!failure.empty()) {
            error = "cannot create the install record " + PathText(path) + ": " + failure;
            return false;
        }
        open_ = true;
        return true;
    }
    bool Add(const ManifestEntry& entry, std::string& error)
    {
        const std::string failure = system_.AppendRecord(FormatManifestEntry(entry));
        if (!failure.empty()) {
            error = "cannot write the manifest: " + failure;
            return false;
        }
        entries_.push_back(entry);
        return true;
    }
    void Close()
    {
        if (open_) {
            system_.CloseRecord();
            open_ = false;
        }
    }
    bool IsOpen() const { return open_; }
    const std::vector<ManifestEntry>& Entries() const { return entries_; }

private:
    InstallSystem& system_;
    bool open_ = false;
    std::vector<ManifestEntry> entries_;
};

struct UndoResult {
    bool ok = true;
    std::vector<std::string> done;
    std::vector<std::string> kept;    // changed by the player since: left in place
    std::vector<std::string> shared;  // registry values left for other games that rely on them
    std::vector<std::string> failed;  // could not be undone now
    void Add(const UndoResult& other)
    {
        done.insert(done.end(), other.done.begin(), other.done.end());
        kept.insert(kept.end(), other.kept.begin(), other.kept.end());
        shared.insert(shared.end(), other.shared.begin(), other.shared.end());
        failed.insert(failed.end(), other.failed.begin(), other.failed.end());
        ok = failed.empty();
    }
};

// The game whose install is undone: its executable's name and its folder as the store lists it.
struct GameName {
    std::string exe;
    std::string folder;
};

// The record of an earlier install in the game's folder.
struct EarlierRecord {
    fs::path path;
    std::string name;  // relative to the game's folder, for the player
    std::vector<ManifestEntry> entries;
    std::string error;      // why it cannot be read or may not be undone: nothing is undone
    std::string otherGame;  // another game's record: kept as it is, never undone here
};

// Where an install writes: the game's folder, the release it copies from, the executable's
// name and the record beside it.
struct InstallPlace {
    fs::path folder;
    fs::path release;
    std::string exeName;
    fs::path recordPath;
    std::string storeName;  // the folder as the store of shared overrides lists it
};

RegistryData WideData(uint32_t type, const std::string& text)
{
    const std::u16string units = Utf16FromUtf8(text);
    RegistryData data{type, {}};
    for (const char16_t unit : units) {
        data.bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        data.bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    data.bytes.push_back(0);
    data.bytes.push_back(0);
    return data;
}

RegistryData StringData(const std::string& text)
{
    return WideData(kRegSz, text);
}

std::optional<RegistryData> StringData(const std::optional<std::string>& text)
{
    return text ? std::optional<RegistryData>(StringData(*text)) : std::nullopt;
}

// A REG_MULTI_SZ of the strings: each NUL-ended, then one more NUL.
RegistryData MultiStringData(const std::vector<std::string>& strings)
{
    std::string text;
    for (const std::string& one : strings) {
        text += one;
        text += '\0';
    }
    return WideData(kRegMultiSz, text);
}

// The UTF-16 units of a value's bytes.
std::u16string UnitsOf(const std::vector<uint8_t>& bytes)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return units;
}

// The text of a REG_SZ value; none for an absent value or one of another type.
std::optional<std::string> StringOf(const std::optional<RegistryData>& data)
{
    if (!data || data->type != kRegSz) {
        return std::nullopt;
    }
    std::u16string text = UnitsOf(data->bytes);
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return Utf8FromUtf16(text);
}

// The strings of a REG_MULTI_SZ value's bytes.
std::vector<std::string> MultiStrings(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> strings;
    const std::u16string text = UnitsOf(bytes);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(u'\0', start);
        const std::u16string one = text.substr(start, end - start);
        if (!one.empty()) {
            strings.push_back(Utf8FromUtf16(one));
        }
        if (end == std::u16string::npos) {
            break;
        }
        start = end + 1;
    }
    return strings;
}

// What the file is, by its content, as the answer tells it (dll_identity.h).
FileIdentity IdentityOf(const std::string& bytes)
{
    return IdentifyFileBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// One install or uninstall over the operations of one system.
class InstallRun {
public:
    explicit InstallRun(InstallSystem& system) : system_(system) {}

    // A file of the game's folder or the release, whole; nothing when it cannot be read or is
    // larger than any DLL the checker identifies.
    std::optional<std::string> ReadBytes(const fs::path& path) { return system_.ReadFile(path); }

    bool Exists(const fs::path& path) { return system_.Exists(path); }

    // A path the plan names ('\' between names) inside a folder, as the system finds it.
    fs::path At(const fs::path& folder, const std::string& relative)
    {
        return system_.Resolve(folder, relative);
    }

    // The files of the folders the loader loads plug-ins from that a plan looks at, hashed.
    std::vector<FoundFile> LookAround(const fs::path& folder)
    {
        std::vector<FoundFile> files;
        for (const char* sub : aa::loader::kPluginFolders) {
            const fs::path dir = *sub != 0 ? At(folder, sub) : folder;
            for (const FolderEntry& entry : system_.List(dir)) {
                if (!entry.file) {
                    continue;
                }
                const std::string& name = entry.name;
                const std::string lower = AsciiLowered(name);
                FoundFile file;
                file.path = (*sub != 0 ? std::string(sub) + "\\" : "") + name;
                const bool relevant = lower.ends_with(".dll") || lower.ends_with(".asi") ||
                                      lower.ends_with(".ini") ||
                                      lower.find(".asi.") != std::string::npos ||
                                      lower.find(".dll.") != std::string::npos;
                if (relevant) {
                    if (const auto bytes = ReadBytes(At(dir, name))) {
                        file.hash = ContentHash(*bytes);
                        const FileIdentity identity = IdentityOf(*bytes);
                        file.ownLoader = identity.kind == FileKind::ProjectLoader;
                        file.pluginCopy = identity.kind == FileKind::ProjectPlugin;
                    }
                }
                files.push_back(file);
            }
        }
        return files;
    }

    // The release beside the checker: each loader name's file and the hashes of its files.
    void LookAtRelease(const fs::path& release, InstallInput& input)
    {
        auto hash = [&](const std::string& relative) {
            if (const auto bytes = ReadBytes(At(release, relative))) {
                input.releaseHashes.push_back({relative, ContentHash(*bytes)});
                return true;
            }
            return false;
        };
        for (const char* name : aa::loader::kLoaderNames) {
            for (const std::string& relative :
                 {std::string(name) + ".dll", std::string("loaders\\") + name + ".dll"}) {
                const auto bytes = ReadBytes(At(release, relative));
                if (bytes && IdentityOf(*bytes).builtAs == std::string(name) + ".dll" &&
                    hash(relative)) {
                    input.releaseLoaders.push_back({name, relative});
                    break;
                }
            }
        }
        hash(kPluginPath);
        hash(kSettingsPath);
    }

    // Writes bytes to path under a temporary name, then renames it into place (never over a file).
    bool WriteInPlace(const fs::path& path, const std::string& bytes, std::string& error)
    {
        error = system_.WriteNewFile(path, bytes);
        return error.empty();
    }

    std::optional<RegistryData> ReadValueAt(const std::string& keyPath, const std::string& name)
    {
        return system_.ReadValue(keyPath, name);
    }

    // Sets a value to `data`, or deletes it when there is none (a value or key already absent is
    // no failure). Empty, or the error.
    std::string WriteValueAt(const std::string& keyPath, const std::string& name,
                             const std::optional<RegistryData>& data)
    {
        return system_.WriteValue(keyPath, name, data);
    }

    // What the store of shared overrides holds for the executable, per loader name.
    std::map<std::string, SharedOverride> ReadOverrideStore(const std::string& exeName)
    {
        std::map<std::string, SharedOverride> store;
        const std::string key = OverrideStoreKey(exeName);
        for (const char* loader : aa::loader::kLoaderNames) {
            const std::optional<RegistryData> folders = ReadValueAt(key, loader);
            const std::optional<RegistryData> before = ReadValueAt(key, BeforeValueName(loader));
            if (folders && folders->type == kRegMultiSz) {
                store[loader].folders = MultiStrings(folders->bytes);
            }
            if (before && before->type == kRegSz) {
                std::vector<std::string> text = MultiStrings(before->bytes);
                store[loader].before = text.empty() ? "" : text.front();
            }
        }
        return store;
    }

    // Each key of `parts` (each below the one before) that is missing: recorded, then created.
    bool CreateKeys(const std::vector<std::string>& parts, ManifestWriter& manifest,
                    std::string& error)
    {
        for (const std::string& part : parts) {
            if (system_.KeyExists(part)) {
                continue;
            }
            if (!manifest.Add({ManifestKind::Key, part, "", "", std::nullopt}, error)) {
                return false;
            }
            const std::string failure = system_.CreateKey(part);
            if (!failure.empty()) {
                error = "cannot create the registry key HKCU\\" + part + ": " + failure;
                return false;
            }
        }
        return true;
    }

    // Deletes each of the keys (each below the one before) from the last, while it is empty.
    void RemoveEmptyKeys(const std::vector<std::string>& keys)
    {
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            if (!system_.KeyExists(*it)) {
                continue;
            }
            if (!system_.RemoveKeyIfEmpty(*it)) {
                return;
            }
        }
    }

    // One registry value: its old content recorded first, then `data` written (none: deleted).
    bool RecordAndWrite(const std::string& keyPath, const std::string& name,
                        const std::optional<RegistryData>& data, ManifestWriter& manifest,
                        std::string& error)
    {
        const ManifestEntry entry{ManifestKind::Value, keyPath, name, "",
                                  ReadValueAt(keyPath, name)};
        if (!manifest.Add(entry, error)) {
            return false;
        }
        const std::string status = WriteValueAt(keyPath, name, data);
        if (!status.empty()) {
            error = "cannot set the registry value HKCU\\" + keyPath + " " + name + ": " + status;
            return false;
        }
        return true;
    }

    // The Wine override of every game of this executable's name in the prefix, owned jointly
    // through the store of shared overrides: this folder joins the store's list (the first one
    // keeps what was there before), then the value is set. Each key and value is recorded first.
    // `others`: the other folders that rely on the value.
    bool SetOverride(const std::string& exeName, const std::string& name, const std::string& folder,
                     ManifestWriter& manifest, std::string& error, std::vector<std::string>& others)
    {
        const std::string appKey = AppOverrideKey(exeName);
        const std::string storeKey = OverrideStoreKey(exeName);
        if (!CreateKeys(
                {"Software\\Wine\\AppDefaults", "Software\\Wine\\AppDefaults\\" + exeName, appKey},
                manifest, error) ||
            !CreateKeys({"Software\\AnyAspect", "Software\\AnyAspect\\Overrides", storeKey},
                        manifest, error)) {
            return false;
        }
        const std::optional<RegistryData> current = ReadValueAt(appKey, name);
        if (current && current->type != kRegSz) {
            // Not a value an install writes or could put back as it was: left to the player.
            error = "the value HKCU\\" + appKey + " " + name + " is of registry type " +
                    std::to_string(current->type) +
                    ", not a string: it is left as it is; set it to " + kWineOverride +
                    " yourself, or delete it and install again";
            return false;
        }
        const StoreChange change =
            AddFolder(ReadOverrideStore(exeName)[AsciiLowered(name)], folder, StringOf(current));
        others = change.others;
        return (!change.writeBefore ||
                RecordAndWrite(storeKey, BeforeValueName(name), StringData(change.store.before),
                               manifest, error)) &&
               RecordAndWrite(storeKey, name, MultiStringData(change.store.folders), manifest,
                              error) &&
               RecordAndWrite(appKey, name, StringData(std::string(kWineOverride)), manifest,
                              error);
    }

    // Puts a value back to what the record says it was.
    void RestoreValue(const ManifestEntry& e, UndoResult& result)
    {
        if (!system_.KeyExists(e.path)) {
            return;  // its key is gone: nothing to put back into
        }
        const std::string status = WriteValueAt(e.path, e.target, e.previous);
        if (status.empty()) {
            result.done.push_back("restored  HKCU\\" + e.path + " " + e.target +
                                  (e.previous ? " (its earlier content)" : " (removed)"));
        } else {
            result.failed.push_back("HKCU\\" + e.path + " " + e.target + ": " + status);
        }
    }

    std::string SharedText(const std::string& exe, const std::string& name,
                           const std::vector<std::string>& others)
    {
        return "HKCU\\" + AppOverrideKey(exe) + " " + name + ": every " + exe +
               " in this prefix shares it, and AnyAspect's installs for " + ListText(others, "") +
               " still rely on it";
    }

    // The override value line of a record written before the store (its lines of one name, none
    // of them the store's): the value that its install found; null for another record.
    const ManifestEntry* LegacyOverrideEntry(const std::vector<const ManifestEntry*>& recorded,
                                             const std::string& exe)
    {
        const ManifestEntry* found = nullptr;
        for (const ManifestEntry* e : recorded) {
            if (AsciiLowered(e->path) != AsciiLowered(AppOverrideKey(exe))) {
                return nullptr;
            }
            found = e;
        }
        return found;
    }

    // This folder's part of the shared override `name` taken out through the store of shared
    // overrides: while other folders rely on the value it stays; the last one puts back what was
    // there before and deletes the store's values. A store that does not list this folder (the
    // install stopped before it was listed, or a record of an install before the store) changes
    // nothing when it lists others; else `recorded` (the record's lines of that name, last first)
    // are put back as recorded.
    void UndoSharedOverride(const GameName& game, const std::string& name,
                            const std::vector<const ManifestEntry*>& recorded, UndoResult& result)
    {
        const SharedOverride stored = ReadOverrideStore(game.exe)[AsciiLowered(name)];
        const StoreChange change = RemoveFolder(stored, game.folder);
        if (!change.others.empty()) {
            if (Names(stored, game.folder)) {
                const std::string status = WriteValueAt(OverrideStoreKey(game.exe), name,
                                                        MultiStringData(change.store.folders));
                if (!status.empty()) {
                    result.failed.push_back("HKCU\\" + OverrideStoreKey(game.exe) + " " + name +
                                            ": " + status);
                    return;
                }
                result.done.push_back("removed   this folder from HKCU\\" +
                                      OverrideStoreKey(game.exe) + " " + name);
            }
            // A record from before the store, whose install came first, hands over what it found.
            const ManifestEntry* legacy = LegacyOverrideEntry(recorded, game.exe);
            const StoreChange handOver =
                legacy != nullptr && !Names(stored, game.folder)
                    ? RemoveUnlistedFolder(stored, game.folder, StringOf(legacy->previous))
                    : StoreChange{};
            if (handOver.writeBefore) {
                const std::string status =
                    WriteValueAt(OverrideStoreKey(game.exe), BeforeValueName(name),
                                 StringData(handOver.store.before));
                if (!status.empty()) {
                    result.failed.push_back("HKCU\\" + OverrideStoreKey(game.exe) + " " +
                                            BeforeValueName(name) + ": " + status);
                    return;
                }
                result.done.push_back(
                    "recorded  in HKCU\\" + OverrideStoreKey(game.exe) + " " +
                    BeforeValueName(name) +
                    " the value found before this install, for the last uninstall");
            }
            result.shared.push_back(SharedText(game.exe, name, change.others));
            return;
        }
        if (!change.restoreOverride) {
            for (const ManifestEntry* e : recorded) {
                RestoreValue(*e, result);
            }
            return;
        }
        const std::pair<std::string, std::optional<RegistryData>> writes[] = {
            {AppOverrideKey(game.exe) + "\t" + name, StringData(change.restored)},
            {OverrideStoreKey(game.exe) + "\t" + name, std::nullopt},
            {OverrideStoreKey(game.exe) + "\t" + BeforeValueName(name), std::nullopt},
        };
        for (const auto& [where, data] : writes) {
            const std::string key = where.substr(0, where.find('\t'));
            const std::string value = where.substr(where.find('\t') + 1);
            const std::string status = WriteValueAt(key, value, data);
            if (!status.empty()) {
                result.failed.push_back("HKCU\\" + key + " " + value + ": " + status);
                return;
            }
        }
        result.done.push_back("restored  HKCU\\" + AppOverrideKey(game.exe) + " " + name +
                              (change.restored ? " (its value before AnyAspect)" : " (removed)"));
        // The keys of the store, and Wine's keys of this executable, that hold nothing now.
        RemoveEmptyKeys(
            {"Software\\AnyAspect", "Software\\AnyAspect\\Overrides", OverrideStoreKey(game.exe)});
        RemoveEmptyKeys({"Software\\Wine\\AppDefaults\\" + game.exe, AppOverrideKey(game.exe)});
    }

    // The loader name whose shared override a record's value line belongs to: the override value
    // itself or one of the store's two values; empty for another line.
    std::string SharedOverrideName(const ManifestEntry& e, const std::string& exe)
    {
        if (e.kind != ManifestKind::Value) {
            return "";
        }
        const std::string key = AsciiLowered(e.path);
        if (key == AsciiLowered(AppOverrideKey(exe))) {
            return AsciiLowered(e.target);
        }
        if (key == AsciiLowered(OverrideStoreKey(exe))) {
            const std::string value = AsciiLowered(e.target);
            const std::string suffix = BeforeValueName("");
            return value.ends_with(suffix) ? value.substr(0, value.size() - suffix.size()) : value;
        }
        return "";
    }

    // Undoes entries, last first; each step is skipped when it is already undone, so a second run
    // after one that stopped finishes the work.
    UndoResult Undo(const fs::path& folder, const GameName& game,
                    const std::vector<ManifestEntry>& entries, const fs::path& manifestPath)
    {
        UndoResult result;
        std::vector<fs::path> folders;
        std::vector<std::string> sharedDone;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const ManifestEntry& e = *it;
            const fs::path path = At(folder, e.path);
            if (const std::string name = SharedOverrideName(e, game.exe); !name.empty()) {
                if (std::find(sharedDone.begin(), sharedDone.end(), name) == sharedDone.end()) {
                    sharedDone.push_back(name);
                    std::vector<const ManifestEntry*> recorded;
                    for (auto other = it; other != entries.rend(); ++other) {
                        if (SharedOverrideName(*other, game.exe) == name) {
                            recorded.push_back(&*other);
                        }
                    }
                    UndoSharedOverride(game, name, recorded, result);
                }
                continue;
            }
            switch (e.kind) {
                case ManifestKind::Folder:
                    folders.push_back(path);
                    break;
                case ManifestKind::Created: {
                    system_.Delete(fs::path(path) += kTemporarySuffix);
                    if (!Exists(path)) {
                        break;
                    }
                    const auto bytes = ReadBytes(path);
                    std::string failure;
                    if (!bytes || ContentHash(*bytes) != e.hash) {
                        result.kept.push_back(e.path);
                    } else if (failure = system_.Delete(path); failure.empty()) {
                        result.done.push_back("deleted   " + e.path);
                    } else {
                        result.failed.push_back(e.path + ": cannot be deleted: " + failure);
                    }
                    break;
                }
                case ManifestKind::Renamed: {
                    const fs::path to = At(folder, e.target);
                    if (!Exists(to) || Exists(path)) {
                        break;
                    }
                    if (const std::string failure = system_.Rename(to, path); failure.empty()) {
                        result.done.push_back("renamed   " + e.target + " -> " + e.path);
                    } else {
                        result.failed.push_back(e.target + ": cannot be renamed back to " + e.path +
                                                ": " + failure);
                    }
                    break;
                }
                case ManifestKind::Key:
                    if (system_.KeyExists(e.path) && system_.RemoveKeyIfEmpty(e.path)) {
                        result.done.push_back("removed   the registry key HKCU\\" + e.path);
                    }
                    break;
                case ManifestKind::Value:
                    RestoreValue(e, result);
                    break;
            }
        }
        result.ok = result.failed.empty();
        if (result.ok) {
            system_.Delete(manifestPath);
            for (const fs::path& f : folders) {
                system_.RemoveEmptyFolder(f);
            }
        }
        return result;
    }

    // The file names of the executables in folder.
    std::vector<std::string> ExecutablesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const FolderEntry& entry : system_.List(folder)) {
            if (AsciiLowered(entry.name).ends_with(".exe")) {
                names.push_back(entry.name);
            }
        }
        return names;
    }

    // The records in the folder of the game's executable: the one beside it, then the one 1.0.0
    // wrote in scripts\. A record that holds no complete entry (an install cut off before its
    // first step) recorded nothing: it is deleted on the way, as is a record's temporary file.
    std::vector<EarlierRecord> FindRecords(const fs::path& folder, const std::string& exeName)
    {
        std::vector<EarlierRecord> records;
        const std::pair<std::string, RecordPlace> places[] = {
            {RecordFileName(exeName), RecordPlace::BesideExecutable},
            {kLegacyRecordPath, RecordPlace::Legacy}};
        for (const auto& [name, place] : places) {
            EarlierRecord record{At(folder, name), name, {}, {}, {}};
            system_.Delete(fs::path(record.path) += kTemporarySuffix);
            if (!Exists(record.path)) {
                continue;
            }
            const auto bytes = ReadBytes(record.path);
            std::string error;
            const auto manifest = bytes ? ParseManifest(*bytes, &error) : std::nullopt;
            if (!manifest) {
                record.error = bytes ? error : "it cannot be read";
            } else if (manifest->entries.empty()) {
                system_.Delete(record.path);
                continue;
            } else {
                record.entries = manifest->entries;
                record.otherGame =
                    OtherGamesRecord(*manifest, place, exeName, ExecutablesIn(folder));
                if (record.otherGame.empty()) {
                    record.error = RecordRefusal(*manifest, exeName);
                }
            }
            records.push_back(record);
        }
        return records;
    }

    std::string OtherGameText(const EarlierRecord& record)
    {
        return "  kept      " + record.name + ": " + record.otherGame +
               "; it is never undone here\n";
    }

    std::string UndoText(const UndoResult& undo)
    {
        std::string text;
        for (const std::string& line : undo.done) {
            text += "  " + line + "\n";
        }
        for (const std::string& path : undo.kept) {
            text += "  kept      " + path + " (changed since it was installed)\n";
        }
        for (const std::string& line : undo.shared) {
            text += "  kept      " + line + "\n";
        }
        for (const std::string& line : undo.failed) {
            text += "  not undone: " + line + "\n";
        }
        return text;
    }

    std::string StepText(const InstallStep& step, const std::string& exeName)
    {
        switch (step.kind) {
            case StepKind::CreateFolder:
                return "created   " + step.path + "\\";
            case StepKind::Rename:
                return "renamed   " + step.path + " -> " + step.to;
            case StepKind::Copy:
                return "created   " + step.path;
            case StepKind::SetOverride:
                return "Wine: set HKCU\\Software\\Wine\\AppDefaults\\" + exeName +
                       "\\DllOverrides " + step.to + " = " + kWineOverride;
        }
        return "";
    }

    // Why Wine loads `name` from the game's folder with no registry override: the game's own
    // WINEDLLOVERRIDES (its launch options under Proton, else as the game gets it) when that
    // alone makes it native first, else Proton's DXVK entry.
    static std::string LoadedWithoutOverrideText(const WineSetting& wine, const std::string& name)
    {
        WineSetting own;
        own.underWine = true;
        own.exeName = wine.exeName;
        own.variable = wine.launch ? wine.launch->variable : wine.variable;
        if (own.variable && LoadsNativeFirst(JudgeWineLoad(own, name + ".dll").order)) {
            return std::string(wine.launch ? "The game's launch options" : "WINEDLLOVERRIDES") +
                   " already make Wine load " + name +
                   ".dll from the game's folder; the override keeps the loader loaded should " +
                   (wine.launch ? "they" : "it") + " change.\n";
        }
        return "While DXVK is on, Wine loads " + name +
               ".dll from the game's folder with no override; the override keeps the loader "
               "loaded when DXVK is off.\n";
    }

    // The command line that runs the checker with `option` on the game.
    std::string CommandLine(const std::string& option, const fs::path& executable)
    {
        return system_.CheckerCommand() + " " + option + " \"" + PathText(executable) + "\"";
    }

    // The executable's imports; none when it cannot be read.
    std::vector<std::string> ImportsOf(const fs::path& executable)
    {
        const auto bytes = ReadBytes(executable);
        if (!bytes) {
            return {};
        }
        const MapResult mapped = MapPeFile(std::vector<uint8_t>(bytes->begin(), bytes->end()));
        return mapped.ok ? ImportedDllNames(mapped.image) : std::vector<std::string>{};
    }

    // What of AnyAspect is still in the folder after an uninstall (a copy from before the install:
    // put back in place by an upgrade's uninstall, or kept by a repair of a copy installed by
    // hand), and whether it acts, as the answer judges it. Empty when nothing of it is left.
    std::string RemainingText(const fs::path& executable, const WineSetting& wine)
    {
        const InstallReport report = DiagnoseInstallation(executable, ImportsOf(executable), wine);
        std::vector<std::string> files;
        for (const LoaderFile& loader : report.loaders) {
            if (loader.ownLoader) {
                files.push_back(loader.name);
            }
        }
        for (const std::string& copy : report.pluginCopies) {
            files.push_back(copy);
        }
        if (report.pluginCopies.empty()) {
            return "";
        }
        if (report.notLoaded.empty()) {
            return "AnyAspect from before this install is back in place and active: to remove it "
                   "too, delete " +
                   ListText(files, "") + "\n";
        }
        return "AnyAspect's files from before this install are still there, not active now (" +
               report.notLoaded + "): to remove them too, delete " + ListText(files, "") + "\n";
    }

    // The last line of an uninstall, which never contradicts a line above it.
    // `othersKept`: another game's record was kept (listed above).
    std::string UninstallEnd(const UndoResult& undo, bool remains, bool othersKept,
                             const fs::path& executable)
    {
        if (!undo.ok) {
            return "uninstall stopped: run " + CommandLine("--uninstall", executable) +
                   " again once nothing holds these files (close the game); the install record is "
                   "kept for that.\n";
        }
        if (remains) {
            return "uninstalled what this install added; AnyAspect from before it is still there "
                   "(above).\n";
        }
        if (!undo.kept.empty() || !undo.shared.empty() || othersKept) {
            return "uninstalled, except what is marked kept above.\n";
        }
        return "uninstalled: the folder and the registry are as they were before the install.\n";
    }

    // An uninstall without an install record (deleted, or never written: a copy installed by
    // hand): only what is certainly AnyAspect's. The files its version resource names as the
    // loader or the plug-in go; a <name>.next.dll comes back to <name>.dll only where the loader
    // stood under that name; the Wine override goes through the store of shared overrides, and a
    // value the store does not give to this folder is named and left, with the line that removes it.
    InstallResult UninstallWithoutRecord(const fs::path& executable, const std::string& others)
    {
        InstallResult result;
        const fs::path folder = executable.parent_path();
        const std::string exeName = PathText(executable.filename());
        const std::string folderText = PathText(folder);
        const std::string storeName = system_.StoreFolderName(folder);
        UndoResult undo;
        std::vector<std::string> names;  // loader names to take the override of
        std::vector<FoundFile> files = LookAround(folder);
        for (const FoundFile& file : files) {
            if (!file.ownLoader && !file.pluginCopy) {
                continue;
            }
            const std::string failure = system_.Delete(At(folder, file.path));
            if (failure.empty()) {
                undo.done.push_back("deleted   " + file.path + " (AnyAspect's " +
                                    (file.ownLoader ? "loader" : "plug-in") +
                                    ", by its version resource)");
                if (file.ownLoader && IsLoaderName(file.path)) {
                    names.push_back(AsciiLowered(file.path.substr(0, file.path.size() - 4)));
                }
            } else {
                undo.failed.push_back(file.path + ": cannot be deleted: " + failure);
            }
        }
        for (const std::string& name : names) {
            const fs::path next = At(folder, name + ".next.dll");
            const fs::path dll = At(folder, name + ".dll");
            if (!Exists(next) || Exists(dll)) {
                continue;
            }
            const std::string failure = system_.Rename(next, dll);
            if (failure.empty()) {
                undo.done.push_back(
                    "renamed   " + name + ".next.dll -> " + name +
                    ".dll (the other mod's DLL that the loader passed calls on to)");
            } else {
                undo.failed.push_back(name + ".next.dll: cannot be renamed back to " + name +
                                      ".dll: " + failure);
            }
        }
        // The names whose override is this folder's by the store, or holds the value an install
        // writes.
        const std::map<std::string, SharedOverride> store = ReadOverrideStore(exeName);
        for (const char* loader : aa::loader::kLoaderNames) {
            const std::string name = loader;
            const auto stored = store.find(name);
            const bool listed = stored != store.end() && Names(stored->second, storeName);
            const bool ours =
                StringOf(ReadValueAt(AppOverrideKey(exeName), name)) == std::string(kWineOverride);
            if ((listed || ours) && std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
        for (const std::string& name : names) {
            const std::optional<RegistryData> value = ReadValueAt(AppOverrideKey(exeName), name);
            const SharedOverride stored = ReadOverrideStore(exeName)[name];
            if (Names(stored, storeName)) {
                UndoSharedOverride({exeName, storeName}, name, {}, undo);
            } else if (value) {
                const auto text = StringOf(value);
                undo.shared.push_back("HKCU\\" + AppOverrideKey(exeName) + " " + name +
                                      (text ? " = \"" + *text + "\"" : std::string()) +
                                      ": no record says that an install for this folder set it" +
                                      (stored.folders.empty()
                                           ? std::string()
                                           : "; AnyAspect's installs for " +
                                                 ListText(stored.folders, "") + " rely on it") +
                                      ". To remove it all the same:\n    wine reg delete 'HKCU\\" +
                                      AppOverrideKey(exeName) + "' /v " + name + " /f");
            }
        }
        undo.ok = undo.failed.empty();
        if (undo.done.empty() && undo.failed.empty()) {
            result.text = others + UndoText(undo) +
                          "nothing to uninstall: there is no install record of " + exeName + " (" +
                          RecordFileName(exeName) + ") and no file of AnyAspect in " + folderText +
                          " (" + CommandLine("--install", executable) + " installs it)\n";
            return result;
        }
        result.ok = undo.ok;
        result.text = "uninstalling AnyAspect from " + folderText + "\n" + others +
                      "There is no install record of " + exeName + " (" + RecordFileName(exeName) +
                      "): only what is certainly AnyAspect's is taken out.\n" + UndoText(undo);
        result.text +=
            "Without the record, what the install renamed or replaced cannot be put back, and "
            "nothing else is known to be AnyAspect's: the settings file (scripts\\anyaspect.ini) "
            "and "
            "every file that is not AnyAspect's by its version resource stay as they are.\n";
        result.text += undo.ok && undo.shared.empty() && others.empty()
                           ? "uninstalled: what was certainly AnyAspect's is taken out.\n"
                           : UninstallEnd(undo, false, !others.empty(), executable);
        return result;
    }

    // A repair: the installs that this game's records hold are undone first, keeping what the
    // player changed (another game's record is kept and named); what was done goes to `text`.
    // Empty, or why nothing is installed.
    std::string UndoEarlierInstalls(const fs::path& folder, const std::string& exeName,
                                    std::string& text)
    {
        for (const EarlierRecord& record : FindRecords(folder, exeName)) {
            if (!record.otherGame.empty()) {
                text += OtherGameText(record);
                continue;
            }
            if (!record.error.empty()) {
                return "not installed, nothing was written: " + record.name +
                       " is not a record that an install of " + exeName + " wrote (" +
                       record.error + "); move it away and install again";
            }
            // A repair: the earlier install is undone first, keeping what the player changed.
            text += "an earlier install is there: undoing it first, then installing again\n";
            const UndoResult undo = Undo(folder, {exeName, system_.StoreFolderName(folder)},
                                         record.entries, record.path);
            text += UndoText(undo);
            if (!undo.ok) {
                return "not installed: the earlier install cannot be undone now (close the game "
                       "and "
                       "try again)";
            }
        }
        return "";
    }

    // Takes one step of the plan, its record entry written first (the record lies beside the
    // executable: a new folder is recorded before it exists). False with why in `error`.
    bool TakeStep(const InstallStep& step, const InstallPlace& place, ManifestWriter& manifest,
                  std::string& error, std::vector<std::string>& sharedWith)
    {
        const auto open = [&]() {
            return manifest.IsOpen() || manifest.Open(place.recordPath, place.exeName, error);
        };
        const fs::path path = At(place.folder, step.path);
        switch (step.kind) {
            case StepKind::CreateFolder:
                if (!open() ||
                    !manifest.Add({ManifestKind::Folder, step.path, "", "", {}}, error)) {
                    return false;
                }
                error = system_.CreateFolder(path);
                return error.empty();
            case StepKind::Rename:
                if (!open() ||
                    !manifest.Add({ManifestKind::Renamed, step.path, step.to, "", {}}, error)) {
                    return false;
                }
                error = system_.Rename(path, At(place.folder, step.to));
                return error.empty();
            case StepKind::Copy: {
                const auto bytes = ReadBytes(At(place.release, step.source));
                if (!bytes) {
                    error = "the release's " + step.source + " cannot be read";
                    return false;
                }
                return open() &&
                       manifest.Add({ManifestKind::Created, step.path, "", ContentHash(*bytes), {}},
                                    error) &&
                       WriteInPlace(path, *bytes, error);
            }
            case StepKind::SetOverride:
                return open() && SetOverride(place.exeName, step.to, place.storeName, manifest,
                                             error, sharedWith);
        }
        return true;
    }

    // The closing lines of a completed install: what was kept, the displaced DLL, the Wine
    // override and who shares it, the Steam launch option, and what --uninstall undoes.
    std::string InstalledText(const InstallPlan& plan, const WineSetting& wine,
                              const fs::path& executable,
                              const std::vector<std::string>& sharedWith,
                              const InstallContext& context)
    {
        const std::string exeName = PathText(executable.filename());
        std::string text;
        for (const std::string& kept : plan.kept) {
            text += "  kept      " + kept + "\n";
        }
        const std::string& name = plan.loader.name;
        if (plan.loader.displace) {
            text += "The other mod's " + name + ".dll is now " + name +
                    ".next.dll: the loader passes its calls on to it, so both work.\n";
        }
        if (!plan.kept.empty()) {
            text +=
                "The files marked kept were there before this install: an uninstall leaves "
                "them in place.\n";
        }
        if (system_.WritesWineRegistry(wine)) {
            text += "The override was written to " + system_.RegistryPlaceText(wine) + ".\n";
            if (!sharedWith.empty()) {
                text += "Every " + exeName +
                        " in this prefix shares it with the AnyAspect installs for " +
                        ListText(sharedWith, "") +
                        ": it stays until the last of them is uninstalled.\n";
            }
        }
        if (std::find(context.loadedWithoutOverride.begin(), context.loadedWithoutOverride.end(),
                      name) != context.loadedWithoutOverride.end()) {
            text += LoadedWithoutOverrideText(wine, name);
        }
        if (!context.ownPrefix) {
            text +=
                "Under Wine or Proton, a game started by Steam may run in a prefix of its own: set "
                "its launch options to\n    " +
                SteamOverrideLine(name, wine) + "\n";
        }
        text += "installed: the loader as " + name + ".dll, the plug-in in scripts\\. " +
                CommandLine("--uninstall", executable) + " takes it out again (" +
                RecordFileName(exeName) + " lists what it will undo).\n";
        return text;
    }

    // The paths an install or uninstall may touch whose names could match two entries of a folder
    // ignoring case: each loader name, the plug-in and its settings, the records, and every file
    // of the folders looked at that the plan reads.
    std::string CaseClashRefusal(const fs::path& folder, const std::string& exeName,
                                 const std::vector<FoundFile>& files)
    {
        std::vector<std::string> paths = {"scripts", kPluginPath, kSettingsPath,
                                          RecordFileName(exeName), kLegacyRecordPath};
        for (const char* name : aa::loader::kLoaderNames) {
            paths.push_back(std::string(name) + ".dll");
            paths.push_back(std::string(name) + ".next.dll");
        }
        for (const FoundFile& file : files) {
            if (!file.hash.empty()) {
                paths.push_back(file.path);
            }
        }
        for (const std::string& path : paths) {
            if (const std::string clash = system_.CaseClash(folder, path); !clash.empty()) {
                return "the game's folder holds " + clash +
                       ", names that differ only in case, which Wine takes for one file: keep one "
                       "of "
                       "them, move the other away, and run this again";
            }
        }
        return "";
    }

    // The overrides the game gets, as the caller found them or as this process sees them.
    WineSetting WineOf(const InstallContext& context, const std::string& exeName)
    {
        return context.wine ? *context.wine : QueryWineSetting(exeName);
    }

    bool ReleaseBeside()
    {
        InstallInput input;
        LookAtRelease(system_.CheckerFolder(), input);
        for (const auto& [path, hash] : input.releaseHashes) {
            if (path == kPluginPath) {
                return !input.releaseLoaders.empty();
            }
        }
        return false;
    }

    InstallResult Uninstall(const fs::path& executable, const InstallContext& context)
    {
        InstallResult result;
        const fs::path folder = executable.parent_path();
        const std::string exeName = PathText(executable.filename());
        if (const std::string refusal = CaseClashRefusal(folder, exeName, LookAround(folder));
            !refusal.empty()) {
            result.text = "cannot uninstall: " + refusal + ". Nothing was changed.\n";
            return result;
        }
        system_.DeleteRegistryLeftovers();
        std::string others;
        std::vector<EarlierRecord> ours;
        for (const EarlierRecord& record : FindRecords(folder, exeName)) {
            if (!record.otherGame.empty()) {
                others += OtherGameText(record);
            } else {
                ours.push_back(record);
            }
        }
        if (ours.empty()) {
            return UninstallWithoutRecord(executable, others);
        }
        for (const EarlierRecord& record : ours) {
            if (!record.error.empty()) {
                result.text = others + "cannot uninstall: " + record.name +
                              " is not a record that " + "an install of " + exeName +
                              " wrote: " + record.error + ". Nothing was changed.\n" +
                              RemoveByHandText(exeName);
                return result;
            }
        }
        result.text = "uninstalling AnyAspect from " + PathText(folder) + "\n" + others;
        UndoResult undo;
        for (const EarlierRecord& record : ours) {
            undo.Add(Undo(folder, {exeName, system_.StoreFolderName(folder)}, record.entries,
                          record.path));
        }
        result.ok = undo.ok;
        result.text += UndoText(undo);
        if (!undo.kept.empty()) {
            result.text +=
                "The files marked kept were changed after the install (your settings, "
                "say) and are left in place; delete them yourself if you do not need them.\n";
        }
        const std::string remaining =
            undo.ok ? RemainingText(executable, WineOf(context, exeName)) : "";
        result.text +=
            remaining + UninstallEnd(undo, !remaining.empty(), !others.empty(), executable);
        return result;
    }

    InstallResult Install(const fs::path& executable, const std::vector<std::string>& imports,
                          const InstallContext& context)
    {
        InstallResult result;
        const fs::path folder = executable.parent_path();
        const std::string exeName = PathText(executable.filename());
        if (const std::string refusal = system_.PlaceRefusal(); !refusal.empty()) {
            result.text = "not installed, nothing was written: " + refusal + "\n";
            return result;
        }
        if (const std::string refusal = CaseClashRefusal(folder, exeName, LookAround(folder));
            !refusal.empty()) {
            result.text = "not installed, nothing was written: " + refusal + "\n";
            return result;
        }
        if (const std::string refusal = system_.WriteRefusal(folder); !refusal.empty()) {
            result.text = "not installed: " + refusal + "\n";
            return result;
        }
        const fs::path manifestPath = At(folder, RecordFileName(exeName));
        std::string text =
            "installing AnyAspect " ANYASPECT_VERSION " into " + PathText(folder) + "\n";
        system_.DeleteRegistryLeftovers();
        if (const std::string refusal = UndoEarlierInstalls(folder, exeName, text);
            !refusal.empty()) {
            result.text = text + refusal + "\n";
            return result;
        }

        InstallInput input;
        input.exeName = exeName;
        input.imports = imports;
        input.files = LookAround(folder);
        input.scriptsFolder = system_.IsFolder(At(folder, "scripts"));
        const WineSetting wine = WineOf(context, exeName);
        input.underWine = system_.WritesWineRegistry(wine);
        input.preferred = context.loadedWithoutOverride;
        const fs::path release =
            context.release.empty() ? system_.CheckerFolder() : context.release;
        LookAtRelease(release, input);
        const InstallPlan plan = PlanInstall(input);
        if (!plan.ok) {
            result.text = text + "not installed, nothing was written: " + plan.refusal + "\n";
            return result;
        }

        ManifestWriter manifest(system_);
        const std::string storeName = system_.StoreFolderName(folder);
        InstallPlace place{folder, release, exeName, manifestPath, storeName};
        std::string error;
        std::vector<std::string> sharedWith;  // other folders that rely on the same override
        std::string done;
        const InstallStep* failedStep = nullptr;
        for (const InstallStep& step : plan.steps) {
            if (!TakeStep(step, place, manifest, error, sharedWith)) {
                failedStep = &step;
                break;
            }
            done += "  " + StepText(step, exeName) + "\n";
        }
        manifest.Close();
        if (failedStep != nullptr) {
            const UndoResult undo =
                Undo(folder, {exeName, storeName}, manifest.Entries(), manifestPath);
            if (manifest.Entries().empty()) {
                system_.Delete(manifestPath);
            }
            text += "install stopped at: " + StepText(*failedStep, exeName) + ": " + error + "\n";
            text += undo.ok ? "everything it had done is undone; the folder is as it was.\n"
                            : "these steps could not be undone yet:\n" + UndoText(undo) + "run " +
                                  CommandLine("--uninstall", executable) +
                                  " once nothing holds these files.\n";
            result.text = text;
            return result;
        }
        result.ok = true;
        result.text = text + done + InstalledText(plan, wine, executable, sharedWith, context);
        return result;
    }

private:
    InstallSystem& system_;
};
}  // namespace

bool ReleaseBesideChecker()
{
    const std::unique_ptr<InstallSystem> system = OpenInstallSystem({});
    return InstallRun(*system).ReleaseBeside();
}

InstallResult UninstallRelease(const fs::path& executable, const InstallContext& context)
{
    const std::unique_ptr<InstallSystem> system = OpenInstallSystem(context);
    return InstallRun(*system).Uninstall(executable, context);
}

InstallResult InstallRelease(const fs::path& executable, const std::vector<std::string>& imports,
                             const InstallContext& context)
{
    const std::unique_ptr<InstallSystem> system = OpenInstallSystem(context);
    return InstallRun(*system).Install(executable, imports, context);
}

}  // namespace aa::check
