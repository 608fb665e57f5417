/*
 * Carries out the steps of an install with Win32 calls, on the file system and on keys below
 * HKEY_CURRENT_USER. Files are written under a temporary name, flushed and then moved into place
 * without replacing anything, while registry changes go straight to the API and need no temporary
 * file. Methods that change something mostly return a text, empty for success and otherwise the
 * reason, taken from GetLastError or, for registry calls, from their returned status. The record
 * is created, appended to and closed in that order through one shared handle.
 */
#include <windows.h>

#include "tools/check/model/dll_identity.h"
#include "tools/check/model/install_plan.h"
#include "tools/check/platform/file_names.h"
#include "tools/check/platform/install_actions.h"
#include "tools/check/platform/install_system.h"
#include "tools/check/platform/wine_setting.h"
#include "tools/check/platform/write_points.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/utf_text.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// The system's text for an error code, without its line end.
std::string ErrorText(DWORD error)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the cast of &buffer and the LocalFree below. IGNORE_INSERTS is
    // needed because no arguments are supplied for placeholders in a message. On failure `buffer`
    // stays null and the text falls back to "error".
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = buffer != nullptr ? PathText(fs::path(buffer)) : "";
    LocalFree(buffer);
    // System messages end with a full stop and a line break. "Access is denied." plus its line end
    // becomes "Access is denied (error 5)", which fits inside a longer sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return (text.empty() ? "error" : text) + " (error " + std::to_string(error) + ")";
}

// Registry functions return their error code instead of setting the last error, so the status
// itself is translated. Success becomes the empty text that callers expect.
std::string StatusText(LSTATUS status)
{
    return status == ERROR_SUCCESS ? std::string() : ErrorText(DWORD(status));
}

fs::path Temporary(const fs::path& path)
{
    // Appends to the whole name, so the temporary file sits beside its target and the later move
    // stays on one volume.
    return fs::path(path) += kTemporarySuffix;
}

// Whether folder is under one of the Program Files folders.
bool UnderProgramFiles(const fs::path& folder)
{
    // Which folder "ProgramFiles" names depends on whether the process is 32-bit or 64-bit; the
    // other two variables cover the remaining one.
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        wchar_t value[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(variable, value, MAX_PATH);
        // A length of 0 means the variable is unset or empty. When the buffer is too small the
        // call returns the size it needs, which is at least MAX_PATH, so `value` is not used then.
        if (length > 0 && length < MAX_PATH &&
            IsInFolder(folder.native(), std::wstring_view(value, length))) {
            return true;
        }
    }
    return false;
}

// A key of HKEY_CURRENT_USER, opened for its scope.
class OpenKey {
public:
    OpenKey(const std::string& path, REGSAM access)
        : status_(RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(path).c_str(), 0, access, &key_))
    {
    }
    ~OpenKey()
    {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    // A copy would hold the same handle, and both destructors would close it.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    LSTATUS Status() const { return status_; }
    bool Ok() const { return status_ == ERROR_SUCCESS; }
    HKEY Get() const { return key_; }

private:
    // Has to stay declared before status_. Members are initialized in this order, and the
    // initializer of status_ opens the key and stores its handle here; the other way round, the
    // null would overwrite that handle.
    HKEY key_ = nullptr;
    LSTATUS status_;
};

// The file system and the registry of this process.
class WindowsSystem final : public InstallSystem {
public:
    ~WindowsSystem() override { CloseRecord(); }

    std::string PlaceRefusal() const override { return ""; }
    bool WritesWineRegistry(const WineSetting& wine) const override { return wine.underWine; }
    std::string RegistryPlaceText(const WineSetting& wine) const override
    {
        return "the registry of this Wine prefix: " + wine.prefix;
    }
    std::string StoreFolderName(const fs::path& folder) const override { return PathText(folder); }
    std::string CheckerCommand() const override { return "anyaspect-check"; }
    fs::path CheckerFolder() const override
    {
        // 32768 characters is about the longest path Windows handles, so the name is not cut at
        // MAX_PATH. The string is then shrunk to the returned length, which is 0 on failure and
        // gives an empty path.
        std::wstring path(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        path.resize(length);
        return fs::path(path).parent_path();
    }

    fs::path Resolve(const fs::path& folder, const std::string& relative) const override
    {
        // No search by name is needed, as Windows itself matches names without regard to case and
        // accepts '\' as the separator. `relative` must not start with a drive or a root, because
        // the / operator would then drop parts of `folder`.
        return folder / WideFromUtf8(relative);
    }
    std::string CaseClash(const fs::path&, const std::string&) const override { return ""; }
    std::optional<std::string> ReadFile(const fs::path& path) const override
    {
        // Any read error gives nullopt, whereas an empty file gives an empty string.
        const FileRead read = ReadWholeFile(path, kMaxIdentifiedFileSize);
        if (read.error != FileReadError::None) {
            return std::nullopt;
        }
        return std::string(read.bytes.begin(), read.bytes.end());
    }
    bool Exists(const fs::path& path) const override
    {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool IsFolder(const fs::path& path) const override
    {
        std::error_code ec;
        return fs::is_directory(path, ec);
    }
    std::vector<FolderEntry> List(const fs::path& folder) const override
    {
        std::vector<FolderEntry> entries;
        std::error_code ec;
        // A folder that cannot be opened gives an empty list, and an error on the way ends the
        // list at the entries read so far.
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            // Kept apart from `ec` so that an entry whose type cannot be read is listed as not a
            // regular file, without ending the loop.
            std::error_code typeError;
            entries.push_back({PathText(it->path().filename()), it->is_regular_file(typeError)});
        }
        return entries;
    }
    std::string CreateFolder(const fs::path& path) override
    {
        BeforeWrite();
        // A folder that already exists is reported as an error too.
        return CreateDirectoryW(path.c_str(), nullptr) == 0 ? ErrorText(GetLastError()) : "";
    }
    std::string WriteNewFile(const fs::path& path, const std::string& bytes) override
    {
        const fs::path temporary = Temporary(path);
        BeforeWrite();
        // Share mode 0 keeps others from opening the file while it is written, and CREATE_ALWAYS
        // overwrites a temporary file left from before.
        HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return ErrorText(GetLastError());
        }
        DWORD written = 0;
        BeforeWrite();
        // All three must hold: the call succeeds, the count matches and the data is flushed. Where
        // size_t is 64 bits, a size beyond 32 bits is cut by the cast and then fails the
        // comparison, so it cannot pass as a complete write.
        const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                        written == bytes.size() && FlushFileBuffers(file);
        // Read before CloseHandle and DeleteFileW, which may change the last error.
        const DWORD writeError = GetLastError();
        CloseHandle(file);
        if (!ok) {
            BeforeWrite();
            DeleteFileW(temporary.c_str());
            return ErrorText(writeError);
        }
        BeforeWrite();
        // Without MOVEFILE_REPLACE_EXISTING the move fails if `path` is there, so an existing file
        // is kept. WRITE_THROUGH makes the call return only after the move has reached the disk.
        if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const std::string error = ErrorText(GetLastError());
            BeforeWrite();
            DeleteFileW(temporary.c_str());
            return error;
        }
        return "";
    }
    std::string Rename(const fs::path& from, const fs::path& to) override
    {
        BeforeWrite();
        // An existing `to` makes this fail, and so does moving a file to another volume, since
        // copying is not allowed by the flags.
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)
                   ? ""
                   : ErrorText(GetLastError());
    }
    std::string Delete(const fs::path& path) override
    {
        BeforeWrite();
        return DeleteFileW(path.c_str()) ? "" : ErrorText(GetLastError());
    }
    void RemoveEmptyFolder(const fs::path& path) override
    {
        BeforeWrite();
        RemoveDirectoryW(path.c_str());  // only when empty
    }
    std::string WriteRefusal(const fs::path& folder) override
    {
        const fs::path probe = folder / L"anyaspect-write-test.tmp";
        BeforeWrite();
        // CREATE_NEW fails on an existing file of this name, so that file is neither opened nor
        // deleted. DELETE_ON_CLOSE makes the CloseHandle below remove the probe.
        HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return "";
        }
        const DWORD error = GetLastError();
        std::string why =
            "cannot write in the game's folder " + PathText(folder) + ": " + ErrorText(error);
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
            // The Program Files test comes first, so a folder that passes it gets that advice even
            // when the process runs under Wine.
            why += ". " + ProtectedFolderAdvice(UnderProgramFiles(folder)
                                                    ? ProtectedFolder::ProgramFiles
                                                : RunsUnderWine() ? ProtectedFolder::UnderWine
                                                                  : ProtectedFolder::Elsewhere);
        }
        return why;
    }

    std::optional<RegistryData> ReadValue(const std::string& keyPath,
                                          const std::string& name) const override
    {
        const OpenKey key(keyPath, KEY_READ);
        if (!key.Ok()) {
            return std::nullopt;
        }
        const std::wstring wideName = WideFromUtf8(name);
        DWORD type = 0;
        DWORD size = 0;
        // The first query passes no buffer and only learns the type and size; the second fetches
        // the bytes. If the value has grown in between, the second fails and the result is
        // nullopt.
        if (RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        RegistryData data{type, std::vector<uint8_t>(size)};
        if (RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, data.bytes.data(),
                             &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // The second query sets `size` to the bytes it actually stored, which may be fewer if the
        // value shrank.
        data.bytes.resize(size);
        return data;
    }
    std::string WriteValue(const std::string& keyPath, const std::string& name,
                           const std::optional<RegistryData>& data) override
    {
        const OpenKey key(keyPath, KEY_READ | KEY_WRITE);
        if (!key.Ok()) {
            // Removing a value from a key that does not exist counts as done. Setting one there is
            // an error, and so is any other failure to open the key, such as denied access, in
            // both cases.
            return data || key.Status() != ERROR_FILE_NOT_FOUND ? StatusText(key.Status()) : "";
        }
        if (!data) {
            BeforeWrite();
            const LSTATUS status = RegDeleteValueW(key.Get(), WideFromUtf8(name).c_str());
            // A value that is already gone is what the caller wanted, so it counts as success.
            return status == ERROR_FILE_NOT_FOUND ? "" : StatusText(status);
        }
        BeforeWrite();
        // The bytes go in exactly as given, so string data must already include its terminating
        // null character.
        return StatusText(RegSetValueExW(key.Get(), WideFromUtf8(name).c_str(), 0, data->type,
                                         data->bytes.data(), DWORD(data->bytes.size())));
    }
    bool KeyExists(const std::string& keyPath) const override
    {
        return OpenKey(keyPath, KEY_READ).Ok();
    }
    std::string CreateKey(const std::string& keyPath) override
    {
        HKEY key = nullptr;
        BeforeWrite();
        // Creates missing parent keys as well, and succeeds by opening the key if it already
        // exists. The handle is not needed further and is closed at once.
        const LSTATUS status =
            RegCreateKeyExW(HKEY_CURRENT_USER, WideFromUtf8(keyPath).c_str(), 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) {
            RegCloseKey(key);
        }
        return StatusText(status);
    }
    bool RemoveKeyIfEmpty(const std::string& keyPath) override
    {
        bool empty = false;
        {
            // The inner scope closes this handle before the deletion below, because Windows keeps
            // a deleted key until its last handle is closed.
            const OpenKey key(keyPath, KEY_READ);
            if (!key.Ok()) {
                return false;
            }
            DWORD subkeys = 0, values = 0;
            // Both counts are needed: RegDeleteKeyW refuses a key with subkeys but would delete
            // one that still holds values. A failed query leaves `empty` false, so the key is
            // kept.
            empty =
                RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                 &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                subkeys == 0 && values == 0;
        }
        BeforeWrite();
        return empty &&
               RegDeleteKeyW(HKEY_CURRENT_USER, WideFromUtf8(keyPath).c_str()) == ERROR_SUCCESS;
    }

    void DeleteRegistryLeftovers() override {}

    std::string CreateRecord(const fs::path& path, const std::string& header) override
    {
        const fs::path temporary = Temporary(path);
        BeforeWrite();
        // record_ holds the temporary file for the moment, so that AppendRecord can write and
        // flush the header through it.
        record_ = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string error;
        bool ok = record_ != INVALID_HANDLE_VALUE;
        if (ok) {
            error = AppendRecord(header);
            ok = error.empty();
        } else {
            error = ErrorText(GetLastError());
        }
        // The file was opened without sharing, so the move below would fail while this handle is
        // open. Any error text has been taken already.
        CloseRecord();
        BeforeWrite();
        if (ok && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
            error = ErrorText(GetLastError());
            ok = false;
        }
        if (ok) {
            // FILE_APPEND_DATA without general write access makes every write go to the end, after
            // the header. Other processes may read the record while it is open, but not write to
            // it.
            record_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ok = record_ != INVALID_HANDLE_VALUE;
            if (!ok) {
                error = ErrorText(GetLastError());
            }
        }
        if (!ok) {
            BeforeWrite();
            // Once the move has succeeded the temporary name no longer exists, so this changes
            // nothing if only the reopening failed.
            DeleteFileW(temporary.c_str());
        }
        return error;
    }
    std::string AppendRecord(const std::string& text) override
    {
        DWORD written = 0;
        BeforeWrite();
        // Needs a record handle that is open. The flush comes before success is returned, so text
        // reported as written does not sit only in a cache.
        if (!WriteFile(record_, text.data(), DWORD(text.size()), &written, nullptr) ||
            written != text.size() || !FlushFileBuffers(record_)) {
            return ErrorText(GetLastError());
        }
        return "";
    }
    void CloseRecord() override
    {
        // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, so that value marks "no
        // record" throughout. Restoring it makes a repeated call harmless, including the one from
        // the destructor.
        if (record_ != INVALID_HANDLE_VALUE) {
            CloseHandle(record_);
            record_ = INVALID_HANDLE_VALUE;
        }
    }
    bool RecordOpen() const override { return record_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE record_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<InstallSystem> OpenInstallSystem(const InstallContext&)
{
    // Nothing is taken from the context: this system acts on the file system and registry that the
    // process itself sees.
    return std::make_unique<WindowsSystem>();
}

}  // namespace aa::check
