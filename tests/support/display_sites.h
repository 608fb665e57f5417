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
    static constexpr uint32_t kCodeStart = 0x1000;
    static constexpr uint32_t kDataStart = 0x30000;
    static constexpr uint32_t kSize = 0x40000;

    // The host's display-object variable, and the third section's header: an uninitialised
    // writable block spanning it (only its header is in the buffer; nothing reads its bytes).
    static constexpr uint32_t kDisplayVariable = 0x8DA718;
    static constexpr uint32_t kVariableSectionHeader = 0x80 + 0x78 + 8 * 16 + 2 * 40;
    static constexpr uint32_t kUninitialisedData = 0xC0000080;  // uninitialised | read | write

    // `codeSize` bytes of executable code section filled with int3 (CC); data after it.
    explicit SiteImage(uint32_t base = 0x400000, uint32_t codeSize = 0x2F000)
        : base_(base),
          bytes_(BuildImage(
              kSize, {{kCodeStart, codeSize, codeSize, 0x400, kCode},
                      {kDataStart, 0x10000, 0x10000, 0x400 + codeSize, kData},
                      {(kDisplayVariable - base) & ~0xFFFu, 0x1000, 0, 0, kUninitialisedData}}))
    {
        std::memset(&bytes_[kCodeStart], 0xCC, codeSize);
    }

    // Rewrites the third section's header: where it lies, its virtual size, its flags.
    void SetVariableSection(uint32_t virtualAddress, uint32_t virtualSize, uint32_t characteristics)
    {
        std::memcpy(&bytes_[kVariableSectionHeader + 8], &virtualSize, 4);
        std::memcpy(&bytes_[kVariableSectionHeader + 12], &virtualAddress, 4);
        std::memcpy(&bytes_[kVariableSectionHeader + 36], &characteristics, 4);
    }

    // Appends `code` to the code section behind the previous site (with a gap of int3) and
    // returns its host address.
    uint32_t Put(std::initializer_list<uint8_t> code)
    {
        const uint32_t at = cursor_;
        std::memcpy(&bytes_[at], code.begin(), code.size());
        cursor_ += static_cast<uint32_t>(code.size()) + 8;
        return base_ + at;
    }
    // Reserves `count` bytes of code (int3) and returns the host address of the first.
    uint32_t Skip(uint32_t count)
    {
        const uint32_t at = cursor_;
        cursor_ += count;
        return base_ + at;
    }
    void Put32(uint32_t address, uint32_t value)
    {
        std::memcpy(&bytes_[address - base_], &value, 4);
    }
    uint32_t Get32(uint32_t address) const
    {
        uint32_t value;
        std::memcpy(&value, &bytes_[address - base_], 4);
        return value;
    }
    uint8_t Get8(uint32_t address) const { return bytes_[address - base_]; }
    // A host data address (in the data section).
    uint32_t Data(uint32_t offset) const { return base_ + kDataStart + offset; }
    // The synthetic host's variables and constants.
    uint32_t WidthVariable() const { return Data(0x100); }
    uint32_t HostFactor() const { return Data(0x200); }  // the host's horizontal factor
    uint32_t HostWidthSource() const { return Data(0x210); }
    uint32_t HostHeightSource() const { return Data(0x214); }
    uint32_t HostOffset() const { return Data(0x218); }
    uint32_t HostItemFactor() const { return Data(0x21C); }
    uint32_t HostFov() const { return Data(0x220); }

    uint32_t base() const { return base_; }
    const uint8_t* memory() const { return bytes_.data(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    uint32_t base_;
    std::vector<uint8_t> bytes_;
    uint32_t cursor_ = kCodeStart + 0x10;
};

inline uint8_t B(uint32_t value, int index)
{
    return static_cast<uint8_t>(value >> (8 * index));
}

// mov [width], 1024; mov [height], 768; mov [depth], 16. Sets the variables to width x height.
inline uint32_t PutResolutionStores(SiteImage& image, int32_t width, int32_t height,
                                    uint32_t widthVariable = 0)
{
    const uint32_t w = widthVariable ? widthVariable : image.WidthVariable(), h = w + 4, d = w + 8;
    const uint32_t at =
        image.Put({0xC7, 0x05, B(w, 0), B(w, 1), B(w, 2), B(w, 3), 0x00, 0x04, 0x00, 0x00,  //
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
    const uint32_t w = image.HostWidthSource(), h = image.HostHeightSource();
    return image.Put({0xD9, 0x05, B(w, 0), B(w, 1), B(w, 2), B(w, 3), 0x8B, 0x44,
                      0x24, 0x04, 0x8B,    0x4C,    0x24,    0x08,    0xD8, 0xC9,
                      0xD9, 0x05, B(h, 0), B(h, 1), B(h, 2), B(h, 3)});
}

// Form B: argument loads and four stores of float immediates at +10, +16, +33 and +39
// (1024.0, 768.0, 1024.0, 768.0 as the host has them).
inline uint32_t PutWidthHeightImmediates(SiteImage& image)
{
    return image.Put({0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C, 0x24, 0x08,  //
                      0xC7, 0x00, 0x00, 0x00, 0x80, 0x44,              // +10 mov [eax], 1024.0
                      0xC7, 0x01, 0x00, 0x00, 0x40, 0x44,              // +16 mov [ecx], 768.0
                      0x8B, 0x44, 0x24, 0x0C, 0x8B, 0x4C, 0x24, 0x10, 0x90,
                      0x90, 0x90, 0xC7, 0x00, 0x00, 0x00, 0x80, 0x44,  // +33
                      0xC7, 0x01, 0x00, 0x00, 0x40, 0x44});            // +39
}

// fld [hostOffset]; push esi; mov esi, ecx; mov eax, [esi+100h]
inline uint32_t PutOffsetLoad(SiteImage& image)
{
    const uint32_t a = image.HostOffset();
    return image.Put({0xD9, 0x05, B(a, 0), B(a, 1), B(a, 2), B(a, 3), 0x56, 0x8B, 0xF1, 0x8B, 0x86,
                      0x00, 0x01, 0x00, 0x00});
}

// push eax; fmul [factor]; fstp [esp+20h]; fild [edi+0Ch]. Its fmul is at +1.
inline uint32_t PutFactorMultiplyWithPush(SiteImage& image)
{
    const uint32_t factor = image.HostFactor();
    return image.Put({0x50, 0xD8, 0x0D, B(factor, 0), B(factor, 1), B(factor, 2), B(factor, 3),
                      0xD9, 0x5C, 0x24, 0x20, 0xDB, 0x47, 0x0C});
}

// fmul dword [address]
inline uint32_t PutFmul(SiteImage& image, uint32_t address)
{
    return image.Put({0xD8, 0x0D, B(address, 0), B(address, 1), B(address, 2), B(address, 3)});
}

// fld dword [address]
inline uint32_t PutFld(SiteImage& image, uint32_t address)
{
    return image.Put({0xD9, 0x05, B(address, 0), B(address, 1), B(address, 2), B(address, 3)});
}

// fmul st0,st1; fld [esp+0Ch]; fmul [itemFactor]; jnz +2
inline uint32_t PutContinuation(SiteImage& image)
{
    const uint32_t a = image.HostItemFactor();
    return image.Put({0xD8, 0xC9, 0xD9, 0x44, 0x24, 0x0C, 0xD8, 0x0D, B(a, 0), B(a, 1), B(a, 2),
                      B(a, 3), 0x75, 0x02});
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

// mov ecx, [variable]; mov [esi], edx; mov eax, [ecx]; push 20h
inline uint32_t PutDisplayObjectLoad(SiteImage& image, uint32_t variable)
{
    return image.Put({0x8B, 0x0D, B(variable, 0), B(variable, 1), B(variable, 2), B(variable, 3),
                      0x89, 0x16, 0x8B, 0x01, 0x6A, 0x20});
}

// fmul [address]; push ebp; mov ebp, edi; sub ebx, ebp; sar ebx, 2; lea ebp, [eax+1]; cmp ebp, ebx
inline uint32_t PutFovMultiply(SiteImage& image, uint32_t address)
{
    return image.Put({0xD8, 0x0D, B(address, 0), B(address, 1), B(address, 2), B(address, 3), 0x55,
                      0x8B, 0xEF, 0x2B, 0xDD, 0xC1, 0xFB, 0x02, 0x8D, 0x68, 0x01, 0x3B, 0xEB});
}

// The whole synthetic host: which sites it holds and with how many matches.
enum class Form { AddressLoads, Immediates, Both, Neither };

// What the synthetic host holds; every site present by default.
struct HostLayout {
    int32_t width = 1920, height = 1080;
    bool resolution = true;
    Form form = Form::AddressLoads;
    bool offset = true;
    bool factorSite = true;
    uint32_t factorMultiplies =
        52;  // fmul matches of the host factor, step 5's one included (index 0)
    uint32_t factorLoads = 3;
    bool continuation = true;
    bool firstCall = true, secondCall = true;
    bool fov = true;
    bool fovUsesHostFactor = false;  // the field-of-view fmul names the host factor as well
    uint32_t displayObjectLoad =
        SiteImage::kDisplayVariable;  // the variable the host's load names; 0: no load
};

// Host addresses of the placed sites (0 when absent).
struct HostSites {
    uint32_t formA = 0, formB = 0, offset = 0, factorSite = 0, continuation = 0, firstCall = 0,
             secondCall = 0, fov = 0, displayObjectLoad = 0;
    std::vector<uint32_t> multiplies;  // every fmul of the host factor, ascending
    std::vector<uint32_t> loads;       // every fld of the host factor, ascending
};

inline HostSites PlaceHost(SiteImage& image, const HostLayout& layout)
{
    HostSites s;
    if (layout.resolution) {
        PutResolutionStores(image, layout.width, layout.height);
    }
    if (layout.form == Form::AddressLoads || layout.form == Form::Both) {
        s.formA = PutWidthHeightLoads(image);
    }
    if (layout.form == Form::Immediates || layout.form == Form::Both) {
        s.formB = PutWidthHeightImmediates(image);
    }
    if (layout.offset) {
        s.offset = PutOffsetLoad(image);
    }
    for (uint32_t i = 0; i < layout.factorMultiplies; ++i) {
        if (i == 0 && layout.factorSite) {
            s.factorSite = PutFactorMultiplyWithPush(image);
            s.multiplies.push_back(s.factorSite + 1);
        } else {
            s.multiplies.push_back(PutFmul(image, image.HostFactor()));
        }
        if (i == 20 && layout.fov && layout.fovUsesHostFactor) {
            s.fov = PutFovMultiply(image, image.HostFactor());
            s.multiplies.push_back(s.fov);
        }
    }
    for (uint32_t i = 0; i < layout.factorLoads; ++i) {
        s.loads.push_back(PutFld(image, image.HostFactor()));
    }
    if (layout.continuation) {
        s.continuation = PutContinuation(image);
    }
    if (layout.displayObjectLoad != 0) {
        s.displayObjectLoad = PutDisplayObjectLoad(image, layout.displayObjectLoad);
    }
    if (layout.firstCall) {
        s.firstCall = PutFirstItemCall(image);
    }
    if (layout.secondCall) {
        s.secondCall = PutSecondItemCall(image);
    }
    if (layout.fov && !layout.fovUsesHostFactor) {
        s.fov = PutFovMultiply(image, image.HostFov());
    }
    return s;
}

}  // namespace aa::test
