// The checker over every variant of the test host: the verdict it gives is what the plug-in
// does to that host (the end-to-end tests show the plug-in's side), and the real checker
// executable under Wine reports it, and the installation around it, with the right exit status.
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/host_runner.h"
#include "host_variants.h"
#include "support/file_tree.h"
#include "tools/check/model/check_report.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

// Opened as binary so that no line-end translation alters the image. A file that cannot be opened
// gives no bytes instead of an exception, so callers assert `ok` before they use the image.
MapResult MapFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return MapPeFile(
        std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

TEST(CheckerOnTestHosts, EveryVariantGetsItsVerdict)
{
    using V = Verdict;
    // The text is a part the summary must contain, and an empty one matches any summary. A partial
    // entry that names several steps also pins their order and the steps that fail with them:
    // without the continuation, both item calls are missing as well.
    const std::map<std::string, std::pair<Verdict, const char*>> expected = {
        {"formA", {V::AllSitesFound, ""}},
        {"formB", {V::AllSitesFound, ""}},
        {"formAB", {V::AllSitesFound, ""}},
        {"fmul10", {V::AllSitesFound, ""}},
        {"entrytwice", {V::AllSitesFound, ""}},
        {"splitheight", {V::AllSitesFound, ""}},
        {"shortdirs", {V::AllSitesFound, ""}},
        {"noform", {V::Partial, "width and height"}},
        {"onefld", {V::Partial, "first two loads of the factor"}},
        {"notwobyte", {V::Partial, "two-byte site"}},
        {"packed", {V::Partial, "entry routine not in the file"}},
        {"packedlate", {V::Partial, "entry routine not in the file"}},
        {"nocontinuation",
         {V::Partial, "item routine continuation; first item call; second item call"}},
        {"nofactor",
         {V::Partial, "host horizontal factor; multiplications by the factor; first two loads"}},
        {"nofov", {V::Partial, "field-of-view site"}},
        {"noresolution", {V::Partial, "resolution stores"}},
        {"nooffset", {V::Partial, "horizontal offset"}},
        {"nocalls", {V::Partial, "first item call; second item call"}},
        {"nodisplayload",
         {V::AllSitesFound,
          "(display-object variable unconfirmed: the game's load of it is not in"}},
        {"otherdisplayvar",
         {V::Partial, "display-object variable; first item call; second item call"}},
        {"readonlyhostmem",
         {V::Partial, "display-object variable; first item call; second item call"}},
        {"twobytelate", {V::Partial, "entry routine not in the file"}},
        {"packedbig", {V::Partial, "entry routine not in the file"}},
        {"encrypted", {V::Partial, "entry routine not in the file"}},
    };
    for (const test::HostVariantFile& variant : test::kHostVariants) {
        // A variant added to the host list without an entry here stops the test, so no host goes
        // without a stated verdict.
        const auto it = expected.find(variant.name);
        ASSERT_NE(it, expected.end()) << "no expected verdict for host variant " << variant.name;
        const MapResult mapped = MapFile(variant.path);
        ASSERT_TRUE(mapped.ok) << variant.name << ": " << mapped.error;
        const CheckReport report = CheckImage(mapped.image);
        // These expectations let the loop go on, so one run shows all the variants whose verdict
        // or summary differs.
        EXPECT_EQ(report.verdict, it->second.first) << variant.name << ": " << report.summary;
        EXPECT_NE(report.summary.find(it->second.second), std::string::npos)
            << variant.name << ": " << report.summary;
    }
}

// Uses the runner made for the test hosts, with the checker's path in place of a host's. Output,
// errors, exit code and time-out thus come back in the same form.
test::HostRunResult RunChecker(std::vector<std::string> args)
{
    test::HostRunRequest request;
    request.hostPath = ANYASPECT_CHECK_PATH;
    request.args = std::move(args);
    return test::RunHost(request);
}

// The path as this test process uses it, for copying the file. VariantPath below converts the same
// path to the Windows form that the checker expects on its command line.
std::string VariantPathOnDisk(const std::string& name)
{
    return test::HostVariantPath(name);
}

std::string VariantPath(const std::string& name)
{
    return test::WindowsPath(VariantPathOnDisk(name));
}

// Covers the exit statuses one by one: 0 for every site found, 1 for partial, 3 for a file that
// cannot be read and 5 for an install not done.
TEST(CheckerExecutable, ReportsExitStatusAndTextUnderWindows)
{
    const test::HostRunResult full = RunChecker({VariantPath("formA")});
    EXPECT_EQ(full.exitCode, 0u) << full.output << full.errors;
    EXPECT_NE(full.output.find("verdict: every site found"), std::string::npos) << full.output;

    // 14 data directories, SizeOfOptionalHeader 0xE0: the section table where Windows finds it.
    const test::HostRunResult shortDirectories = RunChecker({VariantPath("shortdirs")});
    EXPECT_EQ(shortDirectories.exitCode, 0u) << shortDirectories.output << shortDirectories.errors;
    EXPECT_NE(shortDirectories.output.find("verdict: every site found"), std::string::npos)
        << shortDirectories.output;

    // The entry routine is hidden but the host is still recognised by its resolution stores, hence
    // 1 for partial and not the status of an unknown game.
    const test::HostRunResult packed = RunChecker({VariantPath("packed")});
    EXPECT_EQ(packed.exitCode, 1u);
    EXPECT_NE(packed.output.find("the plug-in will wait for it"), std::string::npos)
        << packed.output;

    // The output has to begin with the brace, because any line of text before it would break a
    // program that parses the JSON.
    const test::HostRunResult json = RunChecker({"--json", VariantPath("nofov")});
    EXPECT_EQ(json.exitCode, 1u);
    EXPECT_EQ(json.output.front(), '{');
    EXPECT_NE(json.output.find("\"exitStatus\": 1"), std::string::npos) << json.output;

    // The whole error text is compared, with the line end as Windows writes it in text mode.
    // Standard output has to stay empty, so a script reading it gets no half report.
    const test::HostRunResult missing = RunChecker({"C:\\no\\such\\game.exe"});
    EXPECT_EQ(missing.exitCode, 3u);
    EXPECT_EQ(missing.errors, "anyaspect-check: C:\\no\\such\\game.exe: no such file\r\n");
    EXPECT_TRUE(missing.output.empty());

    // A shortcut is told apart by its name, before anything is read or installed.
    for (const char* option : {"", "--install"}) {
        // The file does not exist, so the answer can come from the name alone. The capital letters
        // in .LNK check that the case of the extension does not matter.
        std::vector<std::string> args = {"C:\\no\\such\\Game.LNK"};
        // The empty string means no option here; passing it on would hand the checker an extra,
        // empty argument.
        if (*option != 0) {
            args.insert(args.begin(), option);
        }
        const test::HostRunResult shortcut = RunChecker(args);
        // The same answer ends in two statuses: 5 when an install was asked for and not done, 3
        // when a check had nothing to read.
        EXPECT_EQ(shortcut.exitCode, *option != 0 ? 5u : 3u) << option;
        // rfind with position 0 can match at the start alone, so a result of 0 means that the
        // output begins with this text.
        EXPECT_EQ(shortcut.output.rfind(
                      "Game.LNK is a shortcut: drop the game's .exe itself, not a shortcut.", 0),
                  0u)
            << option << ": " << shortcut.output << shortcut.errors;
    }
}

// Runs in this process on the mapped images, without the checker executable. Since none of the
// variants imports a DLL that a loader could stand in for, the loader name has to stay at its
// default.
TEST(CheckerOnTestHosts, EveryVariantsImportsLeaveTheDefaultLoaderName)
{
    for (const test::HostVariantFile& variant : test::kHostVariants) {
        const MapResult mapped = MapFile(variant.path);
        ASSERT_TRUE(mapped.ok) << variant.name << ": " << mapped.error;
        const std::vector<std::string> imports = ImportedDllNames(mapped.image);
        // The comparison is exact, so both spellings that occur are listed. Finding the import
        // proves that the table was really read: an empty list would also pass the check for proxy
        // names below.
        const bool kernel32 =
            std::any_of(imports.begin(), imports.end(), [](const std::string& name) {
                return name == "KERNEL32.dll" || name == "kernel32.dll";
            });
        EXPECT_TRUE(kernel32) << variant.name << " imports " << imports.size() << " DLLs";
        const InstallReport report =
            DiagnoseInstallation(std::filesystem::path(variant.path), imports);
        EXPECT_TRUE(report.importedProxyNames.empty()) << variant.name;
        EXPECT_EQ(report.loaderName, "dinput8.dll") << variant.name;
    }
}

// A game folder for the real checker: `game` as game.exe and the given files ("<plug-in>" and
// "<loader>" stand for the built plug-in and the built dinput8.dll loader).
void Install(const test::FileTree& tree, const std::string& game,
             const std::vector<std::pair<std::string, std::string>>& files)
{
    // copy_file fails with an exception when the target exists, so each folder takes one game and
    // this function is called once for each tree.
    std::filesystem::copy_file(game, tree.Path("game.exe"));
    for (const auto& [path, bytes] : files) {
        if (bytes == "<plug-in>" || bytes == "<loader>") {
            // copy_file does not create folders, so the parent has to exist first, as for
            // scripts/anyaspect.asi.
            std::filesystem::create_directories(tree.Path(path).parent_path());
            std::filesystem::copy_file(
                bytes == "<plug-in>" ? test::kPluginPath : ANYASPECT_LOADER_PATH, tree.Path(path));
        } else {
            tree.Write(path, bytes);
        }
    }
}

TEST(CheckerExecutable, ReportsTheInstallationAndNeverWaitsWhenItsOutputIsRedirected)
{
    // The healthy folder: a game that imports dinput8.dll, the loader under that name, one copy of
    // the plug-in and a valid settings file. It must give no warnings at all.
    const test::FileTree good;
    // The formA host built to import dinput8.dll, as a game the project's loader serves does.
    Install(good, ANYASPECT_DINPUT8_GAME_PATH,
            {{"anyaspect.asi", "<plug-in>"},
             {"anyaspect.ini", "[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.1\r\n"},
             {"dinput8.dll", "<loader>"}});  // the project's own loader as built
    const std::string goodExe = PathText(good.Path("game.exe"));
    // With nothing to warn about, strict may change neither the status nor the text, so both runs
    // go through the same expectations.
    for (const char* strict : {"", "--strict"}) {
        const test::HostRunResult run =
            RunChecker(*strict != 0 ? std::vector<std::string>{strict, goodExe}
                                    : std::vector<std::string>{goodExe});
        // A checker waiting for a key would hang here until the runner gives up, so the time-out
        // flag is what reveals it.
        EXPECT_FALSE(run.timedOut) << "a redirected checker must not wait for a key";
        EXPECT_EQ(run.exitCode, 0u) << run.output << run.errors;
        EXPECT_NE(
            run.output.find(
                "install  plug-in loader                 dinput8.dll: the AnyAspect loader built "
                "as "
                "dinput8.dll; the game imports it; under Wine dinput8=n,b from WINEDLLOVERRIDES; "
                "loaded"),
            std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("[MAIN] FOVFactor  = 1.1        from the file, line 3"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("installation: no warnings"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.rfind("answer   ready: the plug-in will be loaded by dinput8.dll (the "
                                   "AnyAspect loader) and anyaspect.asi will act, with SkipIntro 0 "
                                   "and FOVFactor 1.1 (from anyaspect.ini)",
                                   0),
                  0u)
            << "the answer comes first:\n"
            << run.output;
        EXPECT_EQ(run.output.find("Press any key"), std::string::npos) << run.output;
    }

    // Three problems: two copies, no loader, a comma for the decimal point.
    const test::FileTree poor;
    Install(poor, VariantPathOnDisk("formA"),
            {{"anyaspect.asi", "<plug-in>"},
             {"scripts/anyaspect.asi", "<plug-in>"},
             {"anyaspect.ini", "[MAIN]\r\nFOVFactor=1,2\r\n"}});
    const std::string poorExe = PathText(poor.Path("game.exe"));
    // The same folder is checked three times. Without strict the warnings are just reported and
    // the status is that of the compatible game, 0; with strict it becomes 4.
    const test::HostRunResult lenient = RunChecker({poorExe});
    EXPECT_EQ(lenient.exitCode, 0u) << "installation warnings leave the verdict alone";
    EXPECT_NE(lenient.output.find("installation: 3 warnings"), std::string::npos) << lenient.output;
    const test::HostRunResult strict = RunChecker({"--strict", poorExe});
    EXPECT_EQ(strict.exitCode, 4u) << strict.output;
    // The status is looked for twice, as the process's exit code and inside the JSON, because a
    // caller may rely on either one.
    const test::HostRunResult json = RunChecker({"--json", "--strict", poorExe});
    EXPECT_EQ(json.exitCode, 4u);
    EXPECT_NE(json.output.find("\"exitStatus\": 4"), std::string::npos) << json.output;
    // Four backslashes in this source are two in the output, which is JSON's escape for one: the
    // path is scripts\anyaspect.asi, relative to the game's folder and with the Windows separator.
    EXPECT_NE(
        json.output.find("\"pluginCopies\": [\"anyaspect.asi\", \"scripts\\\\anyaspect.asi\"]"),
        std::string::npos)
        << json.output;
    // Strict turns only a full verdict into 4, so this partial host keeps its 1.
    const test::HostRunResult partial = RunChecker({"--strict", VariantPath("nofov")});
    EXPECT_EQ(partial.exitCode, 1u) << "the compatibility verdict goes before warnings";
}

}  // namespace
}  // namespace aa::check
