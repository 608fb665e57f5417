/*
 * Turns a file's raw bytes into parser text in up to two steps. Input with a UTF-16LE mark is
 * first converted to UTF-8; then both kinds pass through the same text-mode step, which cuts at
 * Ctrl-Z and folds line ends. The functions work on the bytes handed in and keep no state.
 */
#include "settings/file_text.h"

#include <cstdint>

namespace aa {
namespace {

constexpr char kEndOfFile = '\x1A';  // Ctrl-Z ends a file read in text mode
constexpr char32_t kReplacement = 0xFFFD;

bool StartsWithUtf16Mark(std::string_view bytes)
{
    return bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
}

// The code point as 1 to 4 bytes of UTF-8.
void AppendUtf8(std::string& text, char32_t point)
{
    // The caller has already replaced lone surrogates, so none is encoded here. U+00E9 takes the
    // second branch and gives C3 A9.
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | (point >> 6));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (point >> 18));
        text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// What a text-mode read leaves of the bytes: up to the first Ctrl-Z, CR LF as LF.
std::string TextModeRead(std::string_view bytes)
{
    // Without a Ctrl-Z, find returns npos and substr keeps everything.
    bytes = bytes.substr(0, bytes.find(kEndOfFile));
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF is dropped; CR CR LF becomes CR LF, and a CR at the very
        // end stays.
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') {
            text += bytes[i];
        }
    }
    return text;
}

}  // namespace

std::string Utf8FromUtf16(std::string_view bytes)
{
    const size_t units = bytes.size() / 2;
    const auto unit = [&](size_t index) {
        // The casts to uint8_t stop a signed char of 80 or above from spreading ones into the
        // other half of the unit.
        return static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * index]) |
                                     static_cast<uint8_t>(bytes[2 * index + 1]) << 8);
    };
    std::string text;
    text.reserve(units + units / 2);
    for (size_t i = 0; i < units; ++i) {
        const char16_t first = unit(i);
        char32_t point = first;
        if (first >= 0xD800 && first <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            point =
                0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (unit(i + 1) - 0xDC00u);
            ++i;
        } else if (first >= 0xD800 && first <= 0xDFFF) {
            point = kReplacement;
        }
        AppendUtf8(text, point);
    }
    return text;
}

std::string FileText(std::string_view bytes)
{
    if (StartsWithUtf16Mark(bytes)) {
        // Conversion has to come first: U+011A is stored as 1A 01, and a bytewise read would take
        // its 1A for the end of the file.
        return TextModeRead(Utf8FromUtf16(bytes));
    }
    return TextModeRead(bytes);
}

}  // namespace aa
