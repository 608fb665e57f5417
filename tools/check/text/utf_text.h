// UTF-8 and UTF-16 text, converted both ways: the one converter the checker uses for file
// names, registry text, the environment and console output. Never throws for ill-formed input:
// each unpaired surrogate, and each byte sequence that does not form a character (cut short,
// overlong, a surrogate, beyond U+10FFFF), becomes U+FFFD, as the system's own conversions give
// them (utf_text_test compares them). wchar_t text is UTF-16 where wchar_t has 16 bits
// (Windows) and UTF-32 elsewhere. Platform-neutral.
#pragma once

#include <string>
#include <string_view>

namespace aa::check {

std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);

std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

}  // namespace aa::check
