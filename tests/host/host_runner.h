// Runs a test host in a real process: copies the host executable (and optionally a plug-in
// and its settings text) into a fresh temporary folder, starts it with arguments, captures its
// standard output, waits with a timeout and parses its key=value lines. Windows only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace aa::test {

struct HostRunRequest {
    std::string hostPath;                   // the host executable (a build path)
    std::vector<std::string> args;          // command-line arguments after the program name
    std::string pluginPath;                 // empty: no plug-in; else copied under its own name
    std::optional<std::string> iniText;     // written beside the plug-in as <plug-in name>.ini
    std::vector<std::string> otherPlugins;  // further plug-ins (build paths), copied beside it
    std::vector<std::string> pluginCopies;  // further file names the plug-in is copied under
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
