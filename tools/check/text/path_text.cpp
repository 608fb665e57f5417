#include "tools/check/text/path_text.h"

#include "tools/check/text/utf_text.h"

namespace aa::check {

// A path holds UTF-16 on Windows and the file system's bytes elsewhere.
std::string PathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    return Utf8FromWide(path.native());
#else
    return path.native();
#endif
}

std::filesystem::path PathFromText(const std::string& text)
{
#ifdef _WIN32
    return std::filesystem::path(WideFromUtf8(text));
#else
    return std::filesystem::path(text);
#endif
}

}  // namespace aa::check
