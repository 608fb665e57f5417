/*
 * Checks the install planner on made-up folder listings, without a disk or a registry. Foreign,
 * Ours and Copy build listed files whose hashes are tuned to the release that Input describes, so
 * a default Ours or Copy counts as already installed. Describe turns the planned steps into text,
 * one line each, so that a whole plan, its order included, is compared as one string. The choice
 * of the loader's name is tested by itself first, then full plans, refusals and the advice for
 * folders that cannot be written.
 */
#include "tools/check/model/install_plan.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// Another mod's or the player's file: both flags are false, and the hash equals none of those in
// Input.
FoundFile Foreign(const std::string& path)
{
    return {path, "fnv1a64:00000000000000f0", false, false};
}

// The default hash is the one Input gives the release's dinput8.dll, so such a loader is kept; any
// other hash makes it another build, to be renamed and replaced.
FoundFile Ours(const std::string& path, const std::string& hash = "fnv1a64:0000000000000001")
{
    return {path, hash, true, false};
}

// The default hash is the one Input gives the release's plug-in. The flag, not the hash, marks the
// file as a copy, so an older build counts as one too.
FoundFile Copy(const std::string& path, const std::string& hash = "fnv1a64:0000000000000002")
{
    return {path, hash, false, true};
}

// The rows cover the choice tier by tier: a preferred name that is free or ours, then any other
// such name, then a displaced one, then none. In the second row dinput8 is held under the spelling
// DInput8.dll, so winmm is taken; in the fifth dinput8.next.dll exists as well, so d3d9 is
// displaced instead.
TEST(ChooseLoaderName, FirstImportedNameThatIsFreeOrOurs)
{
    // clang-format off
    const struct {
        const char* name;
        std::vector<std::string> imports;
        std::vector<FoundFile> files;
        const char* expected;
        bool displace;
        // The default lets rows without a preference leave this field out; it has to stay last for
        // that.
        std::vector<std::string> preferred = {};  // loaded from the folder with no override
    } cases[] = {
        {"the first in the project's order, not the import order",
         {"KERNEL32.dll", "WINMM.dll", "DSOUND.dll"}, {},                                 "dsound",  false},
        {"a free name after a held one",
         {"dinput8.dll", "winmm.dll"},      {Foreign("DInput8.dll")},                      "winmm",   false},
        {"our own loader already there",
         {"d3d9.dll"},                      {Ours("d3d9.dll")},                            "d3d9",    false},
        {"every name held: the first displaced",
         {"d3d9.dll", "dinput8.dll"},       {Foreign("dinput8.dll"), Foreign("d3d9.dll")}, "dinput8", true},
        {"a displaced name whose next DLL is taken is passed over",
         {"d3d9.dll", "dinput8.dll"},
         {Foreign("dinput8.dll"), Foreign("dinput8.next.dll"), Foreign("d3d9.dll")},       "d3d9",    true},
        {"a name the game does not import is never chosen",
         {"user32.dll"},                    {},                                            "",        false},
        {"a preferred name the game imports comes first",
         {"dinput8.dll", "d3d9.dll"},       {},                                            "d3d9",    false, {"d3d9"}},
        {"a preferred name in any case",
         {"dinput8.dll", "d3d9.dll"},       {Ours("D3D9.DLL")},                            "d3d9",    false, {"D3D9"}},
        {"a preferred name the game does not import is passed over",
         {"dinput8.dll"},                   {},                                            "dinput8", false, {"d3d9"}},
        {"a preferred name held by another mod: a free one first",
         {"dinput8.dll", "d3d9.dll"},       {Foreign("d3d9.dll")},                         "dinput8", false, {"d3d9"}},
        {"preferred and every name held: displaced in the loader names' order",
         {"dinput8.dll", "d3d9.dll"},
         {Foreign("d3d9.dll"), Foreign("dinput8.dll")},                                    "dinput8", true,  {"d3d9"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const LoaderChoice choice = ChooseLoaderName(c.imports, c.files, c.preferred);
        EXPECT_EQ(choice.name, c.expected) << c.name;
        EXPECT_EQ(choice.displace, c.displace) << c.name;
        // A reason must be given exactly when no name is: a reason beside a chosen name fails as
        // much as an empty one without a name.
        EXPECT_EQ(choice.why.empty(), !choice.name.empty()) << c.name << ": " << choice.why;
    }
}

InstallInput Input(std::vector<FoundFile> files, bool scripts = true, bool wine = true)
{
    InstallInput input;
    input.exeName = "Game.exe";
    input.imports = {"dinput8.dll", "kernel32.dll"};
    input.files = std::move(files);
    input.scriptsFolder = scripts;
    input.underWine = wine;
    input.releaseLoaders = {{"dinput8", "dinput8.dll"}, {"dsound", "loaders\\dsound.dll"}};
    // These hashes must stay in line with the defaults of Ours (1) and Copy (2); if they drift
    // apart, files meant as already installed would be planned for replacement.
    input.releaseHashes = {{"dinput8.dll", "fnv1a64:0000000000000001"},
                           {"scripts\\anyaspect.asi", "fnv1a64:0000000000000002"},
                           {"scripts\\anyaspect.ini", "fnv1a64:0000000000000003"}};
    return input;
}

// Empty fields are left out of the line, so a rename reads "rename dinput8.dll ->
// dinput8.next.dll" and a copy "copy dinput8.dll from dinput8.dll".
std::string Describe(const std::vector<InstallStep>& steps)
{
    std::string out;
    for (const InstallStep& s : steps) {
        // Indexed by the value of StepKind, so the words must keep the order of the enumerators,
        // and a new kind needs its word here, or the index runs past the end.
        const char* kinds[] = {"folder", "rename", "copy", "override"};
        out += std::string(kinds[int(s.kind)]) + " " + s.path +
               (s.to.empty() ? "" : " -> " + s.to) + (s.source.empty() ? "" : " from " + s.source) +
               "\n";
    }
    return out;
}

// In the row with several copies, widescreen.asi goes because it lies in the game's folder, and
// aa.asi because it sorts before anyaspect.asi. The listed aa.asi.off does not end in .asi and so
// stays, but it takes that name, which leads to .off2. zz.asi sorts after the plug-in and stays,
// while anyaspect.asi with hash 9 instead of 2 is renamed and replaced.
TEST(PlanInstall, StepsForEachFolder)
{
    // clang-format off
    const struct {
        const char* name;
        InstallInput input;
        // One line per step in the order they must run; an empty string means that there is
        // nothing to do, as when all hashes match and the settings exist.
        std::string steps;
    } cases[] = {
        {"an empty game folder, under Wine", Input({}, false),
         "folder scripts\n"
         "copy scripts\\anyaspect.asi from scripts\\anyaspect.asi\n"
         "copy scripts\\anyaspect.ini from scripts\\anyaspect.ini\n"
         "copy dinput8.dll from dinput8.dll\n"
         "override Game.exe -> dinput8\n"},
        {"another mod's dinput8.dll, the player's settings, on Windows",
         Input({Foreign("dinput8.dll"), Foreign("scripts\\anyaspect.ini"), Foreign("README.txt")}, true, false),
         "copy scripts\\anyaspect.asi from scripts\\anyaspect.asi\n"
         "rename dinput8.dll -> dinput8.next.dll\n"
         "copy dinput8.dll from dinput8.dll\n"},
        {"copies that would act first, one after, an older plug-in in its place",
         Input({Copy("widescreen.asi"), Copy("scripts\\aa.asi"), Copy("scripts\\aa.asi.off"),
                Copy("scripts\\zz.asi"), Copy("scripts\\anyaspect.asi", "fnv1a64:0000000000000009")}, true, false),
         "rename widescreen.asi -> widescreen.asi.off\n"
         "rename scripts\\aa.asi -> scripts\\aa.asi.off2\n"
         "rename scripts\\anyaspect.asi -> scripts\\anyaspect.asi.off\n"
         "copy scripts\\anyaspect.asi from scripts\\anyaspect.asi\n"
         "copy scripts\\anyaspect.ini from scripts\\anyaspect.ini\n"
         "copy dinput8.dll from dinput8.dll\n"},
        {"already installed as this release", Input({Ours("dinput8.dll"), Copy("scripts\\anyaspect.asi"),
                                                       Foreign("scripts\\anyaspect.ini")}, true, false),
         ""},
        {"a copy the loader loads after the plug-in: it folds to upper case, so '_' sorts after the letters",
         Input({Ours("dinput8.dll"), Copy("scripts\\_old.asi"), Copy("scripts\\anyaspect.asi"),
                Foreign("scripts\\anyaspect.ini")}, true, false),
         ""},
        {"another build of the loader under the name", Input({Ours("dinput8.dll", "fnv1a64:0000000000000007"),
                                                                Copy("scripts\\anyaspect.asi"),
                                                                Foreign("scripts\\anyaspect.ini")}, true, false),
         "rename dinput8.dll -> dinput8.dll.off\n"
         "copy dinput8.dll from dinput8.dll\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const InstallPlan plan = PlanInstall(c.input);
        // Stops the test at the first refused plan and shows its reason, which tells more than a
        // comparison with an empty list of steps.
        ASSERT_TRUE(plan.ok) << c.name << ": " << plan.refusal;
        EXPECT_EQ(Describe(plan.steps), c.steps) << c.name;
    }
}

TEST(PlanInstall, RefusedWithTheReason)
{
    // Fails in ChooseLoaderName, before the release is looked at.
    InstallInput none = Input({});
    none.imports = {"kernel32.dll", "user32.dll"};
    // Gets past the choice of dinput8, then finds no release file for that name, so the second
    // refusal is the one reached. The hashes are still there, which leaves the loader as the
    // missing file.
    InstallInput noRelease = Input({});
    noRelease.releaseLoaders.clear();
    const struct {
        const char* name;
        InstallInput input;
        const char* reason;
    } cases[] = {
        {"imports none of the names", none, "imports none of the loader's names"},
        {"no release beside the checker", noRelease, "release's files are not beside the checker"},
    };
    for (const auto& c : cases) {
        const InstallPlan plan = PlanInstall(c.input);
        EXPECT_FALSE(plan.ok) << c.name;
        // A refusal must leave nothing to carry out, not even the creation of scripts\.
        EXPECT_TRUE(plan.steps.empty()) << c.name << ":\n" << Describe(plan.steps);
        EXPECT_NE(plan.refusal.find(c.reason), std::string::npos)
            << c.name << ": expected \"" << c.reason << "\" in \"" << plan.refusal << "\"";
    }
}

// A folder the checker may not write in is refused with what to do there.
TEST(ProtectedFolderAdvice, SaysWhatToDoForEachPlace)
{
    // Each place lists phrases its advice must contain, so the rest of the sentence may be
    // reworded freely. Elsewhere is the one that takes the general text after the switch.
    const struct {
        ProtectedFolder where;
        std::vector<const char*> said;
    } cases[] = {
        {ProtectedFolder::ProgramFiles, {"run anyaspect-check as administrator", "move the game"}},
        {ProtectedFolder::UnderWine, {"chmod u+w", "move the game"}},
        {ProtectedFolder::Elsewhere, {"move the game to a folder of your own", "take ownership"}},
    };
    for (const auto& c : cases) {
        const std::string advice = ProtectedFolderAdvice(c.where);
        for (const char* piece : c.said) {
            // The place is printed as a number, in the order of the enumerators: 0 is
            // ProgramFiles, 1 UnderWine, 2 Elsewhere.
            EXPECT_NE(advice.find(piece), std::string::npos)
                << "place " << int(c.where) << ": \"" << piece << "\" in " << advice;
        }
    }
}

}  // namespace
}  // namespace aa::check
