// The settings file end to end: the real plug-in in the test host reading its .ini, with
// another plug-in in the process that has made the C runtime's locale comma-decimal, and with
// the file saved as UTF-16LE. What the plug-in read shows in the host's output: FovMultiplier
// at the field-of-view site (`fov_unit`) and whether the intro ran (`intro_played`).
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_runner.h"
#include "host_variants.h"
#include "support/utf16_bytes.h"

namespace aa::test {
namespace {

struct SettingsRun {
    std::optional<std::string> ini;  // the settings file's bytes; none: no file
    bool commaLocale = false;        // the locale-setting plug-in beside the plug-in
    bool allocationFaults = false;   // the plug-in that fails some of the plug-in's allocations
};

// Runs the host at 1920 x 1080 for each case, eight at a time.
std::vector<HostRunResult> RunSettings(const std::vector<SettingsRun>& runs)
{
    std::vector<HostRunRequest> requests;
    for (const SettingsRun& run : runs) {
        HostRunRequest request;
        request.hostPath = HostVariantPath("formA");
        request.args = {"1920", "1080"};
        request.pluginPath = kPluginPath;
        request.iniText = run.ini;
        if (run.commaLocale) {
            request.otherPlugins.push_back(ANYASPECT_COMMA_LOCALE_PLUGIN);
        }
        if (run.allocationFaults) {
            request.otherPlugins.push_back(ANYASPECT_ALLOC_FAULT_PLUGIN);
        }
        requests.push_back(std::move(request));
    }
    const std::vector<HostRunResult> results = RunEach(requests, RunHost);
    for (size_t i = 0; i < runs.size(); ++i) {
        const HostRunResult& result = results[i];
        EXPECT_TRUE(result.started && !result.timedOut && result.exitCode == 0)
            << "run " << i << ": " << result.failure << "\n"
            << result.output << result.errors;
        EXPECT_EQ(result.Value("plugins_loaded"),
                  std::to_string(1 + runs[i].commaLocale + runs[i].allocationFaults))
            << "run " << i;
    }
    return results;
}

// The settings are read when the host calls its entry routine, after every plug-in has loaded,
// so the locale is in force then whichever plug-in the host loaded first.
TEST(SettingsEndToEnd, NumbersReadTheSameUnderACommaDecimalLocale)
{
    const char* const settings[] = {
        "[MAIN]\nSkipIntro=0\nFOVFactor=0.9\n",   // read as 0 by a locale-following atof
        "[MAIN]\nSkipIntro=0\nFOVFactor=1.25\n",  // read as 1
        "[MAIN]\nSkipIntro=0\nFOVFactor=1.5e0\n",
        "[MAIN]\nSkipIntro=0\nFOVFactor=0x1.8p0\n",
        "[MAIN]\nSkipIntro= 0\n",  // FOVFactor's default, through its "%f" text
    };
    std::vector<SettingsRun> runs;
    for (const char* ini : settings) {
        runs.push_back({ini, false});
        runs.push_back({ini, true});
    }
    runs.push_back({std::nullopt, false});  // no settings file: the default factor 1
    const std::vector<HostRunResult> results = RunSettings(runs);
    const std::string defaultFov = results.back().Value("fov_unit");
    ASSERT_FALSE(defaultFov.empty());
    for (size_t i = 0; i + 1 < runs.size(); i += 2) {
        SCOPED_TRACE(settings[i / 2]);
        const HostRunResult& plain = results[i];
        const HostRunResult& comma = results[i + 1];
        // The locale really was comma-decimal in the process.
        EXPECT_EQ(comma.Value("comma_locale"), "German_Germany.1252");
        EXPECT_EQ(comma.Value("comma_locale_half"), "0,5");
        EXPECT_FALSE(plain.Has("comma_locale"));
        EXPECT_EQ(comma.Value("fov_unit"), plain.Value("fov_unit"));
        EXPECT_EQ(comma.Value("intro_played"), "1");
        EXPECT_EQ(plain.Value("intro_played"), "1");
    }
    // The factors did change the field of view: 0.9, 1.25, 1.5 and the default all differ,
    // and the two spellings of 1.5 agree.
    const std::string fov09 = results[0].Value("fov_unit");
    const std::string fov125 = results[2].Value("fov_unit");
    const std::string fov15 = results[4].Value("fov_unit");
    EXPECT_NE(fov09, fov125);
    EXPECT_NE(fov125, fov15);
    EXPECT_NE(fov09, defaultFov);
    EXPECT_NE(fov125, defaultFov);
    EXPECT_EQ(results[6].Value("fov_unit"), fov15);
    EXPECT_EQ(results[8].Value("fov_unit"), defaultFov);
}

// Notepad's "Unicode": UTF-16LE behind its byte-order mark, with CR LF line ends, reads as the
// same settings as the file saved as UTF-8 (with or without its mark).
TEST(SettingsEndToEnd, FileSavedAsUtf16ReadsAsTheSameSettings)
{
    const std::u16string text = u"[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.5\r\n";
    const std::vector<SettingsRun> runs = {
        {std::string("[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.5\r\n"), false},
        {"\xEF\xBB\xBF[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.5\r\n", false},
        {Utf16LeBytes(u"\uFEFF" + text), false},
        {std::nullopt, false},
    };
    const std::vector<HostRunResult> results = RunSettings(runs);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].Value("intro_played"), "1");
        EXPECT_EQ(results[i].Value("fov_unit"), results[0].Value("fov_unit"));
    }
    EXPECT_NE(results[0].Value("fov_unit"), results[3].Value("fov_unit"));
    EXPECT_EQ(results[3].Value("intro_played"), "0");  // SkipIntro's default 1 skips the intro
}

// Quotes around a value, a habit from other games' settings files, read as the value inside
// them: each quoted file acts as the same file without its quotes. A factor that really is 0
// or negative still acts as it does unquoted, and differs from the factor 1.5.
TEST(SettingsEndToEnd, AQuotedValueActsAsTheValueInsideTheQuotes)
{
    struct Pair {
        const char* quoted;
        const char* plain;
    };
    const Pair pairs[] = {
        {"[MAIN]\nSkipIntro=\"0\"\nFOVFactor=\"1.5\"\n", "[MAIN]\nSkipIntro=0\nFOVFactor=1.5\n"},
        {"[MAIN]\nSkipIntro = \"0\" ; play it\nFOVFactor=\"0\"\n",
         "[MAIN]\nSkipIntro=0\nFOVFactor=0\n"},
        {"[MAIN]\nSkipIntro=\"0\"\nFOVFactor=\"-1\"\n", "[MAIN]\nSkipIntro=0\nFOVFactor=-1\n"},
    };
    std::vector<SettingsRun> runs;
    for (const Pair& pair : pairs) {
        runs.push_back({pair.quoted, false});
        runs.push_back({pair.plain, false});
    }
    const std::vector<HostRunResult> results = RunSettings(runs);
    for (size_t i = 0; i < runs.size(); i += 2) {
        SCOPED_TRACE(pairs[i / 2].quoted);
        EXPECT_EQ(results[i].Value("intro_played"), "1") << "SkipIntro=\"0\" plays the intro";
        EXPECT_EQ(results[i].Value("fov_unit"), results[i + 1].Value("fov_unit"))
            << "the field of view of the same value unquoted";
    }
    EXPECT_NE(results[0].Value("fov_unit"), results[2].Value("fov_unit")) << "1.5 against 0";
    EXPECT_NE(results[0].Value("fov_unit"), results[4].Value("fov_unit")) << "1.5 against -1";
}

// An exception thrown and caught inside the plug-in: beside it, a plug-in that fails every
// allocation of 701 bytes after the first makes the typed read's copy of a 700-character value
// (stored once by the parser, the first) raise std::bad_alloc in the plug-in's own C++ runtime.
// The read's handler gives the default, and the plug-in reads and patches on.
TEST(SettingsEndToEnd, AThrowInsideATypedReadGivesTheDefaultAndThePluginGoesOn)
{
    const std::string longFactor = "1.5" + std::string(697, '0');  // 1.5
    const std::string longZero(700, '0');                          // 0
    const std::string factorFails = "[MAIN]\nSkipIntro=0\nFOVFactor=" + longFactor + "\n";
    const std::string skipFails = "[MAIN]\nSkipIntro=" + longZero + "\nFOVFactor=1.5\n";
    const std::vector<SettingsRun> runs = {
        {factorFails, false, true}, {skipFails, false, true},     {factorFails, false, false},
        {skipFails, false, false},  {std::nullopt, false, false},
    };
    const std::vector<HostRunResult> results = RunSettings(runs);
    const std::string defaultFov = results[4].Value("fov_unit");
    const std::string fov15 = results[2].Value("fov_unit");
    ASSERT_FALSE(defaultFov.empty());
    ASSERT_NE(fov15, defaultFov) << "FOVFactor 1.5 read without faults";
    EXPECT_EQ(results[3].Value("fov_unit"), fov15);
    EXPECT_EQ(results[3].Value("intro_played"), "1") << "SkipIntro 0 read without faults";

    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "FOVFactor's read fails" : "SkipIntro's read fails");
        EXPECT_EQ(results[i].Value("alloc_fault_hooked"), "1") << results[i].output;
        EXPECT_NE(results[i].Value("alloc_faults"), "") << "no allocation was made to fail";
        EXPECT_EQ(results[i].Value("plugins_loaded"), "2");
    }
    // FOVFactor's default 1, after SkipIntro was read as stored.
    EXPECT_EQ(results[0].Value("fov_unit"), defaultFov);
    EXPECT_EQ(results[0].Value("intro_played"), "1");
    // SkipIntro's default 1 skips the intro; FOVFactor, read after the throw, is as stored.
    EXPECT_EQ(results[1].Value("intro_played"), "0");
    EXPECT_EQ(results[1].Value("fov_unit"), fov15);
}

}  // namespace
}  // namespace aa::test
