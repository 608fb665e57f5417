// The C library's reading of an integer setting, as an oracle for the plug-in's own: strtol in
// base 16 after "0x" or "0X", else base 10, except that "0x" without a hexadecimal digit is no
// number and that a number beyond 32 bits is no number instead of a clamped one.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace aa::test {

// `used`, where given, is set to the bytes strtol took.
inline std::optional<int32_t> StrtolModel(const std::string& text, size_t* used = nullptr)
{
    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, hex ? 16 : 10);
    if (used != nullptr) {
        *used = static_cast<size_t>(end - begin);
    }
    if (end == begin || (hex && end == begin + 1)) {  // nothing, or only the "0" of "0x"
        return std::nullopt;
    }
    if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace aa::test
