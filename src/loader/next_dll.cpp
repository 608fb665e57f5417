#include "loader/next_dll.h"

#include "loader/loader_marker.h"

namespace aa::loader {
namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kOptionalMagicPe32 = 0x010B;

uint32_t Read(const uint8_t* file, size_t at, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        value |= uint32_t(file[at + i]) << (8 * i);
    }
    return value;
}

bool IsDll32(const uint8_t* file, size_t size)
{
    if (size < 0x40 || file[0] != 'M' || file[1] != 'Z') {
        return false;
    }
    const size_t nt = Read(file, 0x3C, 4);
    // Signature (4), file header (20), the optional header's magic (2).
    if (nt > size || size - nt < 26 || Read(file, nt, 4) != 0x00004550) {
        return false;
    }
    return Read(file, nt + 4, 2) == kMachineI386 &&
           (Read(file, nt + 22, 2) & kCharacteristicDll) != 0 &&
           Read(file, nt + 24, 2) == kOptionalMagicPe32;
}

bool HoldsMarker(const uint8_t* file, size_t size)
{
    constexpr size_t length = sizeof kLoaderMarker;  // with its terminating 0, as stored
    for (size_t at = 0; size >= length && at <= size - length; ++at) {
        size_t i = 0;
        while (i < length && file[at + i] == uint8_t(kLoaderMarker[i])) {
            ++i;
        }
        if (i == length) {
            return true;
        }
    }
    return false;
}

}  // namespace

NextDllKind JudgeNextDll(const uint8_t* file, size_t size)
{
    if (!IsDll32(file, size)) {
        return NextDllKind::NotDll32;
    }
    return HoldsMarker(file, size) ? NextDllKind::OwnLoader : NextDllKind::Usable;
}

bool NextDllName(const char16_t* loaderName, char16_t* out, size_t capacity)
{
    size_t length = 0;
    size_t dot = 0;
    bool hasDot = false;
    for (; loaderName[length] != 0; ++length) {
        if (loaderName[length] == u'.') {
            dot = length;
            hasDot = true;
        } else if (loaderName[length] == u'\\' || loaderName[length] == u'/') {
            hasDot = false;
        }
    }
    const size_t stem = hasDot ? dot : length;
    static constexpr char16_t kSuffix[] = u".next";
    constexpr size_t suffixLength = sizeof kSuffix / sizeof kSuffix[0] - 1;
    const size_t tail = hasDot ? length - dot : 4;  // ".dll" when there was no extension
    if (stem + suffixLength + tail + 1 > capacity) {
        return false;
    }
    size_t at = 0;
    for (size_t i = 0; i < stem; ++i) {
        out[at++] = loaderName[i];
    }
    for (size_t i = 0; i < suffixLength; ++i) {
        out[at++] = kSuffix[i];
    }
    if (hasDot) {
        for (size_t i = dot; i < length; ++i) {
            out[at++] = loaderName[i];
        }
    } else {
        for (const char16_t c : u".dll") {
            if (c != 0) {
                out[at++] = c;
            }
        }
    }
    out[at] = 0;
    return true;
}

}  // namespace aa::loader
