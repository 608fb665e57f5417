// Test support: a synthetic host image (see synthetic_pe.h) holding the code sequences the
// display patch set looks for, each placed at a known address with chosen operands, plus
// helpers to read words back and to apply a patch plan to the buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "synthetic_pe.h"

namespace aa::test {

class SiteImage {
public:
    static constexpr uint32_t kBase = 0x400000;
    static constexpr uint32_t kCodeStart = 0x1000;
    static constexpr uint32_t kDataStart = 0x30000;
    static constexpr uint32_t kSize = 0x40000;

    // `codeSize` bytes of executable code section filled with int3 (CC); data after it.
    explicit SiteImage(uint32_t codeSize = 0x2F000)
        : bytes_(BuildImage(kSize, {{kCodeStart, codeSize, codeSize, 0x400, kCode},
                                    {kDataStart, 0x10000, 0x10000, 0x400 + codeSize, kData}}))
    {
        std::memset(&bytes_[kCodeStart], 0xCC, codeSize);
    }

    // Appends `code` to the code section behind the previous site (with a gap of int3) and
    // returns its host address.
    uint32_t Put(std::initializer_list<uint8_t> code)
    {
        const uint32_t at = cursor_;
        std::memcpy(&bytes_[at], code.begin(), code.size());
        cursor_ += static_cast<uint32_t>(code.size()) + 8;
        return kBase + at;
    }
    // Reserves `count` bytes of code (int3) and returns the host address of the first.
    uint32_t Skip(uint32_t count)
    {
        const uint32_t at = cursor_;
        cursor_ += count;
        return kBase + at;
    }
    void Put32(uint32_t address, uint32_t value) { std::memcpy(&bytes_[address - kBase], &value, 4); }
    uint32_t Get32(uint32_t address) const
    {
        uint32_t value;
        std::memcpy(&value, &bytes_[address - kBase], 4);
        return value;
    }
    uint8_t Get8(uint32_t address) const { return bytes_[address - kBase]; }
    // A host data address (in the data section).
    static constexpr uint32_t Data(uint32_t offset) { return kBase + kDataStart + offset; }

    const uint8_t* memory() const { return bytes_.data(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t cursor_ = kCodeStart + 0x10;
};

// Host data addresses of the synthetic host's variables and constants.
constexpr uint32_t kWidthVariable = SiteImage::Data(0x100);
constexpr uint32_t kHostFactor = SiteImage::Data(0x200);      // the host's horizontal factor
constexpr uint32_t kHostWidthSource = SiteImage::Data(0x210);
constexpr uint32_t kHostHeightSource = SiteImage::Data(0x214);
constexpr uint32_t kHostOffset = SiteImage::Data(0x218);
constexpr uint32_t kHostItemFactor = SiteImage::Data(0x21C);
constexpr uint32_t kHostFov = SiteImage::Data(0x220);

inline uint8_t B(uint32_t value, int index)
{
    return static_cast<uint8_t>(value >> (8 * index));
}

// mov [width], 1024; mov [height], 768; mov [depth], 16. Sets the variables to width x height.
inline uint32_t PutResolutionStores(SiteImage& image, int32_t width, int32_t height,
                                    uint32_t widthVariable = kWidthVariable)
{
    const uint32_t w = widthVariable, h = widthVariable + 4, d = widthVariable + 8;
    const uint32_t at = image.Put({0xC7, 0x05, B(w, 0), B(w, 1), B(w, 2), B(w, 3), 0x00, 0x04, 0x00, 0x00,  //
                                   0xC7, 0x05, B(h, 0), B(h, 1), B(h, 2), B(h, 3), 0x00, 0x03, 0x00, 0x00,  //
                                   0xC7, 0x05, B(d, 0), B(d, 1), B(d, 2), B(d, 3), 0x10, 0x00, 0x00, 0x00});
    image.Put32(w, static_cast<uint32_t>(width));
    image.Put32(h, static_cast<uint32_t>(height));
    return at;
}

// Form A: fld [widthSource]; mov eax,[esp+4]; mov ecx,[esp+8]; fmul st0,st1; fld [heightSource]
// (the height operand lies at +18).
inline uint32_t PutWidthHeightLoads(SiteImage& image)
{
    const uint32_t w = kHostWidthSource, h = kHostHeightSource;
    return image.Put({0xD9, 0x05, B(w, 0), B(w, 1), B(w, 2), B(w, 3), 0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C, 0x24, 0x08,
                      0xD8, 0xC9, 0xD9, 0x05, B(h, 0), B(h, 1), B(h, 2), B(h, 3)});
}

// Form B: argument loads and four stores of float immediates at +10, +16, +33 and +39
// (1024.0, 768.0, 1024.0, 768.0 as the host has them).
inline uint32_t PutWidthHeightImmediates(SiteImage& image)
{
    return image.Put({0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C, 0x24, 0x08,  //
                      0xC7, 0x00, 0x00, 0x00, 0x80, 0x44,              // +10 mov [eax], 1024.0
                      0xC7, 0x01, 0x00, 0x00, 0x40, 0x44,              // +16 mov [ecx], 768.0
                      0x8B, 0x44, 0x24, 0x0C, 0x8B, 0x4C, 0x24, 0x10, 0x90, 0x90, 0x90,
                      0xC7, 0x00, 0x00, 0x00, 0x80, 0x44,              // +33
                      0xC7, 0x01, 0x00, 0x00, 0x40, 0x44});            // +39
}

// fld [hostOffset]; push esi; mov esi, ecx; mov eax, [esi+100h]
inline uint32_t PutOffsetLoad(SiteImage& image)
{
    const uint32_t a = kHostOffset;
    return image.Put({0xD9, 0x05, B(a, 0), B(a, 1), B(a, 2), B(a, 3), 0x56, 0x8B, 0xF1, 0x8B, 0x86, 0x00, 0x01, 0x00, 0x00});
}

// push eax; fmul [factor]; fstp [esp+20h]; fild [edi+0Ch]. Its fmul is at +1.
inline uint32_t PutFactorMultiplyWithPush(SiteImage& image, uint32_t factor = kHostFactor)
{
    return image.Put({0x50, 0xD8, 0x0D, B(factor, 0), B(factor, 1), B(factor, 2), B(factor, 3), 0xD9, 0x5C, 0x24, 0x20,
                      0xDB, 0x47, 0x0C});
}

// fmul dword [address]
inline uint32_t PutFmul(SiteImage& image, uint32_t address = kHostFactor)
{
    return image.Put({0xD8, 0x0D, B(address, 0), B(address, 1), B(address, 2), B(address, 3)});
}

// fld dword [address]
inline uint32_t PutFld(SiteImage& image, uint32_t address = kHostFactor)
{
    return image.Put({0xD9, 0x05, B(address, 0), B(address, 1), B(address, 2), B(address, 3)});
}

// fmul st0,st1; fld [esp+0Ch]; fmul [itemFactor]; jnz +2
inline uint32_t PutContinuation(SiteImage& image)
{
    const uint32_t a = kHostItemFactor;
    return image.Put({0xD8, 0xC9, 0xD9, 0x44, 0x24, 0x0C, 0xD8, 0x0D, B(a, 0), B(a, 1), B(a, 2), B(a, 3), 0x75, 0x02});
}

// call rel32 (to 0); jmp short +4; fstp st0; fstp st0
inline uint32_t PutFirstItemCall(SiteImage& image)
{
    return image.Put({0xE8, 0, 0, 0, 0, 0xEB, 0x04, 0xDD, 0xD8, 0xDD, 0xD8});
}

// call rel32 (to 0); fld [esp+24h]; movzx ecx, byte [esi+1Ch]
inline uint32_t PutSecondItemCall(SiteImage& image)
{
    return image.Put({0xE8, 0, 0, 0, 0, 0xD9, 0x44, 0x24, 0x24, 0x0F, 0xB6, 0x4E, 0x1C});
}

// fmul [address]; push ebp; mov ebp, edi; sub ebx, ebp; sar ebx, 2; lea ebp, [eax+1]; cmp ebp, ebx
inline uint32_t PutFovMultiply(SiteImage& image, uint32_t address = kHostFov)
{
    return image.Put({0xD8, 0x0D, B(address, 0), B(address, 1), B(address, 2), B(address, 3), 0x55, 0x8B, 0xEF, 0x2B,
                      0xDD, 0xC1, 0xFB, 0x02, 0x8D, 0x68, 0x01, 0x3B, 0xEB});
}

}  // namespace aa::test
