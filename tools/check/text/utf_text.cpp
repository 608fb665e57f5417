#include "tools/check/text/utf_text.h"

#include <cstdint>

namespace aa::check {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || IsSurrogate(c)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The characters of UTF-16 code units, each given to `emit`.
template <class Unit, class Emit>
void DecodeUtf16(std::basic_string_view<Unit> text, Emit emit)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char32_t>(static_cast<uint16_t>(text[i]));
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const auto next = static_cast<char32_t>(static_cast<uint16_t>(text[i + 1]));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                emit(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        emit(IsSurrogate(unit) ? kReplacement : unit);
    }
}

// The characters of UTF-8 bytes, each given to `emit`. One U+FFFD for: a byte that cannot
// begin a character; the start of a character cut short by a byte that cannot continue it;
// and a lead byte whose second byte continues it but makes an overlong form, a surrogate or a
// value beyond U+10FFFF (the two bytes together, as the system's conversion takes them).
template <class Emit>
void DecodeUtf8(std::string_view text, Emit emit)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            emit(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        char32_t c = 0;
        uint8_t low = 0x80, high = 0xBF;  // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
            high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
            high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
        } else {
            emit(kReplacement);
            ++i;
            continue;
        }
        size_t taken = 1;
        for (; taken < length && i + taken < text.size(); ++taken) {
            const auto byte = static_cast<uint8_t>(text[i + taken]);
            if (byte < 0x80 || byte > 0xBF) {
                break;
            }
            if (taken == 1 && (byte < low || byte > high)) {
                ++taken;  // consumed with the lead, and never a character
                length = 0;
                break;
            }
            c = c << 6 | (byte & 0x3F);
        }
        emit(taken == length ? c : kReplacement);
        i += taken;
    }
}

template <class Unit>
void AppendUtf16(std::basic_string<Unit>& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<Unit>(c);
    } else {
        out += static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<Unit>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

}  // namespace

std::string Utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    DecodeUtf16(text, [&](char32_t c) { AppendUtf8(out, c); });
    return out;
}

std::u16string Utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    DecodeUtf8(text, [&](char32_t c) { AppendUtf16(out, c); });
    return out;
}

std::string Utf8FromWide(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    if constexpr (sizeof(wchar_t) == 2) {
        DecodeUtf16(text, [&](char32_t c) { AppendUtf8(out, c); });
    } else {
        for (const wchar_t c : text) {
            AppendUtf8(out, static_cast<char32_t>(c));
        }
    }
    return out;
}

std::wstring WideFromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    if constexpr (sizeof(wchar_t) == 2) {
        DecodeUtf8(text, [&](char32_t c) { AppendUtf16(out, c); });
    } else {
        DecodeUtf8(text, [&](char32_t c) { out += static_cast<wchar_t>(c); });
    }
    return out;
}

}  // namespace aa::check
