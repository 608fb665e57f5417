// Start-up and hand-off end to end: the real plug-in loaded by the test host as a plug-in
// loader loads it, the host calling its entry routine through the redirect.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_runner.h"
#include "host_variants.h"

namespace aa::test {
namespace {

std::string HostPath(const std::string& variant)
{
    const std::string path = HostVariantPath(variant);
    if (path.empty()) {
        ADD_FAILURE() << "no host variant " << variant;
    }
    return path;
}

HostRunResult RunWithPlugin(const std::string& variant, std::optional<std::string> ini = std::nullopt)
{
    HostRunRequest request;
    request.hostPath = HostPath(variant);
    request.args = {"1920", "1080"};
    request.pluginPath = kPluginPath;
    request.iniText = std::move(ini);
    HostRunResult result = RunHost(request);
    EXPECT_TRUE(result.started) << result.failure;
    EXPECT_FALSE(result.timedOut) << variant;
    EXPECT_EQ(result.exitCode, 0u) << variant << "\n" << result.errors;
    return result;
}

// The offset site reads HorizontalOffset (106.66666 at 16:9) once the patch routine has run.
constexpr const char* kPatchedOffset = "0x42D55554";

TEST(StartupEndToEnd, DirectAttachRedirectsBeforeTheEntryPointReturnsWithoutAThread)
{
    const HostRunResult run = RunWithPlugin("formA");
    EXPECT_EQ(run.Value("plugins_loaded"), "1");
    const std::string bytes = run.Value("entry_at_load");
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 2), "E9") << "jump in place when LoadLibrary returned";
    EXPECT_EQ(bytes.substr(10, 2), "00") << "the displaced instruction's sixth byte stays";
    EXPECT_EQ(run.Value("threads_added_by_load"), "0");
    EXPECT_EQ(run.Value("offset"), kPatchedOffset);
}

TEST(StartupEndToEnd, SettingsAbsentSkipsTheIntroAndReturnsToTheCallerIntact)
{
    const HostRunResult run = RunWithPlugin("formA");
    EXPECT_EQ(run.Value("intro_played"), "0");
    EXPECT_EQ(run.Value("regs_ok"), "1") << "esp, ebx, esi, edi, ebp across the entry call";
    EXPECT_EQ(run.Value("entry_eax"), "0x00000001");
}

TEST(StartupEndToEnd, SkipIntroZeroPlaysTheIntroInFullAfterThePatches)
{
    const HostRunResult run = RunWithPlugin("formA", "[MAIN]\nSkipIntro=0\n");
    EXPECT_EQ(run.Value("intro_played"), "1");
    EXPECT_EQ(run.Value("intro_frame_ok"), "1") << "the routine ran on its own 0x104-byte frame";
    EXPECT_EQ(run.Value("intro_regs_ok"), "1");
    EXPECT_EQ(run.Value("regs_ok"), "1");
    EXPECT_EQ(run.Value("offset"), kPatchedOffset) << "patched before the routine's body ran";
}

TEST(StartupEndToEnd, TwoByteSiteIsNoppedAndItsAbsenceStillGetsTheJump)
{
    HostRunRequest unpatched;
    unpatched.hostPath = HostPath("formA");
    EXPECT_EQ(RunHost(unpatched).Value("twobyte"), "jumped");
    EXPECT_EQ(RunWithPlugin("formA").Value("twobyte"), "fell_through");

    const HostRunResult without = RunWithPlugin("notwobyte");
    EXPECT_EQ(without.Value("entry_at_load").substr(0, 2), "E9");
    EXPECT_EQ(without.Value("offset"), kPatchedOffset);
    EXPECT_EQ(without.Value("regs_ok"), "1");
}

TEST(StartupEndToEnd, OfTwoEntryRoutinesOnlyTheLowerIsRedirected)
{
    const HostRunResult run = RunWithPlugin("entrytwice");
    EXPECT_EQ(run.Value("entry_at_load").substr(0, 2), "E9");
    EXPECT_EQ(run.Value("entry2_untouched"), "1");
    EXPECT_EQ(run.Value("entry2_ran"), "1") << "the higher routine still runs as the host's own";
    EXPECT_EQ(run.Value("intro_played"), "0");
}

// Packed hosts restore their entry routine only after the plug-ins are loaded; the wait thread
// must find it and hand over before the host calls it, every time.
TEST(StartupEndToEnd, DeferredAttachNeverMissesTheHandOver)
{
    constexpr int kRunsPerVariant = 150;
    for (const char* variant : {"packed", "packedlate"}) {
        std::atomic<int> next{0}, handedOver{0}, failures{0};
        std::string firstFailure;
        std::atomic_flag failureTaken = ATOMIC_FLAG_INIT;
        auto worker = [&] {
            for (int i = next++; i < kRunsPerVariant; i = next++) {
                HostRunRequest request;
                request.hostPath = HostPath(variant);
                request.args = {"1920", "1080"};
                request.pluginPath = kPluginPath;
                const HostRunResult run = RunHost(request);
                const bool ok = run.started && !run.timedOut && run.exitCode == 0 &&
                                run.Value("entry_at_load").substr(0, 2) != "E9" &&
                                run.Value("threads_added_by_load") == "1" && run.Value("intro_played") == "0" &&
                                run.Value("regs_ok") == "1" && run.Value("offset") == kPatchedOffset;
                if (ok) {
                    ++handedOver;
                } else {
                    ++failures;
                    if (!failureTaken.test_and_set()) {
                        firstFailure = run.output + run.errors + run.failure;
                    }
                }
            }
        };
        // Each packed host's wait thread spins until the routine appears: leave cores for the
        // hosts' own threads, or a loaded machine would test the scheduler instead.
        const unsigned parallel = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < parallel; ++w) {
            workers.emplace_back(worker);
        }
        for (std::thread& t : workers) {
            t.join();
        }
        EXPECT_EQ(handedOver.load(), kRunsPerVariant) << variant << ": first failing run:\n" << firstFailure;
        EXPECT_EQ(failures.load(), 0) << variant;
    }
}

// Runs every request at once, each in its own process; the results in request order.
std::vector<HostRunResult> RunHostsAtOnce(const std::vector<HostRunRequest>& requests)
{
    std::vector<HostRunResult> results(requests.size());
    std::vector<std::thread> runners;
    for (size_t i = 0; i < requests.size(); ++i) {
        runners.emplace_back([&, i] { results[i] = RunHost(requests[i]); });
    }
    for (std::thread& t : runners) {
        t.join();
    }
    return results;
}

HostRunRequest PluginRun(const std::string& variant, std::vector<std::string> args = {},
                         std::vector<std::string> copies = {})
{
    HostRunRequest request;
    request.hostPath = HostPath(variant);
    request.args = {"1920", "1080"};
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.pluginPath = kPluginPath;
    request.pluginCopies = std::move(copies);
    return request;
}

void ExpectCleanRun(const HostRunResult& run, const std::string& what)
{
    EXPECT_TRUE(run.started) << what << ": " << run.failure;
    EXPECT_FALSE(run.timedOut) << what;
    EXPECT_EQ(run.exitCode, 0u) << what << "\n" << run.output << run.errors;
}

// A second copy of the plug-in in the folder (another file name, same module contents) finds
// the first one active and does nothing: no wait thread, no write. Two processes run at once,
// each with two copies, so the marker is per process: both are patched.
TEST(StartupEndToEnd, OfTwoCopiesInOneProcessOnlyOneIsActive)
{
    const std::vector<std::string> copy = {"Copy of anyaspect.asi"};
    const std::vector<HostRunResult> runs =
        RunHostsAtOnce({PluginRun("formA", {}, copy), PluginRun("packed", {}, copy), PluginRun("formA")});
    const char* names[] = {"formA, two copies", "packed, two copies", "formA, one copy"};
    for (size_t i = 0; i < runs.size(); ++i) {
        const HostRunResult& run = runs[i];
        ExpectCleanRun(run, names[i]);
        EXPECT_EQ(run.Value("plugins_loaded"), i == 2 ? "1" : "2") << names[i];
        EXPECT_EQ(run.Value("offset"), kPatchedOffset) << names[i];
        EXPECT_EQ(run.Value("intro_played"), "0") << names[i];
        EXPECT_EQ(run.Value("regs_ok"), "1") << names[i];
        EXPECT_EQ(run.Value("twobyte"), "fell_through") << names[i];
    }
    EXPECT_EQ(runs[0].Value("entry_at_load").substr(0, 2), "E9");
    EXPECT_EQ(runs[0].Value("threads_added_by_load"), "0") << "the second copy started no wait thread";
    EXPECT_EQ(runs[1].Value("threads_added_by_load"), "1") << "one wait thread for two copies";
}

// A wait that cannot succeed (the entry routine absent, or already redirected by another copy)
// costs next to nothing once the first seconds are over: the process's CPU time over the 3 s
// from 12 s after attach, while the host only sleeps, stays below 5% of one core. The packed
// host restores its routine after that window, and the late hand-over still happens.
TEST(StartupEndToEnd, AWaitThatCannotSucceedCostsAlmostNoProcessorTime)
{
    constexpr int kWindowMs = 3000;
    const std::string idle = "idle=12000," + std::to_string(kWindowMs);
    HostRunRequest absent = PluginRun("packed", {idle});
    HostRunRequest copies = PluginRun("formA", {idle}, {"Copy of anyaspect.asi"});
    absent.timeoutMs = copies.timeoutMs = 60000;
    const std::vector<HostRunResult> runs = RunHostsAtOnce({absent, copies});
    const char* names[] = {"entry routine absent", "two copies"};
    for (size_t i = 0; i < runs.size(); ++i) {
        const HostRunResult& run = runs[i];
        ExpectCleanRun(run, names[i]);
        ASSERT_TRUE(run.Has("idle_cpu_ms")) << names[i] << "\n" << run.output;
        const int cpuMs = std::stoi(run.Value("idle_cpu_ms"));
        std::printf("[ figure ] %s: %d ms of CPU over %d ms\n", names[i], cpuMs, kWindowMs);
        EXPECT_LT(cpuMs, kWindowMs / 20) << names[i];
        EXPECT_EQ(run.Value("offset"), kPatchedOffset) << names[i] << ": handed over after the window";
    }
}

// The two-byte site appears 100 ms after the entry routine (an unpacker writing the image in
// order): the patch routine finds and writes it when the host calls the entry routine.
TEST(StartupEndToEnd, ATwoByteSiteThatAppearsAfterTheHandOverIsWrittenByThePatchRoutine)
{
    const HostRunResult run = RunWithPlugin("twobytelate");
    EXPECT_NE(run.Value("entry_at_load").substr(0, 2), "E9");
    EXPECT_EQ(run.Value("offset"), kPatchedOffset);
    EXPECT_EQ(run.Value("twobyte"), "fell_through");

    HostRunRequest unpatched;
    unpatched.hostPath = HostPath("twobytelate");
    EXPECT_EQ(RunHost(unpatched).Value("twobyte"), "jumped") << "the host's own flow takes the jump";
}

// While the wait thread searches, the host's header is scrambled, zeroed or unreadable, or a
// page of its code is a guard page, as protectors do after start. Each attempt then ends
// without a match and without a crash; once the host is whole again the hand-over happens.
TEST(StartupEndToEnd, AnUnreadableOrScrambledImageDuringTheWaitIsSurvived)
{
    const char* kinds[] = {"header_junk", "header_zero", "header_noaccess", "guard_page"};
    std::vector<HostRunRequest> requests;
    for (const char* kind : kinds) {
        requests.push_back(PluginRun("packed", {std::string("fault=") + kind}));
    }
    const std::vector<HostRunResult> runs = RunHostsAtOnce(requests);
    for (size_t i = 0; i < runs.size(); ++i) {
        const HostRunResult& run = runs[i];
        ExpectCleanRun(run, kinds[i]);
        EXPECT_EQ(run.Value("fault"), kinds[i]);
        EXPECT_EQ(run.Value("threads_added_by_load"), "1") << kinds[i];
        EXPECT_EQ(run.Value("offset"), kPatchedOffset) << kinds[i];
        EXPECT_EQ(run.Value("regs_ok"), "1") << kinds[i];
    }
    EXPECT_EQ(runs[3].Value("guard_hit"), "1") << "the search reached the guard page";
}

}  // namespace
}  // namespace aa::test
