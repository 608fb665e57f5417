/*
 * Builds the fixed and answer-dependent texts of the console window and tells a shortcut from
 * other files by its name alone, without opening it.
 */
#include "tools/check/printers/window_text.h"

#include "text/ascii_case.h"

namespace aa::check {

std::string FormatWindowRecap(const Answer& answer)
{
    std::string out = "\n---- the answer again ----\n" + answer.summary + "\n";
    // Raised before each use, so the actions are numbered from 1 in their stored order; with no
    // actions the recap ends after the summary.
    size_t number = 0;
    for (const std::string& action : answer.actions) {
        out += "  " + std::to_string(++number) + ". " + action + "\n";
    }
    return out;
}

std::string NoFileDroppedText()
{
    return "AnyAspect check: drop your game's .exe on this file.\n"
           "In Explorer, drag the game's .exe (the program the game starts from) onto "
           "anyaspect-check.exe: this window then tells whether AnyAspect will work in the game, "
           "and offers to install it.\n"
           "(From a command line: anyaspect-check --help.)\n";
}

bool IsShortcutName(const std::string& fileName)
{
    // Lowering first lets "GAME.LNK" match, and testing only the end keeps "lnk.exe" and
    // ".lnk.txt" out.
    return AsciiLowered(fileName).ends_with(".lnk");
}

std::string ShortcutDroppedText(const std::string& fileName)
{
    return fileName +
           " is a shortcut: drop the game's .exe itself, not a shortcut.\n"
           "To find it, right-click the shortcut, choose Properties, then Open File Location: "
           "Explorer shows the game's .exe; drop that one on anyaspect-check.exe.\n";
}

}  // namespace aa::check
