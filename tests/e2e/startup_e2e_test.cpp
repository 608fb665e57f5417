// Start-up and hand-off end to end: the real plug-in loaded by the test host as a plug-in
// loader loads it, the host calling its entry routine through the redirect. Every run's whole
// output is compared with what the host prints unpatched, overlaid with what the plug-in does.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/plugin_expectations.h"

namespace aa::test {
namespace {

// A run at 1920 x 1080 with the plug-in and `ini` beside it.
PluginRun StartupRun(const std::string& variant, std::optional<std::string> ini = std::nullopt)
{
    PluginRun run = At(Row(1920, 1080), variant);
    run.ini = std::move(ini);
    return run;
}

// The variant run at 1920 x 1080 without the plug-in, its whole output compared with what it
// prints on its own.
HostRunResult CheckUnpatched(const std::string& variant)
{
    HostRunRequest request;
    request.hostPath = HostVariantPath(variant);
    request.args = {"1920", "1080"};
    const HostRunResult run = RunHost(request);
    ExpectRanCleanly(run);
    ExpectObservations(run, Unpatched(*FindExpected(variant), 1920, 1080));
    return run;
}

// Loaded directly (the entry routine is in the file): the jump is in place when LoadLibrary
// returns (entry_at_load), no thread was started, and with the settings absent the entry
// routine's body is skipped and its caller gets eax = 1 with its registers intact. The
// patches are in place before the body: with "SkipIntro" 0 it runs in full on its own
// 0x104-byte frame.
TEST(StartupEndToEnd, DirectAttachRedirectsAndBothExitsReturnIntact)
{
    PluginRun plays = StartupRun("formA", "[MAIN]\nSkipIntro=0\n");
    plays.introPlays = true;
    CheckRuns({StartupRun("formA"), plays});
}

// The two-byte site jumps past its code unpatched and falls through once the plug-in has put
// two NOPs there; a host without it still gets the jump and every display patch.
TEST(StartupEndToEnd, TwoByteSiteIsNoppedAndItsAbsenceStillGetsTheJump)
{
    EXPECT_EQ(CheckUnpatched("formA").Value("twobyte"), "jumped");

    const std::vector<HostRunResult> results =
        CheckRuns({StartupRun("formA"), StartupRun("notwobyte")});
    EXPECT_EQ(results[0].Value("twobyte"), "fell_through");
    EXPECT_EQ(results[1].Value("twobyte"), "jumped");
}

// Of two routines that begin with the entry sequence only the lower is redirected; the higher
// keeps its bytes and still runs as the host's own.
TEST(StartupEndToEnd, OfTwoEntryRoutinesOnlyTheLowerIsRedirected)
{
    const std::vector<HostRunResult> results = CheckRuns({StartupRun("entrytwice")});
    EXPECT_EQ(results[0].Value("entry2_untouched"), "1");
    EXPECT_EQ(results[0].Value("entry2_ran"), "1");
}

// Packed hosts restore their entry routine only after the plug-ins are loaded; a hooked start-up
// call must find it and hand over before the host calls it, every time.
TEST(StartupEndToEnd, DeferredAttachNeverMissesTheHandOver)
{
    constexpr int kRunsPerVariant = 150;
    for (const char* variant : {"packed", "packedlate"}) {
        const Observations expected = Expected(StartupRun(variant));
        std::atomic<int> next{0}, handedOver{0}, failures{0};
        std::string firstFailure;
        std::atomic_flag failureTaken = ATOMIC_FLAG_INIT;
        auto worker = [&] {
            for (int i = next++; i < kRunsPerVariant; i = next++) {
                const HostRunResult run = RunHost(RequestFor(StartupRun(variant)));
                // Whole output: the entry routine still packed at load, no thread started by
                // the load, the body skipped and every patch in place.
                const std::string mismatch = PluginObservationsMismatch(run, expected);
                if (mismatch.empty()) {
                    ++handedOver;
                } else {
                    ++failures;
                    if (!failureTaken.test_and_set()) {
                        firstFailure = mismatch + "\n" + run.output + run.errors + run.failure;
                    }
                }
            }
        };
        // Half the cores: a loaded machine would test the scheduler instead (the soak,
        // scripts/wait-soak.sh, runs 25 at once under load).
        const unsigned parallel = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < parallel; ++w) {
            workers.emplace_back(worker);
        }
        for (std::thread& t : workers) {
            t.join();
        }
        EXPECT_EQ(handedOver.load(), kRunsPerVariant) << variant << ": first failing run:\n"
                                                      << firstFailure;
        EXPECT_EQ(failures.load(), 0) << variant;
    }
}

// A second copy of the plug-in in the folder (another file name, same module contents) finds
// the first one active and does nothing: no second set of hooks, no write. Two processes run
// at once, each with two copies, so the marker is per process: both are patched. Neither
// process gets a thread at the load, packed or not.
TEST(StartupEndToEnd, OfTwoCopiesInOneProcessOnlyOneIsActive)
{
    PluginRun formA = StartupRun("formA");
    PluginRun packed = StartupRun("packed");
    formA.copies = packed.copies = {"Copy of anyaspect.asi"};
    const std::vector<HostRunResult> runs = CheckRuns({formA, packed, StartupRun("formA")});
    EXPECT_EQ(runs[0].Value("threads_added_by_load"), "0") << "direct hand-over";
    EXPECT_EQ(runs[1].Value("threads_added_by_load"), "0") << "packed: no thread at the load";
}

// A host that unpacks at any moment, early, after the first seconds or late in the first
// minute, and calls its entry routine 1 ms after the C runtime's start-up calls that follow
// the unpacking: the hand-over happens within those calls, every time. On a 48 MiB image, where
// one search takes milliseconds. (The 50-run soak of each case: scripts/wait-soak.sh.)
TEST(StartupEndToEnd, ALateUnpackIsNeverMissed)
{
    constexpr int kRunsPerDelay = 3;
    std::vector<PluginRun> runs;
    for (const int delayMs : {40'000, 11'000, 500}) {  // the longest first: one round of processes
        for (int i = 0; i < kRunsPerDelay; ++i) {
            PluginRun run = StartupRun("packedbig");
            run.args.push_back("unpack=" + std::to_string(delayMs) + ",1");
            run.timeoutMs = 90'000;
            runs.push_back(run);
        }
    }
    CheckRuns(runs);
}

// A wait that cannot succeed (the entry routine absent, or already redirected by another copy)
// costs next to nothing after its first half second: the process's CPU time over the 10 s from
// 1 s after attach, while the host only sleeps, stays far below what a spinning or fixed-pace
// wait costs (2% of one core here; the soak measures the 0.5% target), on a 48 MiB image. The packed host restores its routine after that window, and the late hand-over still
// happens.
TEST(StartupEndToEnd, AWaitThatCannotSucceedCostsAlmostNoProcessorTime)
{
    constexpr int kWindowMs = 10'000;
    const std::string idle = "idle=1000," + std::to_string(kWindowMs);
    std::vector<PluginRun> runs = {StartupRun("packedbig"), StartupRun("formA")};
    runs[1].copies = {"Copy of anyaspect.asi"};
    std::vector<HostRunRequest> requests;
    for (PluginRun& run : runs) {
        run.args.push_back(idle);
        run.extra = {{"idle_window_ms", std::to_string(kWindowMs)}};
        run.timeoutMs = 60000;
        requests.push_back(RequestFor(run));
    }
    const std::vector<HostRunResult> results = RunEach(requests, RunHost);
    const char* names[] = {"entry routine absent (48 MiB)", "two copies"};
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const HostRunResult& run = results[i];
        ASSERT_TRUE(run.Has("idle_cpu_ms")) << run.output;
        const int cpuMs = std::stoi(run.Value("idle_cpu_ms"));
        std::printf("[ figure ] %s: %d ms of CPU over %d ms\n", names[i], cpuMs, kWindowMs);
        // A wait that spins or polls at a fixed short pace costs a good part of a core; the
        // figure itself (under 0.5% of a core) is measured by the soak (scripts/wait-soak.sh),
        // away from the parallel test run, whose load moves it by tens of milliseconds.
        EXPECT_LT(cpuMs, kWindowMs / 50) << "CPU of the wait over the window, in ms";
        // Handed over after the window: everything else as in any run.
        Observations expected = Expected(runs[i]);
        expected["idle_cpu_ms"] = run.Value("idle_cpu_ms");
        ExpectPluginObservations(run, expected);
    }
}

// The two-byte site appears 100 ms after the entry routine (an unpacker writing the image in
// order): the patch routine finds and writes it when the host calls the entry routine, where
// the host's own flow takes the jump.
TEST(StartupEndToEnd, ATwoByteSiteThatAppearsAfterTheHandOverIsWrittenByThePatchRoutine)
{
    const std::vector<HostRunResult> runs = CheckRuns({StartupRun("twobytelate")});
    EXPECT_EQ(runs[0].Value("twobyte"), "fell_through");

    EXPECT_EQ(CheckUnpatched("twobytelate").Value("twobyte"), "jumped")
        << "the host's own flow takes the jump";
}

// While the host's hooked calls look and search (it calls GetTickCount every 5 ms meanwhile),
// its header is scrambled, zeroed or unreadable, or a page of its code is a guard page, as
// protectors do after start. Each attempt then ends without a match and without a crash; once
// the host is whole again the hand-over happens.
TEST(StartupEndToEnd, AnUnreadableOrScrambledImageDuringTheWaitIsSurvived)
{
    std::vector<PluginRun> runs;
    for (const char* kind : {"header_junk", "header_zero", "header_noaccess", "guard_page"}) {
        PluginRun run = StartupRun("packed");
        run.args.push_back(std::string("fault=") + kind);
        run.extra = {{"fault", kind}};
        if (std::string(kind) == "guard_page") {
            run.extra["guard_hit"] = "1";  // the search reached the guard page
        }
        runs.push_back(run);
    }
    CheckRuns(runs);
}

// A module that loads after the plug-in leaves a page of the host's code a guard page, or
// unreadable, for good, and every site lies behind it. The patch routine's searches read the
// guard page once its guard is gone and go on past the unreadable one: every site is patched.
TEST(StartupEndToEnd, APageLeftGuardedOrUnreadableInTheCodeHidesNoSite)
{
    std::vector<PluginRun> runs;
    for (const char* kind : {"guard_page_left", "noaccess_page_left"}) {
        PluginRun run = StartupRun("formA");
        run.args.push_back(std::string("fault=") + kind);
        run.extra = {{"fault", kind}};
        runs.push_back(run);
    }
    CheckRuns(runs);
}

// A program that is not the game (its code never changes, no entry routine ever appears) makes
// the C runtime's start-up calls and then calls GetTickCount and QueryPerformanceCounter every
// 10 ms, as a frame loop does. The plug-in leaves no thread in it, and its process heap as an
// empty plug-in of the same file name leaves it; past the hooks' minute the hooked functions'
// first bytes are as before the load (the five before them as before, or NOP fill).
TEST(StartupEndToEnd, AProgramThatIsNotTheGameKeepsItsThreadsHeapAndFunctions)
{
    auto request = [](const std::string& plugin, int ms) {
        HostRunRequest r;
        r.hostPath = HostVariantPath("packed");
        r.args = {"nogame=" + std::to_string(ms)};
        r.pluginPath = plugin;
        r.pluginName = "anyaspect.asi";
        r.timeoutMs = 150'000;
        return r;
    };
    const std::vector<HostRunResult> runs = RunEach(
        std::vector<HostRunRequest>{request(kPluginPath, 1'500), request(kEmptyPluginPath, 1'500),
                                    request(kPluginPath, 62'000)},
        RunHost);
    for (const HostRunResult& run : runs) {
        ExpectRanCleanly(run);
    }
    const HostRunResult& plugin = runs[0];
    const HostRunResult& empty = runs[1];
    const HostRunResult& minute = runs[2];
    for (const HostRunResult* run : {&plugin, &minute}) {
        EXPECT_EQ(run->Value("threads_added_by_load"), "0");
        EXPECT_EQ(run->Value("nogame_threads_added"), "0") << "after the frame loop";
    }
    ASSERT_TRUE(empty.Has("heap_entries")) << empty.output << empty.errors;
    for (const auto& [key, value] : empty.values) {
        if (key.rfind("heap_", 0) == 0) {
            EXPECT_EQ(plugin.Value(key), value) << key << " (address, size, flags): the plug-in's "
                                                << "process heap against the empty plug-in's";
        }
    }
    EXPECT_EQ(plugin.Value("heap_entries"), empty.Value("heap_entries"));
    for (const char* name : {"GetTickCount", "QueryPerformanceCounter", "GetSystemTimeAsFileTime",
                             "GetModuleHandleA", "GetStartupInfoA", "GetCommandLineA"}) {
        const std::string key = std::string("nogame_") + name;
        EXPECT_EQ(minute.Value(key), "as_before")
            << name << ", now_was_before: " << minute.Value(key + "_bytes");
    }
}

// A host whose code section (every site, a section of a few pages) is encrypted in place when
// the plug-in loads and decrypted by the host's own code later, at once or after 1.5 s; it
// calls its entry routine 1 ms after the C runtime's start-up calls that follow. Still patched.
TEST(StartupEndToEnd, ACodeSectionDecryptedInPlaceLaterIsStillPatched)
{
    std::vector<PluginRun> runs;
    for (const char* unpack : {"unpack=0,1", "unpack=1500,1"}) {
        PluginRun run = StartupRun("encrypted");
        run.args.push_back(unpack);
        runs.push_back(run);
    }
    CheckRuns(runs);
}

}  // namespace
}  // namespace aa::test
