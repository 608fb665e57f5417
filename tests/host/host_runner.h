// Runs a test host in a real process: copies the host executable (and optionally a plug-in
// and its settings text) into a fresh temporary folder, starts it with arguments, captures its
// standard output, waits with a timeout and parses its key=value lines. Windows only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace aa::test {

struct HostRunRequest {
    std::string hostPath;                   // the host executable (a build path)
    std::vector<std::string> args;          // command-line arguments after the program name (UTF-8)
    std::string pluginPath;                 // empty: no plug-in; else copied under its own name
    std::string pluginName;                 // when set, the file name it is copied under instead
    std::optional<std::string> iniText;     // written beside the plug-in as <plug-in name>.ini
    std::vector<std::string> otherPlugins;  // further plug-ins (build paths), copied beside it
    std::vector<std::string> pluginCopies;  // further file names the plug-in is copied under
    // Non-empty: the host and its files go into a subfolder of this name, the host under
    // `hostName` ("": its own); wide, so that names the ANSI code page lacks can be tried.
    std::wstring folderName;
    std::wstring hostName;
    unsigned timeoutMs = 30000;
};

struct HostRunResult {
    bool started = false;   // CreateProcess succeeded
    bool timedOut = false;  // still running at the timeout (then terminated)
    uint32_t exitCode = 0;
    std::string output;   // standard output as written
    std::string errors;   // standard error as written
    std::string failure;  // why the run could not be set up, empty when it could
    std::map<std::string, std::string> values;  // key=value lines of output; the last one wins

    bool Has(const std::string& key) const { return values.count(key) != 0; }
    // The value of key, or "" when absent.
    std::string Value(const std::string& key) const;
};

// Runs the host as described; never throws for a failing host.
HostRunResult RunHost(const HostRunRequest& request);

// A host started with "hold" or "hold=start" among its arguments and kept running until
// Release, for tests that look at it from another process. Its process handle stays open until
// destruction, so its id stays its own even after it has exited.
class LiveHost {
public:
    // Starts it and waits (request.timeoutMs at most) until it prints held=1 or ends.
    explicit LiveHost(const HostRunRequest& request);
    ~LiveHost();
    LiveHost(const LiveHost&) = delete;
    LiveHost& operator=(const LiveHost&) = delete;

    bool Held() const;              // held=1 came before the timeout and the process runs
    uint32_t Pid() const;           // 0 when it could not be started
    std::string Folder() const;     // its temporary folder, as Windows sees it
    std::wstring HostPath() const;  // the host's full path (in request.folderName when given)
    std::string Failure() const;    // why it could not be set up or started, else ""
    // The key=value lines it printed up to held=1.
    std::map<std::string, std::string> Values() const;
    // Ends its standard input and waits for it to exit (it is terminated after the request's
    // timeout); the whole run.
    HostRunResult Release();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// run(request) for every request, on 8 threads, so that several host processes run at a time;
// the results in request order.
template <typename Request, typename Run>
std::vector<HostRunResult> RunEach(const std::vector<Request>& requests, Run run)
{
    std::vector<HostRunResult> results(requests.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < requests.size(); i = next++) {
            results[i] = run(requests[i]);
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back(worker);
    }
    for (std::thread& t : workers) {
        t.join();
    }
    return results;
}

// The built executable of the host variant `name` (a build path), "" when no such variant is
// built.
std::string HostVariantPath(const std::string& name);

// A build-machine path as Windows sees it: "/x/y" becomes "Z:\x\y" (Wine maps Z: to /);
// other paths only get backslashes.
std::string WindowsPath(const std::string& path);

// The key=value lines of text ("\r\n" or "\n" line ends; lines without '=' are skipped).
std::map<std::string, std::string> ParseKeyValues(const std::string& text);

}  // namespace aa::test
