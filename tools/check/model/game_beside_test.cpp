// The game beside a launcher: which executable of the folder, or of a folder one down, the
// plug-in knows, read headers first; files that are not 32-bit programs, DLLs and files over
// the size cap are passed over, and the named executable itself never counts.
#include "tools/check/model/game_beside.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/synthetic_pe.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/pe_file.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

// Where the NT headers of the fixtures start; the field offsets patched and cut below count from
// here.
constexpr uint32_t kNt = 0x80;

// A 32-bit program whose file is laid out as in memory, with `code` at 0x1000.
std::string Program(const std::vector<uint8_t>& code, uint16_t machine = 0x014C,
                    uint16_t characteristics = 0x0102)
{
    std::vector<uint8_t> image =
        test::BuildImage(0x3000, {{0x1000, 0x1000, 0x1000, 0x1000, test::kCode}});
    // The fields lie at the offsets HeaderIsProgram32 reads. The default characteristics 0x0102
    // leave the DLL bit 0x2000 clear; a case that passes 0x2102 sets it and changes nothing else.
    std::memcpy(&image[kNt + 4], &machine, 2);
    std::memcpy(&image[kNt + 22], &characteristics, 2);
    std::memcpy(&image[0x1000], code.data(), code.size());
    return {image.begin(), image.end()};
}

// The game's entry routine, as the plug-in searches for it.
const std::vector<uint8_t> kEntry = {0x81, 0xEC, 0x04, 0x01, 0x00, 0x00,
                                     0x8B, 0x15, 0x00, 0x00, 0x40, 0x00};
// Must stay below kEntry: these constants are initialized in the order they are written, and
// Program copies the vector's bytes.
const std::string kGame = Program(kEntry);
// A well-formed program with other code, so that it passes the header checks and is turned down by
// CheckImage alone.
const std::string kLauncher = Program({0x55, 0x8B, 0xEC, 0xC3});

// Tests the fixtures on their own, so that a failure in the cases below points at the search and
// not at the images it is given.
TEST(GameBeside, TheFixturesAreWhatTheCasesSay)
{
    for (const auto& [name, file, known] :
         {std::tuple{"game", &kGame, true}, std::tuple{"launcher", &kLauncher, false}}) {
        const MapResult mapped = MapPeFile(std::vector<uint8_t>(file->begin(), file->end()));
        // Stops here on failure because the next line uses the mapped image.
        ASSERT_TRUE(mapped.ok) << name << ": " << mapped.error;
        EXPECT_EQ(CheckImage(mapped.image).verdict != Verdict::UnknownHost, known) << name;
    }
}

TEST(GameBeside, HeadersOfA32BitProgramOnly)
{
    // Each refused image differs from the good one in one respect. The header cut to 0x90 bytes
    // still holds the signature at 0x80, but leaves 16 bytes there where 26 are needed.
    const struct {
        const char* name;
        std::string header;
        bool program;
    } cases[] = {
        {"a 32-bit program", kGame.substr(0, 4096), true},
        {"its first 0x200 bytes are enough", kGame.substr(0, 0x200), true},
        {"a DLL", Program(kEntry, 0x014C, 0x2102), false},
        {"a 64-bit machine", Program(kEntry, 0x8664), false},
        {"no MZ", "ZM" + kGame.substr(2), false},
        {"e_lfanew past the bytes read", kGame.substr(0, 0x90), false},
        {"a text file", "@echo off\r\nstart game.exe\r\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderIsProgram32(c.header), c.program) << c.name;
    }
}

// Holds pointers to the file contents, so the strings they point to must outlive the table.
struct BesideCase {
    const char* name;
    std::vector<std::pair<std::string, const std::string*>> files;  // beside launcher.exe
    const char* expected;  // the game found, as a path in the tree; "" for none
};

TEST(GameBeside, TheFirstKnownGameInTheFolderOrOneDown)
{
    const std::string text = "not a program";
    const std::string dll = Program(kEntry, 0x014C, 0x2102);
    // In "its own folder first", "a/game.exe" sorts before "z.exe" by name, yet "z.exe" is
    // expected: the folder's own files are listed before those of any subfolder.
    const BesideCase cases[] = {
        {"the game beside it", {{"game.exe", &kGame}}, "game.exe"},
        {"the game one folder down", {{"bin/game.exe", &kGame}}, "bin/game.exe"},
        {"its own folder first", {{"a/game.exe", &kGame}, {"z.exe", &kGame}}, "z.exe"},
        {"two folders down is not looked at", {{"a/b/game.exe", &kGame}}, ""},
        {"only other launchers", {{"setup.exe", &kLauncher}, {"bin/tool.exe", &kLauncher}}, ""},
        {"a DLL holding the code is not a game", {{"game.exe", &dll}}, ""},
        {"a text file named .exe", {{"game.exe", &text}}, ""},
        {"the code in a file not named .exe", {{"game.bin", &kGame}}, ""},
        {"letter case of the extension", {{"GAME.EXE", &kGame}}, "GAME.EXE"},
    };
    for (const BesideCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A tree for each case, so that the files of one case cannot answer for the next.
        const test::FileTree tree;
        tree.Write("launcher.exe", kLauncher);
        for (const auto& [path, bytes] : c.files) {
            tree.Write(path, *bytes);
        }
        const auto found = FindKnownGameBeside(tree.Path("launcher.exe"));
        // The table writes paths with '/', as the tree takes them, while `relative` is given with
        // backslashes on each platform.
        std::string relative = c.expected;
        std::replace(relative.begin(), relative.end(), '/', '\\');
        EXPECT_EQ(found ? found->relative : "", relative);
        // The whole path is compared as a file and not as text, since one file can be spelled in
        // several ways. A case that expects nothing has no file to compare.
        if (found && *c.expected != 0) {
            EXPECT_TRUE(
                std::filesystem::equivalent(PathFromText(found->path), tree.Path(c.expected)))
                << "path " << found->path;
        }
    }
}

// The folder holds one known game, the named file itself, so a result here would mean that
// SameFile failed to leave it out.
TEST(GameBeside, TheNamedGameItselfIsNeverItsOwnLauncher)
{
    const test::FileTree tree;
    tree.Write("game.exe", kGame);
    EXPECT_FALSE(FindKnownGameBeside(tree.Path("game.exe")));
}

#ifndef _WIN32
TEST(GameBeside, AFileOverTheCapIsPassedOverAfterItsHeaders)
{
    const test::FileTree tree;
    tree.Write("launcher.exe", kLauncher);
    tree.Write("big.exe", kGame);
    // Sparse: its headers are a game's, the rest holes, one byte over the cap.
    std::filesystem::resize_file(tree.Path("big.exe"), kMaxExecutableFileSize + 1);
    EXPECT_FALSE(FindKnownGameBeside(tree.Path("launcher.exe")));
    // Cut back to its first size the file holds the game's bytes again. That it is now found shows
    // that the size alone kept it out before.
    std::filesystem::resize_file(tree.Path("big.exe"), kGame.size());
    const auto found = FindKnownGameBeside(tree.Path("launcher.exe"));
    EXPECT_EQ(found ? found->relative : "", "big.exe");
}
#endif

// The fields are filled by hand, without files, since the advice is put together from text alone.
TEST(GameBeside, TheAdviceNamesTheGameAndTheInstallLine)
{
    EXPECT_EQ(LauncherAdvice({"bin\\game.exe", "C:\\Games\\X\\bin\\game.exe"}),
              "this looks like a launcher; the game is `bin\\game.exe`: run `--install "
              "\"C:\\Games\\X\\bin\\game.exe\"`");
}

}  // namespace
}  // namespace aa::check
