#include "tools/check/platform/prefix_in_use.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

namespace aa::check {
namespace {

// A file descriptor closed at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A folder listing closed at the end of its scope.
class Listing {
public:
    explicit Listing(const char* path) : dir_(opendir(path)) {}
    ~Listing()
    {
        if (dir_ != nullptr) {
            closedir(dir_);
        }
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> FolderId(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return FileId{info.st_dev, info.st_ino};
}

// The whole of a small file (a /proc entry, whose size stat does not tell); nullopt with
// `error` set when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, int& error)
{
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > (16u << 20)) {
            return text;  // far past any environment: what was read is enough to judge
        }
    }
}

// The value of `name` in a NUL-separated environment block.
std::optional<std::string> EnvironmentValue(std::string_view block, std::string_view name)
{
    size_t at = 0;
    while (at < block.size()) {
        size_t end = block.find('\0', at);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        const std::string_view entry = block.substr(at, end - at);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
        at = end + 1;
    }
    return std::nullopt;
}

// The processes this one was started from, this one included.
std::set<long> OwnLine()
{
    std::set<long> line;
    long pid = static_cast<long>(getpid());
    while (pid > 1 && line.insert(pid).second) {
        int error = 0;
        const auto stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", error);
        if (!stat) {
            break;
        }
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const size_t close = stat->rfind(')');
        if (close == std::string::npos) {
            break;
        }
        long parent = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %*c %ld", &parent) != 1) {
            break;
        }
        pid = parent;
    }
    return line;
}

// "1234 game.exe": the process's id and the file name of its first argument (else its name).
std::string ProcessText(const std::string& proc, const std::string& pid)
{
    int error = 0;
    std::string name;
    if (const auto cmdline = ReadSmallFile(proc + "/cmdline", error)) {
        name = cmdline->substr(0, cmdline->find('\0'));
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos) {
            name = name.substr(slash + 1);
        }
    }
    if (name.empty()) {
        if (const auto comm = ReadSmallFile(proc + "/comm", error)) {
            name = comm->substr(0, comm->find('\n'));
        }
    }
    return pid + " " + name;
}

// The folder a variable names for a process: relative names are the process's own.
std::optional<FileId> NamedFolder(const std::string& proc, const std::string& value)
{
    if (value.empty()) {
        return std::nullopt;
    }
    if (value.front() == '/') {
        return FolderId(value);
    }
    return FolderId(proc + "/cwd/" + value);
}

// Whether the lock file of a Wine server folder is held: a live server holds a write lock on
// it. F_GETLK only asks; the lock is never taken.
bool ServerLockHeld(const std::string& folder, std::string& why)
{
    Descriptor fd(open((folder + "/lock").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            why = folder + "/lock: " + std::strerror(errno);
        }
        return false;
    }
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (fcntl(fd.get(), F_GETLK, &query) != 0) {
        why = folder + "/lock: " + std::strerror(errno);
        return false;
    }
    return query.l_type != F_UNLCK;
}

// The folders that may hold the prefix's server folder.
std::vector<std::string> ServerFolderPlaces(const std::string& prefix)
{
    std::vector<std::string> places = {"/tmp/.wine-" + std::to_string(getuid())};
    int error = 0;
    if (const auto named = ReadSmallFile(prefix + "/wineserver", error)) {
        std::string name = named->substr(0, named->find_first_of("\r\n"));
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
            const char* tmp = std::getenv("TMPDIR");
            places.push_back(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                             name);
        }
    }
    return places;
}

}  // namespace

std::string WineServerFolderName(unsigned long long device, unsigned long long inode)
{
    char text[64];
    std::snprintf(text, sizeof text, "server-%llx-%llx", device, inode);
    return text;
}

PrefixUse LookAtPrefixUse(const std::string& prefix)
{
    PrefixUse use;
    const std::optional<FileId> target = FolderId(prefix);
    if (!target) {
        use.state = PrefixUse::State::CannotTell;
        use.why = prefix + " is not a folder";
        return use;
    }
    std::vector<std::string> unreadable;
    // The processes.
    {
        Listing proc("/proc");
        if (proc.get() == nullptr) {
            use.state = PrefixUse::State::CannotTell;
            use.why = "/proc cannot be listed: " + std::string(std::strerror(errno));
            return use;
        }
        const std::set<long> own = OwnLine();
        const uid_t uid = getuid();
        while (const dirent* entry = readdir(proc.get())) {
            const std::string pid = entry->d_name;
            // 1 is the system's init (or a container's), never a program of a prefix.
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
                pid == "1" || own.count(std::strtol(pid.c_str(), nullptr, 10)) != 0) {
                continue;
            }
            const std::string path = "/proc/" + pid;
            struct stat info {};
            if (stat(path.c_str(), &info) != 0) {
                continue;  // gone
            }
            int error = 0;
            const auto environment = ReadSmallFile(path + "/environ", error);
            if (!environment) {
                if (error != ENOENT && error != ESRCH && info.st_uid == uid) {
                    unreadable.push_back(ProcessText(path, pid));
                }
                continue;  // gone, or another user's
            }
            bool names = false;
            if (const auto value = EnvironmentValue(*environment, "WINEPREFIX")) {
                names = NamedFolder(path, *value) == target;
            }
            if (const auto value = EnvironmentValue(*environment, "STEAM_COMPAT_DATA_PATH")) {
                names = names || NamedFolder(path, *value + "/pfx") == target;
            }
            if (names) {
                use.users.push_back(ProcessText(path, pid));
            }
        }
    }
    // The server's folder.
    const std::string server = WineServerFolderName(static_cast<unsigned long long>(target->device),
                                                    static_cast<unsigned long long>(target->inode));
    for (const std::string& place : ServerFolderPlaces(prefix)) {
        std::string why;
        const std::string folder = place + "/" + server;
        if (ServerLockHeld(folder, why)) {
            use.users.push_back("the Wine server of " + folder);
        } else if (!why.empty()) {
            unreadable.push_back(why);
        }
    }
    if (!use.users.empty()) {
        use.state = PrefixUse::State::InUse;
    } else if (!unreadable.empty()) {
        use.state = PrefixUse::State::CannotTell;
        use.why =
            "cannot look at " + unreadable.front() +
            (unreadable.size() > 1 ? " (and " + std::to_string(unreadable.size() - 1) + " more)"
                                   : std::string());
    }
    return use;
}

}  // namespace aa::check
