// The texts of the checker's own window: the answer again at its end (the window shows its
// last rows), the reply to a double-click with no file and to a dropped shortcut.
#include "tools/check/printers/window_text.h"

#include <string>

#include <gtest/gtest.h>

namespace aa::check {
namespace {

TEST(WindowText, TheLastRowsHoldTheAnswerAndEveryActionInOrder)
{
    Answer answer;
    answer.status = AnswerStatus::NotLoaded;
    answer.summary = "not loaded: no copy of the plug-in";
    answer.actions = {"press I below to install", "or, by hand: copy the release's `scripts`"};
    // Notes are filled in to show that the recap leaves them out: the expected text below holds
    // just the summary and the numbered actions.
    answer.notes = {"judged under Wine"};
    const std::string recap = FormatWindowRecap(answer);
    EXPECT_EQ(recap,
              "\n---- the answer again ----\n"
              "not loaded: no copy of the plug-in\n"
              "  1. press I below to install\n"
              "  2. or, by hand: copy the release's `scripts`\n");
    // With no actions, nothing may follow the summary line.
    Answer ready;
    ready.summary = "ready: the plug-in will be loaded";
    EXPECT_EQ(FormatWindowRecap(ready),
              "\n---- the answer again ----\nready: the plug-in will be loaded\n");
}

TEST(WindowText, ADoubleClickWithoutAFileSaysWhatToDrop)
{
    const std::string text = NoFileDroppedText();
    // rfind with position 0 can match only at the very start, so this checks a prefix and leaves
    // the rest of the text free to change.
    EXPECT_EQ(text.rfind("AnyAspect check: drop your game's .exe on this file.\n", 0), 0u) << text;
    EXPECT_EQ(text.find("usage:"), std::string::npos) << "not the developer usage: " << text;
}

TEST(WindowText, AShortcutIsToldApart)
{
    // The name with non-ASCII letters is UTF-8 written as bytes. Its literal is split after \x89
    // because the "d" that follows is a hex digit and would otherwise be read as part of the
    // escape.
    const struct {
        const char* name;
        bool shortcut;
    } cases[] = {{"Game.lnk", true},
                 {"GAME.LNK", true},
                 {"game.exe", false},
                 {"lnk.exe", false},
                 {"Spiel \xE2\x80\x93 \xC3\x89"
                  "dition.lnk",
                  true},
                 {".lnk.txt", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsShortcutName(c.name), c.shortcut) << c.name;
    }
    const std::string text = ShortcutDroppedText("Game.lnk");
    // Again a prefix check: the reply must open with the dropped file's name.
    EXPECT_EQ(
        text.rfind("Game.lnk is a shortcut: drop the game's .exe itself, not a shortcut.\n", 0), 0u)
        << text;
}

}  // namespace
}  // namespace aa::check
