// Whether a Wine prefix is in use, over real processes: a scratch prefix with its own Wine
// server (started and stopped by the test with that prefix's wineserver), a server found by its
// folder alone (its process does not name the prefix), and child processes whose environment
// names the prefix through WINEPREFIX or Proton's STEAM_COMPAT_DATA_PATH.
#include "tools/check/platform/prefix_in_use.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace aa::check {
namespace {

namespace fs = std::filesystem;

const char* StateName(PrefixUse::State state)
{
    switch (state) {
        case PrefixUse::State::Free:
            return "free";
        case PrefixUse::State::InUse:
            return "in use";
        case PrefixUse::State::CannotTell:
            return "cannot tell";
    }
    return "?";
}

std::string Describe(const PrefixUse& use)
{
    std::string text = StateName(use.state);
    for (const std::string& user : use.users) {
        text += "; " + user;
    }
    return text + (use.why.empty() ? "" : "; why: " + use.why);
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                ("aa_prefix_" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
        path_ = fs::canonical(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// This process's environment without the variables named, with `extra` added.
std::vector<std::string> Environment(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& extra)
{
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool dropped = false;
        for (const std::string& name : drop) {
            dropped = dropped || text.rfind(name + "=", 0) == 0;
        }
        if (!dropped) {
            out.push_back(text);
        }
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// Starts `argv` with `environment`; its process id (0 when it could not start).
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    std::vector<char*> args, env;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string& entry : environment) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) == 0 ? pid : 0;
}

// Runs `argv` with `environment` to its end; its exit status (-1 when it did not exit).
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    const pid_t pid = Start(argv, environment);
    int status = 0;
    if (pid == 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A child process the test started, ended and reaped at the end of its scope.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// The look, repeated until it gives `state` or 20 s have passed (a server starts and stops
// in its own time); the last look.
PrefixUse LookUntil(const fs::path& prefix, PrefixUse::State state)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    PrefixUse use = LookAtPrefixUse(prefix.string());
    while (use.state != state && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        use = LookAtPrefixUse(prefix.string());
    }
    return use;
}

bool NamesProcess(const PrefixUse& use, pid_t pid)
{
    for (const std::string& user : use.users) {
        if (user.rfind(std::to_string(pid) + " ", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(PrefixInUse, ServerFolderNameIsWinesHex)
{
    const struct {
        unsigned long long device, inode;
        const char* expected;
    } cases[] = {
        {0xfe00, 0xa7619c, "server-fe00-a7619c"},
        {0x803, 0x2, "server-803-2"},
        {0x10000fe01ULL, 0x1234567890ULL, "server-10000fe01-1234567890"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WineServerFolderName(c.device, c.inode), c.expected)
            << "device 0x" << std::hex << c.device << " inode 0x" << c.inode;
    }
}

TEST(PrefixInUse, AFolderThatIsNoneCannotTell)
{
    ScratchFolder scratch;
    const PrefixUse use = LookAtPrefixUse((scratch.path() / "absent").string());
    EXPECT_EQ(use.state, PrefixUse::State::CannotTell) << Describe(use);
    EXPECT_NE(use.why.find("absent"), std::string::npos) << "why: " << use.why;
}

TEST(PrefixInUse, ItsOwnWineServerFromStartToStop)
{
    ScratchFolder prefix;
    const PrefixUse before = LookAtPrefixUse(prefix.path().string());
    EXPECT_EQ(before.state, PrefixUse::State::Free) << "before the server: " << Describe(before);

    const std::vector<std::string> env =
        Environment({"WINEPREFIX"}, {"WINEPREFIX=" + prefix.path().string(), "WINEDEBUG=-all"});
    ASSERT_EQ(RunToEnd({"wineserver", "-p"}, env), 0) << "wineserver -p in " << prefix.path();
    const PrefixUse running = LookUntil(prefix.path(), PrefixUse::State::InUse);
    EXPECT_EQ(running.state, PrefixUse::State::InUse) << "server running: " << Describe(running);
    // The server is seen both ways: its process names the prefix, and its folder is locked.
    bool byFolder = false, byProcess = false;
    for (const std::string& user : running.users) {
        byFolder = byFolder || user.find("the Wine server of ") == 0;
        byProcess = byProcess || user.find("wineserver") != std::string::npos;
    }
    EXPECT_TRUE(byFolder) << "server folder not seen: " << Describe(running);
    EXPECT_TRUE(byProcess) << "server process not seen: " << Describe(running);

    EXPECT_EQ(RunToEnd({"wineserver", "-k"}, env), 0) << "wineserver -k in " << prefix.path();
    RunToEnd({"wineserver", "-w"}, env);
    const PrefixUse after = LookUntil(prefix.path(), PrefixUse::State::Free);
    EXPECT_EQ(after.state, PrefixUse::State::Free) << "after wineserver -k: " << Describe(after);
}

TEST(PrefixInUse, AServerSeenByItsLockedFolderAlone)
{
    // The server finds ~/.wine through HOME: no process names the prefix in its environment, as
    // in a sandbox whose processes this look cannot see.
    ScratchFolder home;
    const fs::path prefix = home.path() / ".wine";
    fs::create_directories(prefix);
    const std::vector<std::string> env =
        Environment({"WINEPREFIX", "HOME"}, {"HOME=" + home.path().string(), "WINEDEBUG=-all"});
    ASSERT_EQ(RunToEnd({"wineserver", "-p"}, env), 0) << "wineserver -p with HOME " << home.path();
    const PrefixUse running = LookUntil(prefix, PrefixUse::State::InUse);
    EXPECT_EQ(running.state, PrefixUse::State::InUse) << Describe(running);
    ASSERT_EQ(running.users.size(), 1u) << Describe(running);
    EXPECT_EQ(running.users[0].find("the Wine server of "), 0u) << Describe(running);
    RunToEnd({"wineserver", "-k"}, env);
    RunToEnd({"wineserver", "-w"}, env);
    const PrefixUse after = LookUntil(prefix, PrefixUse::State::Free);
    EXPECT_EQ(after.state, PrefixUse::State::Free) << "after wineserver -k: " << Describe(after);
}

TEST(PrefixInUse, AProcessWhoseEnvironmentNamesThePrefix)
{
    ScratchFolder compat;
    const fs::path prefix = compat.path() / "pfx";
    fs::create_directories(prefix);
    fs::create_directory_symlink(prefix, compat.path() / "link");
    const struct {
        const char* name;
        std::string variable;
        bool inUse;
    } cases[] = {
        {"WINEPREFIX, the prefix itself", "WINEPREFIX=" + prefix.string(), true},
        {"WINEPREFIX through a link", "WINEPREFIX=" + (compat.path() / "link").string(), true},
        {"WINEPREFIX with a trailing slash", "WINEPREFIX=" + prefix.string() + "/", true},
        {"Proton's compatdata folder", "STEAM_COMPAT_DATA_PATH=" + compat.path().string(), true},
        {"WINEPREFIX of the folder above", "WINEPREFIX=" + compat.path().string(), false},
        {"STEAM_COMPAT_DATA_PATH of the prefix", "STEAM_COMPAT_DATA_PATH=" + prefix.string(),
         false},
    };
    for (const auto& c : cases) {
        Child child(Start({"sleep", "60"},
                          Environment({"WINEPREFIX", "STEAM_COMPAT_DATA_PATH"}, {c.variable})));
        ASSERT_GT(child.pid(), 0) << c.name << ": sleep did not start";
        const PrefixUse use = LookAtPrefixUse(prefix.string());
        EXPECT_EQ(NamesProcess(use, child.pid()), c.inUse)
            << c.name << ": child " << child.pid() << ": " << Describe(use);
        if (c.inUse) {
            EXPECT_EQ(use.state, PrefixUse::State::InUse) << c.name << ": " << Describe(use);
        }
    }
}

}  // namespace
}  // namespace aa::check
