// Start-up and hand-off end to end: the real plug-in loaded by the test host as a plug-in
// loader loads it, the host calling its entry routine through the redirect.
#include <algorithm>
#include <atomic>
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

}  // namespace
}  // namespace aa::test
