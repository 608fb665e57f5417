// The answer over the model: which status wins when several apply, the settings of the copy
// that acts (none when none acts), the exit status with --strict, and both printers carrying
// the same answer first.
#include "tools/check/model/answer.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/synthetic_dll.h"
#include "tools/check/printers/report_json.h"
#include "tools/check/printers/report_text.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

// Judges how a compatibility verdict and an installation laid out as files combine into one
// answer. Except for the last, the tests follow one path: write the files into a tree, build a
// report with a chosen verdict, attach what DiagnoseInstallation finds, then compose the answer
// and compare its status, texts and settings. The report must be filled in before ComposeAnswer is
// called, because the answer is a separate value made from the report as it stands then. The
// loader and plug-in images defined first are shared by the tests, and the rows vary in where they
// are written and under which names.
const std::string kLoader =
    test::BuildDllFile({"dinput8.dll", "AnyAspect", "AnyAspect plug-in loader", "dinput8.dll", ""});
// Carries the same AnyAspect string as the loader but leaves the first string empty, where the
// loader has its DLL name. The tests write it at the top of the game's folder or under scripts,
// which decides which copy acts.
const std::string kPlugin =
    test::BuildDllFile({"", "AnyAspect", "AnyAspect plug-in", "anyaspect.asi", ""});

// Stands in for scanning an executable: the verdict is chosen freely, so a row can pair it with an
// unrelated state of the installation. The caller sets the install, strict and other fields
// afterwards.
CheckReport Compatibility(Verdict verdict)
{
    CheckReport report{};  // zeroed: the plan's resolution has no initialisers of its own
    report.verdict = verdict;
    // Only the UnknownHost text is looked for later, as "unsupported: not a game this plug-in
    // knows"; the other verdicts just need some summary.
    report.summary = verdict == Verdict::UnknownHost ? "not a game this plug-in knows" : "verdict";
    // The partial answer lists this text after "these places will not be adapted", so a Partial
    // report without it could not satisfy that row.
    if (verdict == Verdict::Partial) {
        report.notAdapted = "field-of-view site";
    }
    return report;
}

// One row of the status table. The rows are filled by position, so a new member belongs at the end
// with a default, like savedAs; inserted earlier, it would shift the values of the existing rows.
struct AnswerCase {
    const char* name;
    Verdict verdict;
    bool loader;      // the project's loader beside the game
    const char* ini;  // scripts\anyaspect.ini; nullptr: none
    // Turns a clean verdict into exit status 4 when the plug-in is not loaded or its settings draw
    // a finding; the same not-loaded installation without it exits 0. A Partial verdict gives 1
    // either way.
    bool strict;
    AnswerStatus status;
    // Follows the verdict first, so it need not match the answer's status: a Partial verdict with
    // no loader answers "not loaded" yet exits 1, while a clean verdict with no loader exits 4
    // under strict.
    int exitStatus;
    const char* summary;            // a piece of it
    // Searched for as a piece, so a row may stop early: the partial rows end after SkipIntro and
    // leave FOVFactor unchecked. Rows in which no copy acts expect null.
    const char* jsonSettings;       // the "settings" member as printed
    const char* savedAs = nullptr;  // scripts\anyaspect.ini.txt beside it, holding this
};

// When several states apply, unsupported wins over not loaded, then partial, then misconfigured,
// then ready. The settings are those the plug-in ends up with, not those the player meant: "abc"
// acts as 0, "1,2" as 1, and SkipIntro=no as 1. A value that is merely outside its useful range,
// such as 3, stays ready and only shows in the strict exit status.
TEST(Answer, StatusSettingsAndExitStatusFromOneModel)
{
    // clang-format off
    const AnswerCase cases[] = {
        {"ready", Verdict::AllSitesFound, true, "[MAIN]\nSkipIntro=0\nFOVFactor=1.5\n", true, AnswerStatus::Ready, 0,
         "ready: the plug-in will be loaded by dinput8.dll (the AnyAspect loader) and scripts",
         "\"settings\": {\"SkipIntro\": 0, \"FOVFactor\": 1.5}"},
        {"defaults", Verdict::AllSitesFound, true, nullptr, false, AnswerStatus::Ready, 0,
         "with SkipIntro 1 and FOVFactor 1.0 (the defaults: there is no scripts",
         "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 1}"},
        {"partial", Verdict::Partial, true, nullptr, true, AnswerStatus::Partial, 1,
         "; these places will not be adapted: field-of-view site", "\"settings\": {\"SkipIntro\": 1"},
        {"not loaded before partial", Verdict::Partial, false, nullptr, true, AnswerStatus::NotLoaded, 1,
         "not loaded: no plug-in loader beside the game", "\"settings\": null"},
        {"not loaded counts with --strict", Verdict::AllSitesFound, false, nullptr, true, AnswerStatus::NotLoaded, 4,
         "not loaded:", "\"settings\": null"},
        {"not loaded leaves the status alone without --strict", Verdict::AllSitesFound, false, nullptr, false,
         AnswerStatus::NotLoaded, 0, "not loaded:", "\"settings\": null"},
        {"unsupported before not loaded", Verdict::UnknownHost, false, nullptr, true, AnswerStatus::Unsupported, 2,
         "unsupported: not a game this plug-in knows", "\"settings\": null"},
        {"a factor that is not finite", Verdict::AllSitesFound, true, "[MAIN]\nFOVFactor=inf\n", true,
         AnswerStatus::Ready, 4, "FOVFactor inf", "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": \"inf\"}"},
        {"a factor outside its useful range acts as written", Verdict::AllSitesFound, true,
         "[MAIN]\nFOVFactor=3\n", true, AnswerStatus::Ready, 4, "FOVFactor 3.0",
         "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 3}"},
        {"no number in the value", Verdict::AllSitesFound, true, "[MAIN]\nFOVFactor=abc\n", true,
         AnswerStatus::Misconfigured, 4, "anyaspect.ini seems to ask: line 2: FOVFactor=abc holds no number",
         "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 0}"},
        {"only a prefix of a number", Verdict::AllSitesFound, true, "[MAIN]\nFOVFactor=1,2\n", false,
         AnswerStatus::Misconfigured, 0, "FOVFactor=1,2 reads as 1.0",
         "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 1}"},
        {"a number word for SkipIntro", Verdict::AllSitesFound, true, "[MAIN]\nSkipIntro=no\n", false,
         AnswerStatus::Misconfigured, 0, "SkipIntro=no is not a number",
         "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 1}"},
        {"a key close to one the plug-in reads", Verdict::AllSitesFound, true, "[MAIN]\nFovFactor=1.2\n",
         false, AnswerStatus::Misconfigured, 0, "(did you mean FOVFactor?",
         "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 1}"},
        {"a section close to [MAIN]", Verdict::AllSitesFound, true, "[main]\nFOVFactor=1.2\n", false,
         AnswerStatus::Misconfigured, 0, "section [main] is not one the plug-in reads (did you mean [MAIN]?",
         "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 1}"},
        {"another section stays a warning", Verdict::AllSitesFound, true, "[MAIN]\nFOVFactor=1.2\n[Notes]\nx=1\n",
         false, AnswerStatus::Ready, 0, "ready:", "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 1.2}"},
        {"saved under another name", Verdict::AllSitesFound, true, nullptr, false,
         AnswerStatus::Misconfigured, 0, "anyaspect.ini.txt lies beside it",
         "\"settings\": {\"SkipIntro\": 1, \"FOVFactor\": 1}", "[MAIN]\nFOVFactor=1.2\n"},
        {"partial before misconfigured", Verdict::Partial, true, "[MAIN]\nFOVFactor=abc\n", false,
         AnswerStatus::Partial, 1, "; these places will not be adapted", "\"settings\": {\"SkipIntro\": 1"},
    };
    // clang-format on
    for (const AnswerCase& c : cases) {
        // The rows share the checks below, so without the row's name a failure would not say which
        // installation it came from.
        SCOPED_TRACE(c.name);
        // A new tree for each row keeps one row's files, such as anyaspect.ini.txt, from changing
        // what the next row finds.
        const test::FileTree tree;
        // Two bytes are enough because nothing the test needs is read out of the game: the verdict
        // comes from Compatibility and the imports are passed in by hand.
        tree.Write("game.exe", "MZ");
        // The plug-in is present in every row, so a missing loader is the only thing that can make
        // these rows not loaded.
        tree.Write("scripts/anyaspect.asi", kPlugin);
        if (c.loader) {
            tree.Write("dinput8.dll", kLoader);
        }
        // No file is a case of its own, distinct from an empty one: the answer then says that the
        // defaults act because there is no settings file.
        if (c.ini != nullptr) {
            tree.Write("scripts/anyaspect.ini", c.ini);
        }
        if (c.savedAs != nullptr) {
            tree.Write("scripts/anyaspect.ini.txt", c.savedAs);
        }
        CheckReport report = Compatibility(c.verdict);
        // The import is spelled DINPUT8.dll and the file dinput8.dll; the ready rows depend on the
        // two being matched regardless of case.
        report.install =
            DiagnoseInstallation(tree.Path("game.exe"), {"KERNEL32.dll", "DINPUT8.dll"});
        report.strict = c.strict;
        const Answer answer = ComposeAnswer(report);
        // Comparing the names rather than the enumerators makes a failure print words such as
        // "ready" instead of a raw byte.
        EXPECT_STREQ(AnswerStatusName(answer.status), AnswerStatusName(c.status));
        // The pieces that run into a path stop at "scripts", before the separator, so they hold
        // whichever separator the path is printed with.
        EXPECT_NE(answer.summary.find(c.summary), std::string::npos)
            << "summary: " << answer.summary << "\nexpected a piece: " << c.summary;
        // Computed from the report and not from the answer, which is why strict has to be set on
        // the report beforehand.
        EXPECT_EQ(ExitCode(ExitStatusOf(report)), c.exitStatus);
        // Settings belong to a copy that acts: either both are present or neither is, so settings
        // are never reported for a plug-in that does not load.
        EXPECT_EQ(answer.settings.has_value(), answer.actingCopy.has_value());
        // True for the statuses that leave the player nothing to do here, which is not quite what
        // the name says: a misconfigured copy does act but has actions, while the unsupported row
        // has none because no game is set beside the file.
        const bool acts =
            c.status != AnswerStatus::NotLoaded && c.status != AnswerStatus::Misconfigured;
        EXPECT_EQ(answer.actions.empty(), acts) << answer.summary;
        if (c.status == AnswerStatus::Misconfigured) {
            // Guards the index below. An assertion leaves the whole test, so the remaining rows
            // are not run after it fails.
            ASSERT_FALSE(answer.actions.empty());
            // Drops the action's text up to and including its first comma and space, two
            // characters, and requires the rest to recur word for word in the summary. The first
            // action and the summary must therefore speak of the same finding.
            EXPECT_NE(
                answer.summary.find(answer.actions[0].substr(answer.actions[0].find(", ") + 2)),
                std::string::npos)
                << "the first action is the finding: " << answer.actions[0];
        }

        // Settings are read at the game's start: an edit made while it runs acts later.
        const bool readsAtStart =
            std::find(answer.notes.begin(), answer.notes.end(),
                      "the plug-in reads " +
                          PathText(std::filesystem::path("scripts") / "anyaspect.ini") +
                          " when the game starts: a change made while the game runs acts from "
                          "its next start") != answer.notes.end();
        // The note needs both a loaded plug-in and a settings file that exists. With only
        // anyaspect.ini.txt present it must be absent, since nothing is read at start.
        EXPECT_EQ(readsAtStart, c.loader && c.ini != nullptr)
            << ::testing::PrintToString(answer.notes);
        const std::string json = FormatReportJson("game.exe", report, answer);
        // A reverse search from position 0 can only match at the very beginning, so this demands
        // that the answer is the first member and the status the first thing in it.
        EXPECT_EQ(json.rfind("{\n  \"answer\": {\n    \"status\": \"" +
                                 std::string(AnswerStatusName(c.status)) + "\",\n",
                             0),
                  0u)
            << json.substr(0, 300);
        // The number formats differ from the summary's: a factor of 1 is printed as 1 here but 1.0
        // in the sentence, and infinity becomes the string "inf" because JSON has no number for
        // it.
        EXPECT_NE(json.find(c.jsonSettings), std::string::npos)
            << "expected " << c.jsonSettings << " in\n"
            << json.substr(0, 600);
        EXPECT_NE(json.find("\"exitStatus\": " + std::to_string(c.exitStatus)), std::string::npos);
        const std::string text = FormatReport("game.exe", report, answer);
        // The text report must open with the same sentence on one line, label and spacing
        // included, so changing the column width of the label breaks this check.
        EXPECT_EQ(text.rfind("answer   " + answer.summary + "\n", 0), 0u) << text.substr(0, 300);
    }
}

TEST(Answer, SaysWhichOfTwoCopiesActsAndThatTheOtherNeverDoes)
{
    const test::FileTree tree;
    tree.Write("game.exe", "MZ");
    tree.Write("dinput8.dll", kLoader);
    tree.Write("anyaspect.asi", kPlugin);
    tree.Write("scripts/anyaspect.asi", kPlugin);
    // The settings lie beside the copy that loses. Were they picked up, the factor would be 1.3
    // instead of the default.
    tree.Write("scripts/anyaspect.ini", "[MAIN]\nFOVFactor=1.3\n");
    CheckReport report = Compatibility(Verdict::AllSitesFound);
    report.install = DiagnoseInstallation(tree.Path("game.exe"), {"DINPUT8.dll"});
    const Answer answer = ComposeAnswer(report);
    // A missing acting copy becomes an empty string and fails the comparison, instead of reading
    // an empty optional.
    EXPECT_EQ(answer.actingCopy.value_or(""), "anyaspect.asi");
    ASSERT_TRUE(answer.settings.has_value());
    // Exact comparison of floats is fine here: the default is passed through without arithmetic.
    EXPECT_EQ(answer.settings->fovFactor, 1.0f) << "the acting copy reads no settings file";
    // Exactly one note also means that the one about settings being read at the game's start is
    // absent, because the acting copy has no settings file.
    ASSERT_EQ(answer.notes.size(), 1u);
    EXPECT_EQ(answer.notes[0],
              "only anyaspect.asi acts, with anyaspect.ini; the other copies never do (" +
                  PathText(std::filesystem::path("scripts") / "anyaspect.asi") + "): keep one");
}

// A game that relies on an override value other installs rely on too is ready, and the answer
// names them; one that the store of shared overrides does not list is not ready because of it.
TEST(Answer, NamesTheOtherGamesThatShareTheOverride)
{
    const test::FileTree tree;
    tree.Write("game.exe", "MZ");
    tree.Write("dinput8.dll", kLoader);
    tree.Write("scripts/anyaspect.asi", kPlugin);
    // The store lists folders as text, so the game's own folder is made absolute and printed
    // through PathText. The listed and unlisted rows differ only in whether this string is among
    // the folders.
    const std::string folder =
        PathText(std::filesystem::absolute(tree.Path("game.exe")).parent_path());
    const struct {
        const char* name;
        std::vector<std::string> listed;
        AnswerStatus status;
        // Null reverses the check: the answer must then not mention that others rely on the
        // override.
        const char* said;  // a piece of the notes or the summary
    } cases[] = {
        {"listed with another",
         {folder, "C:\\Games\\Other"},
         AnswerStatus::Ready,
         "AnyAspect's installs for C:\\Games\\Other rely on it too, and it stays until the last "
         "of them is uninstalled"},
        {"listed alone", {folder}, AnswerStatus::Ready, nullptr},
        {"not listed",
         {"C:\\Games\\Other"},
         AnswerStatus::Misconfigured,
         "which AnyAspect's install for C:\\Games\\Other set; nothing installed it for this game, "
         "so it stops acting here once that install is uninstalled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WineSetting wine;
        wine.underWine = true;
        // With this order Wine tries the DLL in the game's folder before its own, so the loader
        // gets its chance. The value is the same in every row; only who is listed for it changes.
        wine.app = {{"dinput8", "native,builtin"}};
        wine.store["dinput8"].folders = c.listed;
        CheckReport report = Compatibility(Verdict::AllSitesFound);
        report.install = DiagnoseInstallation(tree.Path("game.exe"), {"DINPUT8.dll"}, wine);
        const Answer answer = ComposeAnswer(report);
        // Misconfigured comes from the override here and not from a settings file, since no row
        // writes one.
        EXPECT_EQ(answer.status, c.status) << answer.summary;
        // The sentence about sharing is a note when the game is ready but part of the summary when
        // the override belongs to another install, so both are searched together.
        std::string all = answer.summary;
        for (const std::string& note : answer.notes) {
            all += "\n" + note;
        }
        if (c.said != nullptr) {
            EXPECT_NE(all.find(c.said), std::string::npos) << all;
        } else {
            EXPECT_EQ(all.find("rely on it too"), std::string::npos) << all;
        }
    }
}

// The drop-on prompt offers an install only when the answer is "not loaded" for a reason an
// install mends, or the file holds no code the plug-in knows and no game it knows lies beside
// it (packed, or a launcher alone); each installation is laid out as files and judged by the
// install doctor.
TEST(Answer, OffersAnInstallOnlyWhenItMendsWhyThePluginIsNotLoaded)
{
    // Named as a system DLL but with strings other than the loader's, so it counts as another
    // mod's file. As it takes the only name that game imports, the loader has no free name left.
    const std::string wrapper = test::BuildDllFile(
        {"d3d9.dll", "Example Wrapper", "Example Direct3D 9 wrapper", "d3d9.dll", ""});
    // No override is set, so even a complete installation is not loaded: Wine uses its own
    // dinput8.
    WineSetting wine;
    wine.underWine = true;
    wine.prefix = "/home/player/.wine";
    const std::vector<std::string> dinput8 = {"KERNEL32.dll", "DINPUT8.dll"};
    // A complete installation, reused by the rows where the files are right and only the imports
    // or Wine decide the outcome.
    const std::vector<std::pair<std::string, std::string>> installed = {
        {"dinput8.dll", kLoader}, {"scripts/anyaspect.asi", kPlugin}};
    // clang-format off
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> imports;
        WineSetting wine;
        Verdict verdict;
        NotLoadedReason reason;
        // The reason alone does not settle this; the imports count too. LoaderNotImported is
        // mended for a game importing WINMM.dll, a name the loader can be built as, but not for
        // one importing only USER32.dll.
        bool mends;
        bool gameBeside = false;  // a game the plug-in knows lies beside the file
    } cases[] = {
        {"nothing installed",            {},                                           dinput8, {}, Verdict::AllSitesFound, NotLoadedReason::NoPlugin,          true},
        {"the loader, no plug-in",       {{"dinput8.dll", kLoader}},                   dinput8, {}, Verdict::AllSitesFound, NotLoadedReason::NoPlugin,          true},
        {"the plug-in, no loader",       {{"scripts/anyaspect.asi", kPlugin}},         dinput8, {}, Verdict::Partial,       NotLoadedReason::NoLoader,          true},
        {"a nested release",             {{"anyaspect-1.0.0/dinput8.dll", kLoader},
                                          {"anyaspect-1.0.0/scripts/anyaspect.asi", kPlugin}},
                                                                                       dinput8, {}, Verdict::AllSitesFound, NotLoadedReason::NestedRelease,     true},
        {"a renamed loader build",       {{"dsound.dll", kLoader}, {"scripts/anyaspect.asi", kPlugin}},
                                         {"KERNEL32.dll", "DSOUND.dll"},                        {}, Verdict::AllSitesFound, NotLoadedReason::RenamedLoader,     true},
        {"the loader under a name the game does not import",
                                         installed,                                    {"WINMM.dll"}, {}, Verdict::AllSitesFound, NotLoadedReason::LoaderNotImported, true},
        {"another mod's DLL under the one imported name",
                                         {{"d3d9.dll", wrapper}, {"scripts/anyaspect.asi", kPlugin}},
                                         {"d3d9.dll"},                                          {}, Verdict::AllSitesFound, NotLoadedReason::ForeignDll,        true},
        {"Wine loads its builtin (no override)",
                                         installed,                                    dinput8, wine, Verdict::AllSitesFound, NotLoadedReason::BuiltinUnderWine, true},
        {"installed and loaded",         installed,                                    dinput8, {}, Verdict::AllSitesFound, NotLoadedReason::None,              false},
        {"the game imports none of the loader's names",
                                         {},                                           {"KERNEL32.dll", "USER32.dll"}, {}, Verdict::AllSitesFound, NotLoadedReason::NoPlugin, false},
        {"the loader beside a game that imports none of the names",
                                         installed,                                    {"USER32.dll"}, {}, Verdict::AllSitesFound, NotLoadedReason::LoaderNotImported, false},
        {"no game code in the file, none beside it", {},                               dinput8, {}, Verdict::UnknownHost,   NotLoadedReason::NoPlugin,          true},
        {"a launcher beside the game",   {},                                           dinput8, {}, Verdict::UnknownHost,   NotLoadedReason::NoPlugin,          false, true},
        {"no game code, a name no loader can take",
                                         {},                                           {"USER32.dll"}, {}, Verdict::UnknownHost, NotLoadedReason::NoPlugin,     false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FileTree tree;
        tree.Write("game.exe", "MZ");
        for (const auto& [path, bytes] : c.files) {
            tree.Write(path, bytes);
        }
        CheckReport report = Compatibility(c.verdict);
        if (c.gameBeside) {
            // The first path is the one shown to the player and the second is the full one put
            // into the install command; the action checked below contains both.
            report.gameBeside = GameBeside{"bin\\game.exe", "C:\\Games\\X\\bin\\game.exe"};
        }
        report.install = DiagnoseInstallation(tree.Path("game.exe"), c.imports, c.wine);
        // Checked before the answer is composed, so a failure shows whether the diagnosis or the
        // answer drawn from it went wrong. The cast lets the values print as numbers.
        EXPECT_EQ(int(report.install->notLoadedReason), int(c.reason))
            << "not loaded: " << report.install->notLoaded;
        const Answer answer = ComposeAnswer(report);
        EXPECT_EQ(answer.installMends, c.mends)
            << "status " << AnswerStatusName(answer.status) << ": " << answer.summary;
        // Offering an install implies one of these two statuses, but not the reverse. An
        // unsupported file with no game beside it may be offered one, while a launcher is not, as
        // the install belongs to the game it starts.
        EXPECT_TRUE(!answer.installMends || answer.status == AnswerStatus::NotLoaded ||
                    answer.status == AnswerStatus::Unsupported)
            << answer.summary;
        if (c.verdict == Verdict::UnknownHost) {
            // The launcher's game is named as what to do; else what the file lacks is said.
            ASSERT_EQ(answer.actions.size(), c.gameBeside ? 1u : 0u) << answer.summary;
            if (c.gameBeside) {
                EXPECT_EQ(answer.actions[0],
                          "this looks like a launcher; the game is "
                          "`bin\\game.exe`: run `--install "
                          "\"C:\\Games\\X\\bin\\game.exe\"`");
            } else {
                // Applies whether or not an install is offered: the game importing only USER32.dll
                // gets the same note.
                EXPECT_NE(std::find(answer.notes.begin(), answer.notes.end(), NoGameCodeText()),
                          answer.notes.end());
            }
        }
    }
}

// One step per run: with the release beside the checker, an answer that an install mends
// starts with the one-step install (the key in the checker's own window, else the command
// line), the steps by hand after it; a game no loader name can serve is told that first.
TEST(Answer, TheOneStepInstallComesFirstWhenTheReleaseIsBesideTheChecker)
{
    // Running under Wine changes the advice in two ways: the command starts with "wine", and the
    // text mentions the override that the install sets.
    WineSetting wine;
    wine.underWine = true;
    wine.prefix = "/home/player/.wine";
    const std::vector<std::string> dinput8 = {"KERNEL32.dll", "DINPUT8.dll"};
    // clang-format off
    const struct {
        const char* name;
        // The window matters only together with the release: without the release beside the
        // checker, even the window row gets just the steps by hand.
        bool release, window;
        WineSetting wine;
        std::vector<std::string> imports;
        // Has to open the summary, since it is compared from position 0.
        const char* summary;  // a piece of it
        const char* first;    // the first action starts so
        const char* second;   // the second action starts so ("" when there is none)
    } cases[] = {
        {"in the window", true, true, {}, dinput8, "not loaded: no copy of the plug-in",
         "press I below to install: it puts the loader, the plug-in and its settings into the game's folder in one step",
         "or, by hand: copy the release's `scripts` folder"},
        {"from a command line", true, false, {}, dinput8, "not loaded: no copy of the plug-in",
         "install with   anyaspect-check --install \"", "or, by hand: copy the release's `scripts` folder"},
        {"under Wine", true, false, wine, dinput8, "not loaded: no copy of the plug-in",
         "install with   wine anyaspect-check.exe --install \"", "or, by hand: copy the release's `scripts` folder"},
        {"no release beside the checker", false, true, {}, dinput8, "not loaded: no copy of the plug-in",
         "copy the release's `scripts` folder", ""},
        {"no loader name can work", true, true, {}, {"KERNEL32.dll", "USER32.dll"},
         "not loaded: no name the AnyAspect loader is built as can work for this game",
         "the game imports none of the names the loader is built as", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FileTree tree;
        // No plug-in is written in any row, so the rows differ only in what the checker has at
        // hand and in what the game imports.
        tree.Write("game.exe", "MZ");
        CheckReport report = Compatibility(Verdict::AllSitesFound);
        report.releaseBesideChecker = c.release;
        report.ownWindow = c.window;
        report.install = DiagnoseInstallation(tree.Path("game.exe"), c.imports, c.wine);
        const Answer answer = ComposeAnswer(report);
        EXPECT_EQ(answer.summary.rfind(c.summary, 0), 0u) << answer.summary;
        // The first character of an empty string is its terminating zero, so a row with "" expects
        // one action and the others exactly two. An extra action fails as well.
        ASSERT_EQ(answer.actions.size(), *c.second != 0 ? 2u : 1u) << answer.summary;
        EXPECT_EQ(answer.actions[0].rfind(c.first, 0), 0u) << answer.actions[0];
        if (*c.second != 0) {
            EXPECT_EQ(answer.actions[1].rfind(c.second, 0), 0u) << answer.actions[1];
        }
        // Picks the two command-line rows. The key advice and the steps by hand contain no
        // command, so there is no path to look for in them.
        if (std::string(c.first).find("--install \"") != std::string::npos) {
            const std::string line = PathText(tree.Path("game.exe")) + "\"   : it puts";
            EXPECT_NE(answer.actions[0].find(line), std::string::npos)
                << "the line names the game: " << answer.actions[0];
            // Checks both directions: the override is mentioned under Wine and left out elsewhere.
            EXPECT_EQ(answer.actions[0].find("Wine's override") != std::string::npos,
                      c.wine.underWine)
                << answer.actions[0];
        }
    }
}

// A release unzipped with every DLL at the top: the loader builds under names the game does
// not import are named in the answer and the warnings, with the advice to delete them; the
// one that acts and the files of others are not.
TEST(Answer, NamesTheLoaderBuildsAFlattenedUnzipLeftThatTheGameNeverNeeds)
{
    // Puts the name into both name strings, so the file is a build made for that name. Saving
    // kLoader as winmm.dll would instead give a renamed dinput8.dll build, which is diagnosed
    // differently.
    const auto build = [](const char* name) {
        return test::BuildDllFile({name, "AnyAspect", "AnyAspect plug-in loader", name, ""});
    };
    // Has the same file name as a loader build but another maker's strings, so it must not appear
    // in the advice to delete.
    const std::string other =
        test::BuildDllFile({"winmm.dll", "Example", "Example sound mod", "winmm.dll", ""});
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* note;  // "" for none
    } cases[] = {
        {"every build at the top",
         {{"dinput8.dll", kLoader},
          {"version.dll", build("version.dll")},
          {"winmm.dll", build("winmm.dll")}},
         "version.dll, winmm.dll are copies of the AnyAspect loader under names the game "
         "does not import, so this game never needs them (only dinput8.dll loads the plug-in); "
         "other programs in the folder may load them: delete them"},
        {"one stray",
         {{"dinput8.dll", kLoader}, {"winmm.dll", build("winmm.dll")}},
         "winmm.dll is a copy of the AnyAspect loader under a name the game does not import"},
        {"another mod's DLL of a system name is not ours to delete",
         {{"dinput8.dll", kLoader}, {"winmm.dll", other}},
         ""},
        {"the acting loader alone", {{"dinput8.dll", kLoader}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FileTree tree;
        tree.Write("game.exe", "MZ");
        tree.Write("scripts/anyaspect.asi", kPlugin);
        for (const auto& [path, bytes] : c.files) {
            tree.Write(path, bytes);
        }
        CheckReport report = Compatibility(Verdict::AllSitesFound);
        // Only DINPUT8.dll is a loader name here, which makes the version.dll and winmm.dll builds
        // unneeded.
        report.install =
            DiagnoseInstallation(tree.Path("game.exe"), {"KERNEL32.dll", "DINPUT8.dll"});
        const Answer answer = ComposeAnswer(report);
        // Leftover builds are only worth a note: they do not stop the plug-in, so the status stays
        // ready.
        EXPECT_EQ(answer.status, AnswerStatus::Ready) << answer.summary;
        const auto said = [&](const std::vector<std::string>& lines) {
            return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                       // An empty note would match the start of any line, so it is ruled out
                       // first; rows without a note then report that nothing was said.
                       return *c.note != 0 && line.rfind(c.note, 0) == 0;
                   }) != lines.end();
        };
        EXPECT_EQ(said(answer.notes), *c.note != 0) << ::testing::PrintToString(answer.notes);
        // The same sentence must reach the installation's own warnings, not just the answer's
        // notes.
        EXPECT_EQ(said(report.install->warnings), *c.note != 0)
            << ::testing::PrintToString(report.install->warnings);
        EXPECT_EQ(report.install->strayLoaders.empty(), *c.note == 0);
    }
}

// There is no report here: the answer comes from the reason alone, and the printer receives
// nothing else. Its settings are therefore null, and its exit status is 3, which none of the
// checked files above gives.
TEST(Answer, AnUnreadableFileGetsTheAnswerAlone)
{
    const Answer answer = UnreadableAnswer("no such file");
    EXPECT_STREQ(AnswerStatusName(answer.status), "unreadable");
    EXPECT_EQ(answer.summary,
              "unreadable: not a readable 32-bit Windows executable (no such file)");
    const std::string json = FormatUnreadableJson("x.exe", answer);
    EXPECT_NE(json.find("\"settings\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"exitStatus\": 3"), std::string::npos) << json;
}

}  // namespace
}  // namespace aa::check
