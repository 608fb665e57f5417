// The texts of the checker's own console window: a file dropped on it in Explorer, or the
// checker double-clicked with none. The window holds about 25 rows and a report about 50, so
// the answer and what to do are said again at its end, just above the key prompt.
#pragma once

#include <string>

#include "tools/check/model/answer.h"

namespace aa::check {

// The answer and its actions again, for the last rows of the window.
std::string FormatWindowRecap(const Answer& answer);

// Started with no file (double-clicked): what the player does instead.
std::string NoFileDroppedText();

// True for a file name that Windows shows as a shortcut (".lnk", any case).
bool IsShortcutName(const std::string& fileName);

// A shortcut was dropped (`fileName` as shown): the game's .exe itself is needed.
std::string ShortcutDroppedText(const std::string& fileName);

}  // namespace aa::check
