// Paths as UTF-8 text, both ways: how the checker's model and reports hold every path. On
// Windows through the one UTF-16 converter (utf_text.h), so a name with an unpaired surrogate
// gives U+FFFD rather than an exception; elsewhere the path's bytes as they are.
// Platform-neutral.
#pragma once

#include <filesystem>
#include <string>

namespace aa::check {

std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromText(const std::string& text);

}  // namespace aa::check
