/*
 * Copies a host executable and its plug-in files into a fresh temporary folder, starts it there as
 * a child process and gathers its output, error text and exit code in a HostRunResult. RunHost
 * does this in one call: PrepareFolder, StartHost, a wait beside a reader thread, then FinishHost.
 * LiveHost splits the same path: its constructor returns once a "held" line arrives, the output
 * ends or time runs out, and Release closes the host's input, waits and collects. The reader
 * thread has to run during the wait, because a host that fills the pipe blocks until someone
 * reads. Setup steps report trouble through result.failure.
 */
#include "host/host_runner.h"

#include "host/child_process.h"
#include "host/owned_handle.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "host_variants.h"

namespace aa::test {
namespace {

// Text of the code page (ANSI: the build's paths; UTF-8: the arguments) as UTF-16.
std::wstring Wide(const std::string& text, UINT codePage = CP_ACP)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The call with a null buffer returns the needed length. As the input length is passed
    // explicitly, no terminator is counted: the UTF-8 bytes C3 A9 give a string of size 1.
    std::wstring wide(MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0),
                      L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), int(wide.size()));
    return wide;
}

// A folder under the temporary directory, removed with its files at scope end.
class TempFolder {
public:
    TempFolder()
    {
        // Shared by all instances and atomic, since RunEach can build folders on several threads
        // at once; the process id in the name keeps parallel test processes apart.
        static std::atomic<unsigned> counter{0};
        char base[MAX_PATH];
        DWORD length = GetTempPathA(MAX_PATH, base);
        // With a buffer that is too small GetTempPathA returns the size it needs, and base is then
        // not usable. path_ stays empty, which PrepareFolder reports as a failure.
        if (length == 0 || length >= MAX_PATH) {
            return;
        }
        // CreateDirectoryA fails for a name that exists, such as a leftover of an earlier process
        // with the same id, so each attempt takes the next counter value.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::string candidate = std::string(base) + "aa_host_" +
                                    std::to_string(GetCurrentProcessId()) + "_" +
                                    std::to_string(counter++);
            if (CreateDirectoryA(candidate.c_str(), nullptr)) {
                path_ = candidate;
            }
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Emptying the source leaves one owner, so the folder is removed once.
    TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempFolder& operator=(TempFolder&&) = delete;
    ~TempFolder()
    {
        // Without this test an empty path would make RemoveTree search "\*", the root of the
        // current drive.
        if (!path_.empty()) {
            RemoveTree(Wide(path_));
        }
    }

    const std::string& Path() const { return path_; }

private:
    // Removes the folder with its files and the subfolders a request placed in it.
    static void RemoveTree(const std::wstring& path)
    {
        // Deletes depth first, because RemoveDirectoryW only removes an empty folder. Failures are
        // ignored: a file that is still in use stays behind, together with its folder.
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    DeleteFileW((path + L"\\" + name).c_str());
                } else if (name != L"." && name != L"..") {
                    // The name test above is essential: "." would recurse without end and ".."
                    // would climb out of the folder and delete its siblings.
                    RemoveTree(path + L"\\" + name);
                }
            } while (FindNextFileW(search, &found));
            // Closed before RemoveDirectoryW, as an open search handle can keep the folder from
            // going away.
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }

    std::string path_;
};

// The file name part of a path (after the last slash or backslash).
std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// name without its last extension.
std::string Stem(const std::string& name)
{
    // Only the last dot counts: "a.b.dll" gives "a.b".
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Copies the build file into the folder under its own name.
bool CopyInto(const std::wstring& folder, const std::string& buildPath)
{
    // FALSE lets the copy overwrite, so a file with the same name already in the folder is
    // replaced.
    return CopyFileW(Wide(WindowsPath(buildPath)).c_str(),
                     (folder + L"\\" + Wide(FileName(WindowsPath(buildPath)))).c_str(), FALSE) != 0;
}

bool WriteTextFile(const std::wstring& path, const std::string& text)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // A short write counts as a failure too.
    return WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace

std::string HostRunResult::Value(const std::string& key) const
{
    // An absent key and a key with an empty value both give ""; Has tells them apart.
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

std::string HostVariantPath(const std::string& name)
{
    for (const HostVariantFile& variant : kHostVariants) {
        if (name == variant.name) {
            return variant.path;
        }
    }
    return {};
}

std::string WindowsPath(const std::string& path)
{
    // "C:/a/b" becomes "C:\a\b" and a relative path stays relative. Converting a result again
    // changes nothing, since it no longer starts with a slash.
    std::string result = !path.empty() && path[0] == '/' ? "Z:" + path : path;
    for (char& c : result) {
        if (c == '/') {
            c = '\\';
        }
    }
    return result;
}

std::map<std::string, std::string> ParseKeyValues(const std::string& text)
{
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end is parsed as well, so text still arriving from a live
        // host can yield a cut-off value.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t equals = line.find('=');
        // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c". A line that starts
        // with '=' has no key and is skipped.
        if (equals != std::string::npos && equals > 0) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end + 1;
    }
    return values;
}

namespace {

// Where the host runs: its folder and its path.
struct HostPlace {
    // An empty exe marks a failed PrepareFolder; both callers test it before starting anything.
    std::wstring folder, exe;
};

// Fills the folder (or its subfolder request.folderName) with the host, the plug-in, its
// copies and settings, and the other plug-ins; where the host is, or an empty place with
// result.failure set.
HostPlace PrepareFolder(const HostRunRequest& request, const TempFolder& temp,
                        HostRunResult& result)
{
    if (temp.Path().empty()) {
        result.failure = "no temporary folder";
        return {};
    }
    std::wstring folder = Wide(temp.Path());
    if (!request.folderName.empty()) {
        // folderName is already UTF-16 and is appended without passing through a code page, which
        // could lose characters.
        folder += L"\\" + request.folderName;
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            result.failure = "cannot create the host's folder";
            return {};
        }
    }
    const std::wstring exe =
        folder + L"\\" +
        (request.hostName.empty() ? Wide(FileName(WindowsPath(request.hostPath)))
                                  : request.hostName);
    if (!CopyFileW(Wide(WindowsPath(request.hostPath)).c_str(), exe.c_str(), FALSE)) {
        result.failure = "cannot copy " + request.hostPath;
        return {};
    }
    if (!request.pluginPath.empty()) {
        // This name also decides the settings file's name: "x.dll" gets "x.ini". The extra copies
        // get no settings file of their own.
        const std::string plugin = request.pluginName.empty()
                                       ? FileName(WindowsPath(request.pluginPath))
                                       : request.pluginName;
        if (!CopyFileW(Wide(WindowsPath(request.pluginPath)).c_str(),
                       (folder + L"\\" + Wide(plugin)).c_str(), FALSE)) {
            result.failure = "cannot copy " + request.pluginPath;
            return {};
        }
        for (const std::string& copy : request.pluginCopies) {
            if (!CopyFileW(Wide(WindowsPath(request.pluginPath)).c_str(),
                           (folder + L"\\" + Wide(copy)).c_str(), FALSE)) {
                result.failure = "cannot copy the plug-in as " + copy;
                return {};
            }
        }
        // Tests whether a text was given, not whether it has content: an empty text still creates
        // an empty file. Without a plug-in iniText is ignored.
        if (request.iniText &&
            !WriteTextFile(folder + L"\\" + Wide(Stem(plugin)) + L".ini", *request.iniText)) {
            result.failure = "cannot write the settings file";
            return {};
        }
    }
    for (const std::string& other : request.otherPlugins) {
        if (!CopyInto(folder, other)) {
            result.failure = "cannot copy " + other;
            return {};
        }
    }
    return {folder, exe};
}

// A started host: its process and thread, the read end of its standard output and, when asked
// for, the write end of its standard input.
struct StartedHost {
    ChildProcess child;
    Handle output, input;
};

bool StartHost(const HostRunRequest& request, const HostPlace& place, const std::string& folder,
               bool withInput, StartedHost& started, HostRunResult& result)
{
    // TRUE makes the handles created with it inheritable, which the child needs for its ends. The
    // ends kept here are made non-inheritable again below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    if (!CreatePipe(&readRaw, &writeRaw, &inherit, 0)) {
        result.failure = "no pipe";
        return false;
    }
    started.output = Handle(readRaw);
    // Local on purpose: this process must give up its write end on return, or the reader would
    // never see the output end after the host exits.
    Handle writeEnd(writeRaw);
    SetHandleInformation(started.output.Get(), HANDLE_FLAG_INHERIT, 0);
    Handle inputRead;
    if (withInput) {
        if (!CreatePipe(&readRaw, &writeRaw, &inherit, 0)) {
            result.failure = "no pipe";
            return false;
        }
        inputRead = Handle(readRaw);
        started.input = Handle(writeRaw);
        // If the host inherited the write end of its own input, closing ours in Release would not
        // give it an end of file.
        SetHandleInformation(started.input.Get(), HANDLE_FLAG_INHERIT, 0);
    }
    const std::string errorsPath = folder + "\\stderr.txt";
    // Standard error goes to a file, so it needs no second reader thread. The file lies in the
    // temporary folder's root, even when the host runs in a subfolder.
    Handle errorFile(CreateFileA(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));

    std::vector<std::wstring> args;
    for (const std::string& arg : request.args) {
        args.push_back(Wide(arg, CP_UTF8));
    }
    started.child = ChildProcess(place.exe, args, place.folder, inputRead.Get(), writeEnd.Get(),
                                 errorFile.Get());
    result.started = started.child.Started();
    if (!result.started) {
        result.failure =
            "CreateProcess failed, error " + std::to_string(started.child.StartError());
        return false;
    }
    return true;
}

// Waits for the host to exit (terminating it after the timeout) and fills in the result from
// its output and its standard error file.
void FinishHost(const std::string& folder, StartedHost& started, std::string output,
                HostRunResult& result)
{
    // Both callers have already called WaitOrEnd and joined their reader thread.
    result.exitCode = started.child.ExitCode();
    result.output = std::move(output);
    result.values = ParseKeyValues(result.output);
    // Sharing for writing lets this open succeed even if some process still has the file open for
    // writing. If it fails, errors stays empty.
    Handle errorRead(CreateFileA((folder + "\\stderr.txt").c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (errorRead.Get() != INVALID_HANDLE_VALUE) {
        result.errors = ReadAll(errorRead.Get());
    }
}

}  // namespace

HostRunResult RunHost(const HostRunRequest& request)
{
    HostRunResult result;
    // Declared before started, so it is destroyed after it: the handles to the process and pipes
    // go first, then the files are deleted.
    TempFolder folder;
    const HostPlace place = PrepareFolder(request, folder, result);
    StartedHost started;
    if (place.exe.empty() || !StartHost(request, place, folder.Path(), false, started, result)) {
        return result;
    }
    std::string output;
    // Writes output without a lock; that is sound because this thread only touches output again
    // after the join.
    std::thread reader([&] { output = ReadAll(started.output.Get()); });
    result.timedOut = started.child.WaitOrEnd(request.timeoutMs);
    // Comes after the wait, since the read ends only when the host's end of the pipe closes, by
    // its exit or its termination.
    reader.join();
    FinishHost(folder.Path(), started, std::move(output), result);
    return result;
}

// Lives on the heap, so the reader thread's reference to it stays valid. folder precedes started
// for the same destruction order as in RunHost.
struct LiveHost::State {
    HostRunRequest request;
    TempFolder folder;
    HostPlace place;
    StartedHost started;
    HostRunResult result;
    std::thread reader;
    // Guards output and ended, which the reader thread changes while other threads may look at
    // them.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    bool ended = false;  // the output pipe ended
    bool held = false;
    bool released = false;
};

LiveHost::LiveHost(const HostRunRequest& request) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.request = request;
    s.place = PrepareFolder(request, s.folder, s.result);
    if (s.place.exe.empty() ||
        !StartHost(request, s.place, s.folder.Path(), true, s.started, s.result)) {
        return;
    }
    s.reader = std::thread([&s] {
        char buffer[4096];
        DWORD got = 0;
        // Reads outside the lock, so Values and Failure are not blocked while the host is silent.
        while (ReadFile(s.started.output.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            const std::lock_guard<std::mutex> lock(s.mutex);
            s.output.append(buffer, got);
            s.changed.notify_all();
        }
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.ended = true;
        s.changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(s.mutex);
    // The wait releases the mutex so that the reader can append; the condition is checked again
    // after each chunk. Any value of "held" satisfies it.
    s.changed.wait_for(lock, std::chrono::milliseconds(request.timeoutMs),
                       [&s] { return s.ended || ParseKeyValues(s.output).count("held") != 0; });
    // Evaluated anew, as the wait also returns on a timeout or at the end of the output. A host
    // that printed held=1 but whose output has already ended does not count as held.
    s.held = !s.ended && ParseKeyValues(s.output).count("held") != 0;
}

LiveHost::~LiveHost()
{
    // Release joins the reader; destroying a std::thread that is still joinable would end the
    // whole test process.
    if (state_->started.child.Pid() != 0 && !state_->released) {
        Release();
    }
}

bool LiveHost::Held() const
{
    // Settled in the constructor and not updated afterwards, not even by Release.
    return state_->held;
}

uint32_t LiveHost::Pid() const
{
    return state_->started.child.Pid();
}

std::string LiveHost::Folder() const
{
    // The root of the temporary tree, also when request.folderName put the host into a subfolder.
    return state_->folder.Path();
}

std::wstring LiveHost::HostPath() const
{
    return state_->place.exe;
}

std::string LiveHost::Failure() const
{
    // Checks in order of progress: setup or start errors first, then a started host that did not
    // reach the held state, with its output so far as evidence.
    if (!state_->result.failure.empty() || state_->started.child.Pid() == 0) {
        return state_->result.failure.empty() ? "not started" : state_->result.failure;
    }
    if (!state_->held) {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return "no held=1 in its output:\n" + state_->output;
    }
    return {};
}

std::map<std::string, std::string> LiveHost::Values() const
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return ParseKeyValues(state_->output);
}

HostRunResult LiveHost::Release()
{
    State& s = *state_;
    // A repeated call returns the stored result, so the wait and the join happen once.
    if (s.started.child.Pid() == 0 || s.released) {
        return s.result;
    }
    s.released = true;
    // Closing the write end gives the host an end of file on its standard input, the signal to
    // finish.
    s.started.input.Reset();
    s.result.timedOut = s.started.child.WaitOrEnd(s.request.timeoutMs);
    // Joined without holding the mutex, which the reader needs for its last chunk and for setting
    // ended.
    s.reader.join();
    std::string output;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        // Copied rather than moved, so Values and Failure still have the text after the release.
        output = s.output;
    }
    FinishHost(s.folder.Path(), s.started, std::move(output), s.result);
    return s.result;
}

}  // namespace aa::test
