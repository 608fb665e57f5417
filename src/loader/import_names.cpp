#include "loader/import_names.h"

#include <cstring>

namespace aa::loader {
namespace {

constexpr uint32_t kImportDirectory = 1;
constexpr size_t kDescriptorSize = 20;  // IMAGE_IMPORT_DESCRIPTOR
constexpr uint32_t kMaxDescriptors = 4096;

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

}  // namespace

bool VisitImportedDllNames(const uint8_t* image, size_t size, ImportNameVisitor visit,
                           void* context)
{
    uint32_t nt = 0, signature = 0, magicWord = 0, directories = 0, importRva = 0;
    if (size < 0x40 || image[0] != 'M' || image[1] != 'Z' || !Read32(image, size, 0x3C, nt) ||
        !Read32(image, size, nt, signature) || signature != 0x00004550 ||
        !Read32(image, size, size_t(nt) + 24, magicWord) || (magicWord & 0xFFFF) != 0x010B ||
        !Read32(image, size, size_t(nt) + 24 + 92, directories) ||
        directories <= kImportDirectory ||
        !Read32(image, size, size_t(nt) + 24 + 96 + 8 * kImportDirectory, importRva) ||
        importRva == 0) {
        return false;
    }
    for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
        const size_t at = size_t(importRva) + kDescriptorSize * i;
        uint32_t name = 0, thunks = 0;
        if (!Read32(image, size, at + 12, name) || !Read32(image, size, at + 16, thunks)) {
            return false;
        }
        if (name == 0 && thunks == 0) {
            return false;  // the terminating descriptor
        }
        if (name == 0 || name >= size) {
            continue;
        }
        const char* text = reinterpret_cast<const char*>(image + name);
        const size_t room = size - name < kMaxImportNameLength ? size - name : kMaxImportNameLength;
        size_t length = 0;
        while (length < room && text[length] != 0) {
            ++length;
        }
        if (visit(text, length, context)) {
            return true;
        }
    }
    return false;
}

bool ImportsDllDirectly(const uint8_t* image, size_t size, const char* dllName)
{
    return VisitImportedDllNames(
        image, size,
        [](const char* name, size_t length, void* context) {
            const char* wanted = static_cast<const char*>(context);
            for (size_t i = 0; i < length; ++i) {
                if (wanted[i] == 0 || Lower(name[i]) != Lower(wanted[i])) {
                    return false;
                }
            }
            return wanted[length] == 0;
        },
        const_cast<char*>(dllName));
}

}  // namespace aa::loader
