/*
 * Carries out the file and registry steps of an install on a case-sensitive file system, where the
 * registry is the text file user.reg inside a Wine prefix. New files and registry edits are
 * written whole under a temporary name, flushed, and then renamed into place, so a reader of the
 * final name does not meet half-written content. A registry change reads user.reg afresh, has the
 * model functions compute the edited text, and hands that to Replace. Methods that change
 * something mostly return a text, empty for success and otherwise the reason. The record has an
 * order of its own: CreateRecord opens it, AppendRecord adds to it, and CloseRecord ends it.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "text/ascii_case.h"
#include "tools/check/model/dll_identity.h"
#include "tools/check/model/install_plan.h"
#include "tools/check/model/wine_registry_file.h"
#include "tools/check/platform/install_actions.h"
#include "tools/check/platform/install_system.h"
#include "tools/check/platform/steam_files_posix.h"
#include "tools/check/platform/write_points.h"
#include "tools/check/steam/game_argument.h"
#include "tools/check/steam/wine_folder_name.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// Takes the error as an argument because a later library call may overwrite errno. ENOENT, for
// example, gives "No such file or directory (errno 2)".
std::string ErrnoText(int error)
{
    return std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")";
}

// Appends to the last name without adding a separator, so the temporary file lies in the same
// folder as its target. The renames that follow rely on this, since they cannot cross file
// systems.
fs::path Temporary(const fs::path& path)
{
    return fs::path(path) += kTemporarySuffix;
}

// The names of a '\'-separated relative path.
std::vector<std::string> Names(const std::string& relative)
{
    std::vector<std::string> names;
    size_t start = 0;
    // For "a\b" the first pass finds end = 1, keeps "a" and sets start = 2; the second finds no
    // separator, keeps "b" and stops. Empty pieces are dropped, so a doubled or trailing '\' adds
    // no name and an empty path gives an empty list.
    while (start <= relative.size()) {
        const size_t end = relative.find('\\', start);
        const std::string name =
            relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!name.empty()) {
            names.push_back(name);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return names;
}

// The sizes are compared first because the comparison takes a single length for both strings and
// would run past the end of a shorter `b`.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && EqualIgnoringAsciiCase(a.data(), b.data(), a.size());
}

// The entries of `folder` whose names match `name` ignoring ASCII case, as Wine matches them.
std::vector<std::string> Matches(const fs::path& folder, const std::string& name)
{
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and
    // the caller gets the names found so far, possibly none. The order is that of the directory,
    // which is not sorted.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (SameName(entry, name)) {
            found.push_back(entry);
        }
    }
    return found;
}

// Flushes a folder's entries (a rename into it) to the disk.
void SyncFolder(const fs::path& folder)
{
    // A rename is durable only once the folder holding the name is flushed too. Failures are
    // ignored here, because the change itself has already been made by the time this is called.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Renames without ever replacing a file: renameat2 with RENAME_NOREPLACE, or where the file
// system lacks it, a hard link and the old name's removal.
int RenameNoReplace(const fs::path& from, const fs::path& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL means the file system does not support the flag and ENOSYS that the kernel lacks the
    // call; only these two lead to the fallback. Anything else, such as EEXIST for a name already
    // taken, is the real answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // link fails with EEXIST when `to` is there, so the fallback keeps the promise not to replace.
    // Checking for the name first and then calling rename would leave a gap between the two.
    if (link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    return unlink(from.c_str()) == 0 ? 0 : errno;
}

// Writes the whole of `bytes` to a new file `path` (replaced when there) and flushes it. The
// write points: before the file is made, and before its bytes go in.
int WriteWhole(const fs::path& path, const std::string& bytes)
{
    // Returns 0 or an errno value. On failure a partial file may stay at `path`, and removing it
    // is left to the caller.
    BeforeWrite();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    BeforeWrite();
    size_t at = 0;
    int error = 0;
    // write may take fewer bytes than asked: with 10 bytes and a first result of 4, `at` becomes 4
    // and the next call offers the remaining 6. EINTR means a signal arrived before anything was
    // written, so the same range is tried again.
    while (at < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        at += static_cast<size_t>(written);
    }
    // Flushing before the caller renames the file keeps the final name from pointing at data that
    // never reached the disk. It is skipped after a failed write so that the first error is the
    // one reported.
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
    close(fd);
    return error;
}

// The game's folder on a case-sensitive file system and the user.reg of its Wine prefix.
class PosixSystem final : public InstallSystem {
public:
    explicit PosixSystem(const InstallContext& context) : prefix_(context.prefix) {}
    ~PosixSystem() override { CloseRecord(); }

    // Checks from the cheapest condition to the dearest: a prefix is named, user.reg exists, it
    // can be read, and its text passes CheckRegistryFile. The first failure supplies the message,
    // and an empty result means there is nothing to refuse.
    std::string PlaceRefusal() const override
    {
        if (prefix_.empty()) {
            return "no Wine prefix is named for the game (--prefix, or WINEPREFIX)";
        }
        std::error_code ec;
        if (!fs::is_regular_file(UserReg(), ec)) {
            return "the Wine prefix " + PathText(prefix_) +
                   " has no user.reg yet (Wine writes it when the game first runs): start the "
                   "game once, close it, then run this again";
        }
        const FileRead read = ReadWholeFile(UserReg(), kWineRegistryMaxBytes);
        if (read.error != FileReadError::None) {
            return PathText(UserReg()) + " cannot be read";
        }
        const std::string why = CheckRegistryFile(
            std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
        return why.empty() ? "" : PathText(UserReg()) + " does not read as Wine's registry: " + why;
    }
    bool WritesWineRegistry(const WineSetting&) const override { return true; }
    std::string RegistryPlaceText(const WineSetting&) const override
    {
        return PathText(UserReg()) + ", the registry of the game's Wine prefix";
    }
    std::string StoreFolderName(const fs::path& folder) const override
    {
        std::error_code ec;
        // Resolves symbolic links while tolerating a tail that does not exist yet. If that fails,
        // the folder is used as it was given.
        const fs::path real = fs::weakly_canonical(folder, ec);
        return WineFolderName(RealSteamFiles(), prefix_.string(), (ec ? folder : real).string());
    }
    std::string CheckerCommand() const override { return kLinuxCheckerCommand; }
    fs::path CheckerFolder() const override
    {
        std::error_code ec;
        // The link /proc/self/exe names the running executable. When it cannot be read, the result
        // is an empty path rather than an exception.
        return fs::read_symlink("/proc/self/exe", ec).parent_path();
    }

    fs::path Resolve(const fs::path& folder, const std::string& relative) const override
    {
        fs::path path = folder;
        // Turns false at the first name without a match. From there on no folder is searched and
        // the remaining names are appended as written, which gives a path for files still to be
        // made.
        bool found = true;
        for (const std::string& name : Names(relative)) {
            const std::vector<std::string> matches =
                found ? Matches(path, name) : std::vector<std::string>{};
            found = !matches.empty();
            std::string chosen = found ? matches.front() : name;
            for (const std::string& match : matches) {
                // An exact spelling wins over the first match. With "bin" and "Bin" both present
                // and "Bin" asked for, `chosen` starts as whichever the directory lists first and
                // ends as "Bin"; with only "BIN" present it stays "BIN".
                chosen = match == name ? match : chosen;
            }
            path /= chosen;
        }
        return path;
    }
    std::string CaseClash(const fs::path& folder, const std::string& relative) const override
    {
        fs::path path = folder;
        std::string shown;
        for (const std::string& name : Names(relative)) {
            const std::vector<std::string> matches = Matches(path, name);
            // Stops at the first level where several entries match. If "Bin\a.dll" meets one
            // folder "bin" holding both "A.dll" and "a.dll", the text is "bin/A.dll and
            // bin/a.dll", in directory order; three matches would read "x, y and z".
            if (matches.size() > 1) {
                std::string text;
                for (size_t i = 0; i < matches.size(); ++i) {
                    text += (i == 0                    ? ""
                             : i + 1 == matches.size() ? " and "
                                                       : ", ") +
                            shown + matches[i];
                }
                return text;
            }
            // Nothing can clash below a name that does not exist.
            if (matches.empty()) {
                return "";
            }
            path /= matches.front();
            shown += matches.front() + "/";
        }
        return "";
    }
    bool Exists(const fs::path& path) const override
    {
        struct stat status {};
        // lstat does not follow links, so a dangling symbolic link counts as existing; its name is
        // taken, and RenameNoReplace would refuse it. Any lstat failure reads as absent.
        return lstat(path.c_str(), &status) == 0;
    }
    std::string CreateFolder(const fs::path& path) override
    {
        BeforeWrite();
        // The umask narrows the 0777 mode. A folder that is already there is reported as an error
        // (EEXIST), not as success.
        if (mkdir(path.c_str(), 0777) != 0) {
            return ErrnoText(errno);
        }
        SyncFolder(path.parent_path());
        return "";
    }
    std::string WriteNewFile(const fs::path& path, const std::string& bytes) override
    {
        const fs::path temporary = Temporary(path);
        // A temporary file left from before is truncated and reused, while an existing `path` is
        // refused by the rename below. Both failure branches remove the temporary file, and the
        // error was captured before unlink could change errno.
        if (const int error = WriteWhole(temporary, bytes); error != 0) {
            BeforeWrite();
            unlink(temporary.c_str());
            return ErrnoText(error);
        }
        BeforeWrite();
        if (const int error = RenameNoReplace(temporary, path); error != 0) {
            BeforeWrite();
            unlink(temporary.c_str());
            return ErrnoText(error);
        }
        SyncFolder(path.parent_path());
        return "";
    }
    std::string Rename(const fs::path& from, const fs::path& to) override
    {
        BeforeWrite();
        if (const int error = RenameNoReplace(from, to); error != 0) {
            return ErrnoText(error);
        }
        SyncFolder(to.parent_path());
        return "";
    }
    std::string Delete(const fs::path& path) override
    {
        BeforeWrite();
        if (unlink(path.c_str()) != 0) {
            return ErrnoText(errno);
        }
        SyncFolder(path.parent_path());
        return "";
    }
    void RemoveEmptyFolder(const fs::path& path) override
    {
        BeforeWrite();
        // The result is not reported: a folder that still has entries makes rmdir fail and is
        // simply left in place.
        if (rmdir(path.c_str()) == 0) {  // only when empty
            SyncFolder(path.parent_path());
        }
    }
    std::string WriteRefusal(const fs::path& folder) override
    {
        const fs::path probe = folder / "anyaspect-write-test.tmp";
        BeforeWrite();
        // Tries a real file creation, since permission bits alone do not show a read-only mount.
        // O_EXCL makes the open fail on an existing file of this name, so the unlink below removes
        // only a file made here.
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            return "";
        }
        // Saved at once, because building the message may change errno.
        const int error = errno;
        std::string why =
            "cannot write in the game's folder " + PathText(folder) + ": " + ErrnoText(error);
        // Only errors about permission or a read-only file system get the advice; a full disk, for
        // instance, gets just the system's text.
        if (error == EACCES || error == EPERM || error == EROFS) {
            why += ". " + ProtectedFolderAdvice(ProtectedFolder::UnderWine);
        }
        return why;
    }

    std::optional<RegistryData> ReadValue(const std::string& key,
                                          const std::string& name) const override
    {
        // The file is read again on each call, so edits made through Replace are seen. An
        // unreadable user.reg gives nullopt, which a caller cannot tell from having no data.
        const auto file = UserRegText();
        return file ? ReadRegistryData(*file, key, name).data : std::nullopt;
    }
    std::string WriteValue(const std::string& key, const std::string& name,
                           const std::optional<RegistryData>& data) override
    {
        const auto file = UserRegText();
        if (!file) {
            return PathText(UserReg()) + " cannot be read";
        }
        // A value can be set only under an existing key, so CreateKey has to come first where the
        // key may be absent. Without `data` the call is a removal, and this check is skipped.
        if (data && !RegistryKeyExists(*file, key)) {
            return "the key is not in " + PathText(UserReg());
        }
        return Replace(*file, data ? SetRegistryData(*file, key, name, *data, Now())
                                   : RemoveRegistryValue(*file, key, name, false));
    }
    bool KeyExists(const std::string& key) const override
    {
        const auto file = UserRegText();
        return file && RegistryKeyExists(*file, key);
    }
    std::string CreateKey(const std::string& key) override
    {
        const auto file = UserRegText();
        if (!file) {
            return PathText(UserReg()) + " cannot be read";
        }
        return Replace(*file, CreateRegistryKey(*file, key, Now()));
    }
    bool RemoveKeyIfEmpty(const std::string& key) override
    {
        const auto file = UserRegText();
        if (!file) {
            return false;
        }
        const RegistryEdit edit = RemoveEmptyRegistryKey(*file, key);
        // The order matters: user.reg is rewritten only if the edit did remove the key, and the
        // answer is true only if that rewrite succeeded.
        return edit.keyRemoved && Replace(*file, edit).empty();
    }

    void DeleteRegistryLeftovers() override
    {
        const fs::path temporary = Temporary(UserReg());
        // Replace leaves this file behind if the program ends between writing it and renaming it.
        if (Exists(temporary)) {
            BeforeWrite();
            unlink(temporary.c_str());
        }
    }

    std::string CreateRecord(const fs::path& path, const std::string& header) override
    {
        // The header is complete before the record gets its final name, so a record found under
        // `path` starts with a whole header. No record should be open at this point, since record_
        // is overwritten without being closed.
        const fs::path temporary = Temporary(path);
        int error = WriteWhole(temporary, header);
        BeforeWrite();
        if (error == 0) {
            error = RenameNoReplace(temporary, path);
        }
        if (error == 0) {
            SyncFolder(path.parent_path());
            // Reopened under the final name with O_APPEND, so each later write lands at the end,
            // after the header.
            record_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            error = record_ < 0 ? errno : 0;
        }
        if (error != 0) {
            BeforeWrite();
            unlink(temporary.c_str());
            return ErrnoText(error);
        }
        return "";
    }
    std::string AppendRecord(const std::string& text) override
    {
        BeforeWrite();
        // Needs an open record; with record_ at -1 the write fails with EBADF. A short write
        // counts as a failure and is reported as EIO, as is a failed flush. Success means the text
        // has been flushed to disk.
        const ssize_t written = write(record_, text.data(), text.size());
        if (written < 0 || static_cast<size_t>(written) != text.size() || fsync(record_) != 0) {
            return ErrnoText(written < 0 ? errno : EIO);
        }
        return "";
    }
    void CloseRecord() override
    {
        if (record_ >= 0) {
            close(record_);
            // The reset makes a second call harmless, which matters because the destructor calls
            // this too and the system may have given the old number to another file.
            record_ = -1;
        }
    }
    bool RecordOpen() const override { return record_ >= 0; }

private:
    fs::path UserReg() const { return prefix_ / "user.reg"; }
    std::optional<std::string> UserRegText() const
    {
        // Separates a file that cannot be read (nullopt) from one that is empty (an empty string).
        // The size limit is the same one PlaceRefusal uses.
        const FileRead read = ReadWholeFile(UserReg(), kWineRegistryMaxBytes);
        if (read.error != FileReadError::None) {
            return std::nullopt;
        }
        return std::string(read.bytes.begin(), read.bytes.end());
    }
    static uint64_t Now() { return static_cast<uint64_t>(std::time(nullptr)); }
    // Writes an edit of user.reg: under a temporary name, then renamed over it. Empty, or why.
    std::string Replace(const std::string& file, const RegistryEdit& edit)
    {
        if (!edit.error.empty()) {
            return PathText(UserReg()) + ": " + edit.error;
        }
        // An edit that changes nothing succeeds without touching the disk.
        if (edit.text == file) {
            return "";
        }
        const fs::path temporary = Temporary(UserReg());
        if (const int error = WriteWhole(temporary, edit.text); error != 0) {
            BeforeWrite();
            unlink(temporary.c_str());
            return PathText(temporary) + ": " + ErrnoText(error);
        }
        BeforeWrite();
        // Plain rename is meant here, unlike RenameNoReplace elsewhere: it swaps the new text in
        // for the old user.reg in one step, so there is no moment without the file.
        if (rename(temporary.c_str(), UserReg().c_str()) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            return PathText(UserReg()) + ": " + ErrnoText(error);
        }
        SyncFolder(prefix_);
        return "";
    }

    // May be empty when no prefix was given; PlaceRefusal reports that case, so it should be asked
    // before the registry methods are used.
    fs::path prefix_;
    int record_ = -1;
};

}  // namespace

std::unique_ptr<InstallSystem> OpenInstallSystem(const InstallContext& context)
{
    return std::make_unique<PosixSystem>(context);
}

}  // namespace aa::check
