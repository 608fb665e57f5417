// Start-up and hand-off end to end: the real plug-in loaded by the test host as a plug-in
// loader loads it, the host calling its entry routine through the redirect. Every run's whole
// output is compared with what the host prints unpatched, overlaid with what the plug-in does.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/plugin_run.h"

namespace aa::test {
namespace {

// A run at 1920 x 1080 with the plug-in and `ini` beside it.
PluginRun StartupRun(const std::string& variant, std::optional<std::string> ini = std::nullopt)
{
    PluginRun run = At(Row(1920, 1080), variant);
    run.ini = std::move(ini);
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
    HostRunRequest unpatched;
    unpatched.hostPath = HostVariantPath("formA");
    unpatched.args = {"1920", "1080"};
    const HostRunResult run = RunHost(unpatched);
    ExpectRanCleanly(run);
    ExpectObservations(run, Unpatched(*FindExpected("formA"), 1920, 1080));
    EXPECT_EQ(run.Value("twobyte"), "jumped");

    const std::vector<HostRunResult> results = CheckRuns({StartupRun("formA"), StartupRun("notwobyte")});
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

// Packed hosts restore their entry routine only after the plug-ins are loaded; the wait thread
// must find it and hand over before the host calls it, every time.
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
                // Whole output: the entry routine still packed at load, the wait thread
                // started by the load, the body skipped and every patch in place.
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

}  // namespace
}  // namespace aa::test
