// Text out of the checker: to a console window as UTF-16 (WriteConsoleW), so that every folder
// name shows as it is whatever the console's code page; to a pipe or a file as the UTF-8 bytes
// themselves. Outside Windows always the bytes.
#pragma once

#include <cstdio>
#include <string>

namespace aa::check {

// Writes UTF-8 `text` to `stream` (stdout or stderr).
void WriteText(std::FILE* stream, const std::string& text);

}  // namespace aa::check
