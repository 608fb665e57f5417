#include "loader/import_names.h"

#include <cstring>

namespace aa::loader {
namespace {

constexpr uint32_t kImportDirectory = 1;
constexpr size_t kDescriptorSize = 20;  // IMAGE_IMPORT_DESCRIPTOR

// The 32-bit value at offset, or false when it does not fit in the image.
bool Read32(const uint8_t* image, size_t size, size_t offset, uint32_t& value)
{
    if (offset > size || size - offset < 4) {
        return false;
    }
    std::memcpy(&value, image + offset, 4);
    return true;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// True when the NUL-terminated text at offset equals name, ignoring ASCII case.
bool NameAt(const uint8_t* image, size_t size, size_t offset, const char* name)
{
    for (size_t i = 0;; ++i) {
        if (offset + i >= size) {
            return false;
        }
        const char c = char(image[offset + i]);
        if (Lower(c) != Lower(name[i])) {
            return false;
        }
        if (c == 0) {
            return true;
        }
    }
}

}  // namespace

bool ImportsDllDirectly(const uint8_t* image, size_t size, const char* dllName)
{
    uint32_t nt = 0, signature = 0, magicWord = 0, directories = 0, importRva = 0;
    if (size < 0x40 || image[0] != 'M' || image[1] != 'Z' || !Read32(image, size, 0x3C, nt) ||
        !Read32(image, size, nt, signature) || signature != 0x00004550 ||
        !Read32(image, size, size_t(nt) + 24, magicWord) || (magicWord & 0xFFFF) != 0x010B ||
        !Read32(image, size, size_t(nt) + 24 + 92, directories) || directories <= kImportDirectory ||
        !Read32(image, size, size_t(nt) + 24 + 96 + 8 * kImportDirectory, importRva) || importRva == 0) {
        return false;
    }
    for (size_t at = importRva;; at += kDescriptorSize) {
        uint32_t original = 0, name = 0, thunks = 0;
        if (!Read32(image, size, at, original) || !Read32(image, size, at + 12, name) ||
            !Read32(image, size, at + 16, thunks)) {
            return false;
        }
        if (name == 0 && thunks == 0 && original == 0) {
            return false;  // the terminating descriptor
        }
        if (name != 0 && NameAt(image, size, name, dllName)) {
            return true;
        }
    }
}

}  // namespace aa::loader
