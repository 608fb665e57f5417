/*
 * Carries out an install plan on the Windows disk and registry and can take it back.
 * InstallRelease tests that the folder is writable, undoes the game's earlier records, gathers
 * what lies in the folder and the release, asks PlanInstall for the steps and hands them to
 * TakeStep. ManifestWriter flushes an entry before the change it describes, and the rest relies on
 * that order: Undo reads the same entries backwards, whether after a failed step, for a repair or
 * for UninstallRelease. A record is deleted once no step in it failed to be undone, so an
 * interrupted undo can be run again.
 */
#include "tools/check/platform/install_actions_windows.h"

#include <windows.h>

#include <optional>
#include <system_error>

#include "loader/loader_names.h"
#include "text/ascii_case.h"
#include "tools/check/model/dll_identity.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/model/install_manifest.h"
#include "tools/check/model/install_plan.h"
#include "tools/check/model/install_record.h"
#include "tools/check/platform/file_names.h"
#include "tools/check/platform/wine_setting.h"
#include "tools/check/platform/write_points.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/utf_text.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// Added to the final name of a file still being written. WriteInPlace, ManifestWriter::Open, Undo
// and FindRecords all build the name from it; the last two can thus remove what an ended install
// left behind.
constexpr wchar_t kTemporarySuffix[] = L".aa-new";

// The system's text for an error code, without its line end.
std::string ErrorText(DWORD error)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer through this argument, hence the cast of
    // its address, and LocalFree releases it. IGNORE_INSERTS keeps a %1 in a message from reading
    // arguments that are not passed.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = buffer != nullptr ? PathText(fs::path(buffer)) : "";
    LocalFree(buffer);
    // System messages tend to end in a full stop and CR LF, which would break the sentence they
    // are put in: "Access is denied." with its line end becomes "Access is denied (error 5)".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return (text.empty() ? "error" : text) + " (error " + std::to_string(error) + ")";
}

// A file of the game's folder or the release, whole; nothing when it cannot be read or is
// larger than any DLL the checker identifies.
std::optional<std::string> ReadBytes(const fs::path& path)
{
    // The limit bounds what is read into memory. Callers treat a missing result as unknown
    // content: LookAround leaves the hash empty, and Undo keeps the file.
    const FileRead read = ReadWholeFile(path, kMaxIdentifiedFileSize);
    if (read.error != FileReadError::None) {
        return std::nullopt;
    }
    return std::string(read.bytes.begin(), read.bytes.end());
}

// True for folders as well as files. A query that fails for some other reason also counts as
// absent.
bool Exists(const fs::path& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What the file is, by its content, as the answer tells it (dll_identity.h).
FileIdentity IdentityOf(const std::string& bytes)
{
    return IdentifyFileBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

fs::path CheckerFolder()
{
    // Room for the longest path Windows allows, so the name is not cut off; the string is then
    // shortened to the length returned.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    path.resize(length);
    return fs::path(path).parent_path();
}

// The files of the folders the loader loads plug-ins from that a plan looks at, hashed.
std::vector<FoundFile> LookAround(const fs::path& folder)
{
    // The view of the folder that PlanInstall gets. Paths are relative with a backslash, such as
    // scripts\anyaspect.asi. A plug-in folder that does not exist adds nothing: opening it sets ec
    // and the loop does not start.
    std::vector<FoundFile> files;
    for (const char* sub : aa::loader::kPluginFolders) {
        std::error_code ec;
        // An empty name in kPluginFolders stands for the game's folder itself.
        const fs::path dir = *sub != 0 ? folder / sub : folder;
        fs::directory_iterator it(dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // Kept apart from ec, so that one entry whose type cannot be read is passed over
            // instead of ending the walk.
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) {
                continue;
            }
            const std::string name = PathText(it->path().filename());
            const std::string lower = AsciiLowered(name);
            FoundFile file;
            file.path = (*sub != 0 ? std::string(sub) + "\\" : "") + name;
            // Other files, which may be large game data, are still listed by name but neither read
            // nor hashed. The ".asi." test catches names with something after the extension, such
            // as mod.asi.off.
            const bool relevant = lower.ends_with(".dll") || lower.ends_with(".asi") ||
                                  lower.ends_with(".ini") ||
                                  lower.find(".asi.") != std::string::npos;
            if (relevant) {
                if (const auto bytes = ReadBytes(it->path())) {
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
    // Adds the file to releaseHashes and tells whether it could be read. A missing file leaves no
    // entry, which is how ReleaseBesideChecker learns that the plug-in is not there.
    auto hash = [&](const std::string& relative) {
        if (const auto bytes = ReadBytes(release / WideFromUtf8(relative))) {
            input.releaseHashes.push_back({relative, ContentHash(*bytes)});
            return true;
        }
        return false;
    };
    for (const char* name : aa::loader::kLoaderNames) {
        // The release's root is tried before loaders\, and the break stops at the first that fits,
        // so a loader name is listed at most once.
        for (const std::string& relative :
             {std::string(name) + ".dll", std::string("loaders\\") + name + ".dll"}) {
            const auto bytes = ReadBytes(release / WideFromUtf8(relative));
            if (bytes && IdentityOf(*bytes).builtAs == std::string(name) + ".dll" &&
                hash(relative)) {
                input.releaseLoaders.push_back({name, relative});
                break;
            }
        }
    }
    // The results are ignored on purpose: a missing plug-in or settings file is no error here,
    // just an absent hash.
    hash(kPluginPath);
    hash(kSettingsPath);
}

// The manifest being written: each entry appended and flushed before its step.
class ManifestWriter {
public:
    // Closes the record when an early return left it open; INVALID_HANDLE_VALUE marks "no file"
    // here, in Close and in IsOpen.
    ~ManifestWriter()
    {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
        }
    }
    // The header is written under a temporary name and renamed into place, so that a record
    // is never seen half made; entries are then appended.
    bool Open(const fs::path& path, const std::string& executable, std::string& error)
    {
        const fs::path temporary = path.native() + kTemporarySuffix;
        // Called ahead of each change to the disk or the registry in this code, as a point where a
        // test can end the process. A new write needs its own call to be covered.
        BeforeWrite();
        // CREATE_ALWAYS replaces a temporary file left by an ended install.
        file_ = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        bool ok = file_ != INVALID_HANDLE_VALUE && Write(ManifestHeader(executable), error);
        // Saved at once, because closing the handle can change the thread's last error.
        DWORD failure = GetLastError();
        Close();
        BeforeWrite();
        // Without MOVEFILE_REPLACE_EXISTING the move fails when a record of that name exists, so
        // an existing record is not overwritten.
        if (ok && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
            failure = GetLastError();
            ok = false;
        }
        if (ok) {
            // FILE_APPEND_DATA without FILE_WRITE_DATA puts each write at the end, behind the
            // header. Others may read the record meanwhile but not delete it.
            file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            failure = GetLastError();
            ok = file_ != INVALID_HANDLE_VALUE;
        }
        if (!ok) {
            BeforeWrite();
            DeleteFileW(temporary.c_str());
            error =
                "cannot create the install record " + PathText(path) + ": " + ErrorText(failure);
        }
        return ok;
    }
    // The entry joins entries_ once it is on the disk. When this returns false the caller must not
    // take the step, as the record would not name it.
    bool Add(const ManifestEntry& entry, std::string& error)
    {
        if (!Write(FormatManifestEntry(entry), error)) {
            return false;
        }
        entries_.push_back(entry);
        return true;
    }
    void Close()
    {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
            file_ = INVALID_HANDLE_VALUE;
        }
    }
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    const std::vector<ManifestEntry>& Entries() const { return entries_; }

private:
    bool Write(const std::string& text, std::string& error)
    {
        DWORD written = 0;
        BeforeWrite();
        // The flush is part of success: without it an entry could still sit in a cache when its
        // step is already done, and a power cut would leave a change that no record names.
        if (!WriteFile(file_, text.data(), DWORD(text.size()), &written, nullptr) ||
            written != text.size() || !FlushFileBuffers(file_)) {
            error = "cannot write the manifest: " + ErrorText(GetLastError());
            return false;
        }
        return true;
    }
    HANDLE file_ = INVALID_HANDLE_VALUE;
    // What reached the record, in the order of the steps. InstallRelease undoes from this list
    // without reading the file again.
    std::vector<ManifestEntry> entries_;
};

// Writes bytes to path under a temporary name, then renames it into place (never over a file).
bool WriteInPlace(const fs::path& path, const std::string& bytes, std::string& error)
{
    // A file under its final name is therefore complete. Ending before the move leaves the
    // temporary one, which Undo deletes through the Created entry recorded beforehand.
    const fs::path temporary = path.native() + kTemporarySuffix;
    BeforeWrite();
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = ErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    BeforeWrite();
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!ok) {
        error = ErrorText(writeError);
        BeforeWrite();
        DeleteFileW(temporary.c_str());
        return false;
    }
    BeforeWrite();
    // No replace flag: if something took this name since the plan was made, the move fails and
    // that file stays as it is.
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        error = ErrorText(GetLastError());
        BeforeWrite();
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

// Nothing when the value does not exist; the record then says so, and Undo deletes the value.
// Otherwise the type and raw bytes are kept, so that a value of any type can be put back as it
// was.
std::optional<RegistryData> ReadValue(HKEY key, const std::wstring& name)
{
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and returns the type and size; the second fills a buffer of
    // that size and sets size to what it really stored.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RegistryData data{type, std::vector<uint8_t>(size)};
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.bytes.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    data.bytes.resize(size);
    return data;
}

// The Wine override for this game alone, each key created and the value's old content recorded first.
bool SetOverride(const std::string& exeName, const std::string& name, ManifestWriter& manifest,
                 std::string& error)
{
    // Each level is listed because RegCreateKeyExW would create missing parents silently, and a
    // key that no entry names would stay behind after the undo.
    const std::string parts[] = {"Software\\Wine\\AppDefaults",
                                 "Software\\Wine\\AppDefaults\\" + exeName,
                                 "Software\\Wine\\AppDefaults\\" + exeName + "\\DllOverrides"};
    HKEY key = nullptr;
    for (const std::string& part : parts) {
        if (key != nullptr) {
            RegCloseKey(key);
            key = nullptr;
        }
        // A key that is already there gets no entry, so Undo does not consider it for removal.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(part).c_str(), 0, KEY_READ | KEY_WRITE,
                          &key) == ERROR_SUCCESS) {
            continue;
        }
        // If the process ends between this entry and the creation, Undo finds no such key and goes
        // on.
        if (!manifest.Add({ManifestKind::Key, part, "", "", std::nullopt}, error)) {
            return false;
        }
        BeforeWrite();
        const LSTATUS status =
            RegCreateKeyExW(HKEY_CURRENT_USER, WideFromUtf8(part).c_str(), 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) {
            error =
                "cannot create the registry key HKCU\\" + part + ": " + ErrorText(DWORD(status));
            return false;
        }
    }
    const std::wstring valueName = WideFromUtf8(name);
    // After the loop, key is DllOverrides, the last of the parts, so the old content is read from
    // the very key that is written below.
    const ManifestEntry entry{ManifestKind::Value, parts[2], name, "", ReadValue(key, valueName)};
    bool ok = manifest.Add(entry, error);
    if (ok) {
        const std::wstring data = WideFromUtf8(kWineOverride);
        BeforeWrite();
        // The size is in bytes and counts the closing NUL, as REG_SZ asks: a text of 14 characters
        // is stored as 30 bytes.
        const LSTATUS status = RegSetValueExW(key, valueName.c_str(), 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(data.c_str()),
                                              DWORD((data.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) {
            error = "cannot set the registry value: " + ErrorText(DWORD(status));
            ok = false;
        }
    }
    RegCloseKey(key);
    return ok;
}

// Files in kept do not make the undo a failure, since leaving them is the intended result; an
// entry in failed does, and keeps the record for another run.
struct UndoResult {
    bool ok = true;
    std::vector<std::string> done;
    std::vector<std::string> kept;    // changed by the player since: left in place
    std::vector<std::string> failed;  // could not be undone now
};

// Undoes entries, last first; each step is skipped when it is already undone, so a second run
// after one that stopped finishes the work.
UndoResult Undo(const fs::path& folder, const std::vector<ManifestEntry>& entries,
                const fs::path& manifestPath)
{
    UndoResult result;
    std::vector<fs::path> folders;
    // Backwards, so that each step meets the state it left. After "renamed dinput8.dll ->
    // dinput8.next.dll" and "created dinput8.dll", the new DLL is deleted first, which frees the
    // name for the other mod's.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const ManifestEntry& e = *it;
        const fs::path path = folder / WideFromUtf8(e.path);
        switch (e.kind) {
            case ManifestKind::Folder:
                // Put off to the very end, when the files in them and the record are gone.
                folders.push_back(path);
                break;
            case ManifestKind::Created: {
                BeforeWrite();
                // The entry was recorded before the file was written, so the install may have
                // ended with just the temporary file there.
                DeleteFileW((path.native() + kTemporarySuffix).c_str());
                if (!Exists(path)) {
                    break;
                }
                const auto bytes = ReadBytes(path);
                // The recorded hash is that of the installed bytes. Other content, or content that
                // cannot be read, is taken as the player's and stays.
                if (!bytes || ContentHash(*bytes) != e.hash) {
                    result.kept.push_back(e.path);
                } else if (BeforeWrite(), DeleteFileW(path.c_str())) {
                    result.done.push_back("deleted   " + e.path);
                } else {
                    result.failed.push_back(e.path +
                                            ": cannot be deleted: " + ErrorText(GetLastError()));
                }
                break;
            }
            case ManifestKind::Renamed: {
                const fs::path to = folder / WideFromUtf8(e.target);
                // No target means that the rename never happened or is already undone. If the old
                // name is taken, for example by a loader the player changed and Undo kept, both
                // files stay where they are.
                if (!Exists(to) || Exists(path)) {
                    break;
                }
                BeforeWrite();
                if (MoveFileExW(to.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
                    result.done.push_back("renamed   " + e.target + " -> " + e.path);
                } else {
                    result.failed.push_back(e.target + ": cannot be renamed back to " + e.path +
                                            ": " + ErrorText(GetLastError()));
                }
                break;
            }
            case ManifestKind::Key: {
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(e.path).c_str(), 0, KEY_READ,
                                  &key) != ERROR_SUCCESS) {
                    break;
                }
                // The key may have gained values or subkeys since the install; it is then left in
                // place and not reported.
                DWORD subkeys = 0, values = 0;
                const bool empty = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys,
                                                    nullptr, nullptr, &values, nullptr, nullptr,
                                                    nullptr, nullptr) == ERROR_SUCCESS &&
                                   subkeys == 0 && values == 0;
                RegCloseKey(key);
                BeforeWrite();
                if (empty && RegDeleteKeyW(HKEY_CURRENT_USER, WideFromUtf8(e.path).c_str()) ==
                                 ERROR_SUCCESS) {
                    result.done.push_back("removed   the registry key HKCU\\" + e.path);
                }
                break;
            }
            case ManifestKind::Value: {
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(e.path).c_str(), 0,
                                  KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
                    break;
                }
                const std::wstring name = WideFromUtf8(e.target);
                LSTATUS status = ERROR_SUCCESS;
                // No previous content means that the install made the value, so it is deleted. One
                // that is already missing counts as done, which lets a second run pass.
                if (!e.previous) {
                    BeforeWrite();
                    status = RegDeleteValueW(key, name.c_str());
                    if (status == ERROR_FILE_NOT_FOUND) {
                        status = ERROR_SUCCESS;
                    }
                } else {
                    BeforeWrite();
                    // Type and bytes go back exactly as ReadValue took them, so a value that was
                    // not REG_SZ gets its own type again.
                    status =
                        RegSetValueExW(key, name.c_str(), 0, e.previous->type,
                                       e.previous->bytes.data(), DWORD(e.previous->bytes.size()));
                }
                RegCloseKey(key);
                if (status == ERROR_SUCCESS) {
                    result.done.push_back("restored  HKCU\\" + e.path + " " + e.target +
                                          (e.previous ? " (its earlier content)" : " (removed)"));
                } else {
                    result.failed.push_back("HKCU\\" + e.path + " " + e.target + ": " +
                                            ErrorText(DWORD(status)));
                }
                break;
            }
        }
    }
    // Kept files do not count here. After a failure the record stays, and the next run skips the
    // steps already undone.
    result.ok = result.failed.empty();
    if (result.ok) {
        BeforeWrite();
        // The record goes before the folders because it may lie in one of them, as the legacy
        // record does in scripts\, and a folder has to be empty to be removed.
        DeleteFileW(manifestPath.c_str());
        for (const fs::path& f : folders) {
            BeforeWrite();
            RemoveDirectoryW(f.c_str());  // only when empty
        }
    }
    return result;
}

// The record of an earlier install in the game's folder.
struct EarlierRecord {
    fs::path path;
    std::string name;  // relative to the game's folder, for the player
    // Filled when the record could be parsed, even if error or otherGame forbids undoing it;
    // callers look at those two first.
    std::vector<ManifestEntry> entries;
    std::string error;      // why it cannot be read or may not be undone: nothing is undone
    std::string otherGame;  // another game's record: kept as it is, never undone here
};

// The file names of the executables in folder.
std::vector<std::string> ExecutablesIn(const fs::path& folder)
{
    // Needed to judge whose record is found, since the executables of several games can share one
    // folder.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = PathText(it->path().filename());
        if (AsciiLowered(name).ends_with(".exe")) {
            names.push_back(name);
        }
    }
    return names;
}

// The records in the folder of the game's executable: the one beside it, then the one 1.0.0
// wrote in scripts\. A record that holds no complete entry (an install cut off before its
// first step) recorded nothing: it is deleted on the way, as is a record's temporary file.
std::vector<EarlierRecord> FindRecords(const fs::path& folder, const std::string& exeName)
{
    // Returns the records with a verdict and leaves the choice to the callers: one with otherGame
    // is shown and kept, one with error stops the operation, and the rest are undone.
    std::vector<EarlierRecord> records;
    const std::pair<std::string, RecordPlace> places[] = {
        {RecordFileName(exeName), RecordPlace::BesideExecutable},
        {kLegacyRecordPath, RecordPlace::Legacy}};
    for (const auto& [name, place] : places) {
        EarlierRecord record{folder / WideFromUtf8(name), name, {}, {}, {}};
        BeforeWrite();
        // Left when an install ended before the header was renamed into place. No step had been
        // taken then, so nothing is lost with it.
        DeleteFileW((record.path.native() + kTemporarySuffix).c_str());
        if (!Exists(record.path)) {
            continue;
        }
        const auto bytes = ReadBytes(record.path);
        std::string error;
        // Three outcomes follow: an unreadable or malformed record gets an error, one without
        // entries is deleted, and one with entries is judged.
        const auto manifest = bytes ? ParseManifest(*bytes, &error) : std::nullopt;
        if (!manifest) {
            record.error = bytes ? error : "it cannot be read";
        } else if (manifest->entries.empty()) {
            BeforeWrite();
            DeleteFileW(record.path.c_str());
            continue;
        } else {
            record.entries = manifest->entries;
            // Whose record it is comes first. RecordRefusal is asked for this game's own alone, so
            // another game's record does not stop an install or uninstall here.
            record.otherGame = OtherGamesRecord(*manifest, place, exeName, ExecutablesIn(folder));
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
    return "  kept      " + record.name + ": " + record.otherGame + "; it is never undone here\n";
}

// Shared by repair, uninstall and a failed install. The lines are grouped as done, kept and failed
// and so do not follow the order of the steps across groups.
std::string UndoText(const UndoResult& undo)
{
    std::string text;
    for (const std::string& line : undo.done) {
        text += "  " + line + "\n";
    }
    for (const std::string& path : undo.kept) {
        text += "  kept      " + path + " (changed since it was installed)\n";
    }
    for (const std::string& line : undo.failed) {
        text += "  not undone: " + line + "\n";
    }
    return text;
}

// Whether folder is under one of the Program Files folders.
bool UnderProgramFiles(const fs::path& folder)
{
    // Three variables, because ProgramFiles depends on the bitness of the process: in a 32-bit one
    // on 64-bit Windows it names the x86 folder, and ProgramW6432 gives the 64-bit one.
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        wchar_t value[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(variable, value, MAX_PATH);
        // 0 means that the variable is not set. MAX_PATH or more is the size needed by a value
        // that did not fit, and the buffer then holds nothing usable.
        if (length > 0 && length < MAX_PATH &&
            IsInFolder(folder.native(), std::wstring_view(value, length))) {
            return true;
        }
    }
    return false;
}

// Empty when a file can be created in folder; else why not, and what to do.
std::string WriteRefusal(const fs::path& folder)
{
    // Tries a real write instead of reading access rights. CREATE_NEW leaves an existing file of
    // that name alone, and DELETE_ON_CLOSE removes the probe as soon as its handle closes.
    const fs::path probe = folder / L"anyaspect-write-test.tmp";
    BeforeWrite();
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return "";
    }
    const DWORD error = GetLastError();
    std::string why =
        "cannot write in the game's folder " + PathText(folder) + ": " + ErrorText(error);
    // The advice needs both conditions: a full disk under Program Files gets the plain error, as
    // running as administrator would not help there.
    if (error == ERROR_ACCESS_DENIED && UnderProgramFiles(folder)) {
        why +=
            ". The folder lies under Program Files, where only an administrator may write: "
            "run anyaspect-check as administrator (right-click, Run as administrator), or "
            "move the game to a folder of your own, such as C:\\Games";
    }
    return why;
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
            return "Wine: set HKCU\\Software\\Wine\\AppDefaults\\" + exeName + "\\DllOverrides " +
                   step.to + " = " + kWineOverride;
    }
    return "";
}

// A repair: the installs that this game's records hold are undone first, keeping what the
// player changed (another game's record is kept and named); what was done goes to `text`.
// Empty, or why nothing is installed.
std::string UndoEarlierInstalls(const fs::path& folder, const std::string& exeName,
                                std::string& text)
{
    // Both places are covered, so an install recorded in either is undone. With no record at all
    // the result is empty and the install goes on.
    for (const EarlierRecord& record : FindRecords(folder, exeName)) {
        if (!record.otherGame.empty()) {
            text += OtherGameText(record);
            continue;
        }
        if (!record.error.empty()) {
            return record.name + " is not a record that an install of " + exeName + " wrote (" +
                   record.error + "); move it away and install again";
        }
        // A repair: the earlier install is undone first, keeping what the player changed.
        text += "an earlier install is there: undoing it first, then installing again\n";
        const UndoResult undo = Undo(folder, record.entries, record.path);
        text += UndoText(undo);
        // A new install on top of a half-undone one would lose the way back to the first state, so
        // the rest of the undo has to succeed first.
        if (!undo.ok) {
            return "the earlier install cannot be undone now (close the game and try again)";
        }
    }
    return "";
}

// Takes one step of the plan, the manifest entry for it written first (for a new folder right
// after it exists: the manifest lives in it). False with why in `error`.
bool TakeStep(const InstallStep& step, const fs::path& folder, const fs::path& release,
              const std::string& exeName, const fs::path& manifestPath, ManifestWriter& manifest,
              std::string& error)
{
    // Opens the record at the first step that needs it and keeps it open for the rest, so an
    // install that fails before that leaves no record.
    const auto open = [&]() {
        return manifest.IsOpen() || manifest.Open(manifestPath, exeName, error);
    };
    switch (step.kind) {
        case StepKind::CreateFolder:
            // The record lies beside the executable: the folder is recorded before it exists.
            if (!open() || !manifest.Add({ManifestKind::Folder, step.path, "", "", {}}, error)) {
                return false;
            }
            BeforeWrite();
            if (CreateDirectoryW((folder / WideFromUtf8(step.path)).c_str(), nullptr) == 0) {
                error = ErrorText(GetLastError());
                return false;
            }
            return true;
        case StepKind::Rename:
            if (!open() ||
                !manifest.Add({ManifestKind::Renamed, step.path, step.to, "", {}}, error)) {
                return false;
            }
            BeforeWrite();
            // No replace flag, so an existing target makes the step fail instead of being
            // overwritten.
            if (!MoveFileExW((folder / WideFromUtf8(step.path)).c_str(),
                             (folder / WideFromUtf8(step.to)).c_str(), MOVEFILE_WRITE_THROUGH)) {
                error = ErrorText(GetLastError());
                return false;
            }
            return true;
        case StepKind::Copy: {
            // Read once, so that the recorded hash and the written file come from the same bytes;
            // Undo later deletes the file on the strength of that hash.
            const auto bytes = ReadBytes(release / WideFromUtf8(step.source));
            if (!bytes) {
                error = "the release's " + step.source + " cannot be read";
                return false;
            }
            // The && chain keeps the order: record open, entry flushed, file written. If the entry
            // fails, the file is not touched.
            return open() &&
                   manifest.Add({ManifestKind::Created, step.path, "", ContentHash(*bytes), {}},
                                error) &&
                   WriteInPlace(folder / WideFromUtf8(step.path), *bytes, error);
        }
        case StepKind::SetOverride:
            // SetOverride adds its own entries, one for each missing key and one for the value, as
            // this step covers several changes.
            return open() && SetOverride(exeName, step.to, manifest, error);
    }
    return true;
}

// The closing lines of a completed install: what was kept, the displaced DLL, the Wine
// override and the Steam launch option, and what --uninstall undoes.
std::string InstalledText(const InstallPlan& plan, const WineSetting& wine,
                          const std::string& exeName)
{
    std::string text;
    for (const std::string& kept : plan.kept) {
        text += "  kept      " + kept + "\n";
    }
    const std::string& name = plan.loader.name;
    if (plan.loader.displace) {
        text += "The other mod's " + name + ".dll is now " + name +
                ".next.dll: the loader passes its calls on to it, so both work.\n";
    }
    // Outside Wine there is no prefix to name. The launch option below is printed in both cases,
    // since the game may run in another prefix than the checker.
    if (wine.underWine) {
        text +=
            "The override was written to the registry of this Wine prefix: " + wine.prefix + ".\n";
    }
    text +=
        "Under Wine or Proton, a game started by Steam may run in a prefix of its own: set "
        "its launch options to\n    " +
        SteamOverrideLine(name) + "\n";
    text += "installed: the loader as " + name +
            ".dll, the plug-in in scripts\\. "
            "anyaspect-check --uninstall takes it out again (" +
            RecordFileName(exeName) + " lists what it will undo).\n";
    return text;
}

}  // namespace

bool ReleaseBesideChecker()
{
    // Looks at the release just as an install does, so a loader counts when its content fits its
    // name, while the plug-in has to be readable. A missing settings file does not matter.
    InstallInput input;
    LookAtRelease(CheckerFolder(), input);
    for (const auto& [path, hash] : input.releaseHashes) {
        if (path == kPluginPath) {
            return !input.releaseLoaders.empty();
        }
    }
    return false;
}

InstallResult UninstallRelease(const fs::path& executable)
{
    InstallResult result;
    const fs::path folder = executable.parent_path();
    const std::string exeName = PathText(executable.filename());
    std::string others;
    std::vector<EarlierRecord> ours;
    // Other games' records are set aside before the list is tested for being empty, so a folder
    // that holds just those is reported as having nothing to uninstall.
    for (const EarlierRecord& record : FindRecords(folder, exeName)) {
        if (!record.otherGame.empty()) {
            others += OtherGameText(record);
        } else {
            ours.push_back(record);
        }
    }
    if (ours.empty()) {
        result.text = others + "nothing to uninstall: there is no install record of " + exeName +
                      " (" + RecordFileName(exeName) + ") in " + PathText(folder) +
                      " (anyaspect-check --install writes it)\n";
        return result;
    }
    // A pass of its own before the first Undo: with two records, an unusable second one is found
    // before the first has been undone.
    for (const EarlierRecord& record : ours) {
        if (!record.error.empty()) {
            result.text = others + "cannot uninstall: " + record.name + " is not a record that " +
                          "an install of " + exeName + " wrote: " + record.error +
                          ". Nothing was changed.\n" + RemoveByHandText(exeName);
            return result;
        }
    }
    result.text = "uninstalling AnyAspect from " + PathText(folder) + "\n" + others;
    UndoResult undo;
    for (const EarlierRecord& record : ours) {
        // Undo deletes a record on its own result, so one that worked is gone even when the other
        // fails, and the next run meets just the one that remains.
        const UndoResult one = Undo(folder, record.entries, record.path);
        undo.done.insert(undo.done.end(), one.done.begin(), one.done.end());
        undo.kept.insert(undo.kept.end(), one.kept.begin(), one.kept.end());
        undo.failed.insert(undo.failed.end(), one.failed.begin(), one.failed.end());
    }
    undo.ok = undo.failed.empty();
    result.ok = undo.ok;
    result.text += UndoText(undo);
    if (!undo.kept.empty()) {
        result.text +=
            "The files marked kept were changed after the install (your settings, "
            "say) and are left in place; delete them yourself if you do not need them.\n";
    }
    result.text += undo.ok
                       ? "uninstalled: the folder and the registry are as they were before the "
                         "install.\n"
                       : "uninstall stopped: run it again once nothing holds these files (close "
                         "the game); the install record is kept for that.\n";
    return result;
}

InstallResult InstallRelease(const fs::path& executable, const std::vector<std::string>& imports)
{
    InstallResult result;
    const fs::path folder = executable.parent_path();
    const std::string exeName = PathText(executable.filename());
    // Asked before anything is undone or planned, since a repair in a folder that cannot be
    // written could not finish either.
    if (const std::string refusal = WriteRefusal(folder); !refusal.empty()) {
        result.text = "not installed: " + refusal + "\n";
        return result;
    }
    const fs::path manifestPath = folder / WideFromUtf8(RecordFileName(exeName));
    std::string text = "installing AnyAspect " ANYASPECT_VERSION " into " + PathText(folder) + "\n";
    // Has to come before LookAround: the plan must see the folder without the earlier install, or
    // it would be made for files that are about to go.
    if (const std::string refusal = UndoEarlierInstalls(folder, exeName, text); !refusal.empty()) {
        result.text = text + "not installed, nothing was written: " + refusal + "\n";
        return result;
    }

    InstallInput input;
    input.exeName = exeName;
    input.imports = imports;
    input.files = LookAround(folder);
    std::error_code ec;
    input.scriptsFolder = fs::is_directory(folder / L"scripts", ec);
    const WineSetting wine = QueryWineSetting(exeName);
    input.underWine = wine.underWine;
    const fs::path release = CheckerFolder();
    LookAtRelease(release, input);
    const InstallPlan plan = PlanInstall(input);
    if (!plan.ok) {
        result.text = text + "not installed, nothing was written: " + plan.refusal + "\n";
        return result;
    }

    ManifestWriter manifest;
    std::string error;
    std::string done;
    // Points into plan.steps, which lives to the end of this function; null means that no step
    // failed.
    const InstallStep* failedStep = nullptr;
    for (const InstallStep& step : plan.steps) {
        if (!TakeStep(step, folder, release, exeName, manifestPath, manifest, error)) {
            failedStep = &step;
            break;
        }
        done += "  " + StepText(step, exeName) + "\n";
    }
    // Needed before Undo: the writer's handle is shared for reading alone, and while it is open
    // the record cannot be deleted.
    manifest.Close();
    if (failedStep != nullptr) {
        // The entries include that of the failed step if it got that far. Undo passes over what
        // did not happen: after a rename refused because the target exists, the old name is still
        // taken, and nothing is moved.
        const UndoResult undo = Undo(folder, manifest.Entries(), manifestPath);
        if (manifest.Entries().empty()) {
            BeforeWrite();
            DeleteFileW(manifestPath.c_str());
        }
        text += "install stopped at: " + StepText(*failedStep, exeName) + ": " + error + "\n";
        text += undo.ok ? "everything it had done is undone; the folder is as it was.\n"
                        : "these steps could not be undone yet:\n" + UndoText(undo) +
                              "run anyaspect-check --uninstall once nothing holds these files.\n";
        result.text = text;
        return result;
    }
    result.ok = true;
    result.text = text + done + InstalledText(plan, wine, exeName);
    return result;
}

}  // namespace aa::check
