/*
 * Chooses the route at run time: the console API when the stream's standard handle is a console,
 * stdio when it is not or when the console took nothing.
 */
#include "tools/check/platform/console_output.h"

#include <algorithm>

#include "tools/check/text/utf_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace aa::check {

void WriteText(std::FILE* stream, const std::string& text)
{
#ifdef _WIN32
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a pipe or a file, which leaves those to fwrite below.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        const std::wstring wide = WideFromUtf8(text);
        if (!wide.empty()) {
            // Text still in stdio's buffer must come out first, as WriteConsoleW bypasses it.
            std::fflush(stream);
            // In pieces: old consoles refuse very long writes.
            size_t at = 0;
            while (at < wide.size()) {
                const DWORD piece = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 8192));
                DWORD written = 0;
                if (!WriteConsoleW(handle, wide.data() + at, piece, &written, nullptr) ||
                    written == 0) {
                    break;
                }
                at += written;
            }
            // Once part is shown, the byte route would print that part again.
            if (at != 0) {
                return;
            }
        }
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace aa::check
