/*
 * Reads the executable to be checked and gives the answers that stand in for a check: the help,
 * the usage error and the reply to a shortcut. Help and Usage print the same text, built by
 * UsageText from the platform's kUsage and the shared exit status table. Those replies write to
 * the console themselves and hand an ExitStatus back instead of ending the process, while
 * ReadExecutable prints nothing and leaves its error phrase to the caller.
 */
#include "tools/check/check_command.h"

#include <cstdio>

#include "tools/check/platform/console_output.h"
#include "tools/check/platform/console_wait.h"
#include "tools/check/printers/window_text.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {
namespace {

#ifdef _WIN32
// Must end with the "Exit status:" line, because UsageText appends the status rows straight behind
// it. The pieces are joined with nothing between them, so each brings its own space or newline.
constexpr const char* kUsage =
    "usage: anyaspect-check [--json] [--strict] <game.exe>\n"
    "       anyaspect-check --install <game.exe>     install the release beside the checker into "
    "the game's folder\n"
    "       anyaspect-check --uninstall <game.exe>   take it out again\n"
    "       anyaspect-check [--json] --running [PID | game.exe | path]\n"
    "           what the plug-in did in the games running now: in that process, in that game's\n"
    "           processes, or with none, in every process with AnyAspect or of a game it knows\n"
    "       anyaspect-check --version   the version and the commit it was built from\n"
    "Tells whether the AnyAspect plug-in will be loaded into the game and act, and if not the one\n"
    "thing to do; then what it would do to the game executable and what stands around it.\n"
    "Exit status:\n";
#else
constexpr const char* kUsage =
    "usage: anyaspect-check [--json]\n"
    "           every game in the Steam libraries that the plug-in can adapt, with its answer\n"
    "       anyaspect-check [--json] [--strict] GAME\n"
    "       anyaspect-check --install [GAME]   install the release beside the checker into "
    "the game's\n"
    "           folder and the override into its Wine prefix (no GAME: the only game it can "
    "adapt)\n"
    "       anyaspect-check --uninstall GAME   take it out again\n"
    "GAME is a path to the game's executable (it holds a '/' or ends in .exe), a Steam app id, or\n"
    "the name of the game's folder under steamapps/common. A game outside Steam (Lutris, Heroic,\n"
    "Bottles, plain Wine): its path with --prefix DIR, the Wine prefix that runs it (else\n"
    "WINEPREFIX, else ~/.wine), and WINEDLLOVERRIDES as the game gets it in the environment.\n"
    "       anyaspect-check --version   the version and the commit it was built from\n"
    "--running looks inside the game's Windows processes: run the Windows build, under the game's\n"
    "own Proton or Wine, for it.\n"
    "Tells whether the AnyAspect plug-in will be loaded into the game and act under Proton or "
    "Wine,\n"
    "and if not the one thing to do; then what it would do to the game executable.\n"
    "Exit status:\n";
#endif

}  // namespace

// On success `bytes` is replaced and `error` stays as it was; on failure `error` gets a short
// phrase without the path and `bytes` stays as it was. Go by the return value, not by whether
// `error` is empty.
bool ReadExecutable(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                    std::string& error)
{
    FileRead read = ReadWholeFile(path, kMaxExecutableFileSize);
    // There is no default, so a compiler that warns about unhandled enumerators can point at a new
    // FileReadError. Without a case it would return false and leave `error` unset.
    switch (read.error) {
        case FileReadError::None:
            bytes = std::move(read.bytes);
            return true;
        case FileReadError::Missing:
            error = "no such file";
            break;
        case FileReadError::Folder:
            error = "a directory, not an executable";
            break;
        case FileReadError::NotAFile:
            error = "not a regular file";
            break;
        case FileReadError::SizeUnknown:
            error = "cannot read its size";
            break;
        case FileReadError::TooLarge:
            error = "too large for a game executable of this era";
            break;
        case FileReadError::CannotOpen:
            error = "cannot be opened";
            break;
        case FileReadError::ReadFailed:
            error = "read error";
            break;
    }
    return false;
}

std::string UsageText()
{
    std::string text = kUsage;
    for (const ExitStatusRow& row : kExitStatusRows) {
        // A row whose code is 2 becomes two spaces, "2", two spaces and its meaning.
        text += "  " + std::to_string(ExitCode(row.status)) + "  " + row.meaning + "\n";
    }
    return text;
}

ExitStatus Help()
{
    WriteText(stdout, UsageText());
    return ExitStatus::Clean;
}

ExitStatus Usage()
{
    if (ConsoleIsOwn()) {
        // Double-clicked without a file: the player's way in, not the developer usage.
        WriteText(stdout, NoFileDroppedText());
    } else {
        // On stderr, so that a script reading stdout doesn't take the usage for a result.
        WriteText(stderr, UsageText());
    }
    // Only after the text is written, or a window that closes with the program would take it away
    // unread.
    WaitForKeyIfConsoleIsOwn();
    return ExitStatus::UsageError;
}

// Uses only the last component of `path` and doesn't open the shortcut. The text is the same
// either way; `installing` picks just the status.
ExitStatus Shortcut(const std::filesystem::path& path, bool installing)
{
    WriteText(stdout, ShortcutDroppedText(PathText(path.filename())));
    WaitForKeyIfConsoleIsOwn();
    return installing ? ExitStatus::NotInstalled : ExitStatus::Unreadable;
}

}  // namespace aa::check
