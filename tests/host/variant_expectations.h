// What each host variant holds, written down independently of the host's sources: how often
// each code sequence occurs in its search region and the match indices of the factor and FOV
// routines among the factor multiplications. The fixture checks hold the variants to this.
#pragma once

#include <cstdint>
#include <string>

namespace aa::test {

struct VariantExpectation {
    const char* variant;
    int entry, twoByte, resolution, formA, formB, offset, factor, fmul, fld, continuation, call1,
        call2, fov;
    int factorIndex,
        fovIndex;      // the factor and FOV routines' indices (their sequences may be absent)
    bool splitHeight;  // the height default is stored apart from the width
};

// clang-format off
inline constexpr VariantExpectation kVariantExpectations[] = {
    //                entry two res  A  B  off fac fmul fld cont c1 c2 fov  fac# fov# split
    {"formA",           1,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"formB",           1,  1,  1,   0, 1, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"formAB",          1,  1,  1,   1, 1, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"noform",          1,  1,  1,   0, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"fmul10",          1,  1,  1,   1, 0, 1,  1,  10,  3,  1,   1, 1, 1,   3,    7, false},
    {"onefld",          1,  1,  1,   1, 0, 1,  1,  52,  1,  1,   1, 1, 1,   3,   20, false},
    {"notwobyte",       1,  0,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"packed",          0,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"packedlate",      0,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"entrytwice",      2,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"nocontinuation",  1,  1,  1,   1, 0, 1,  1,  52,  3,  0,   1, 1, 1,   3,   20, false},
    {"nofactor",        1,  1,  1,   1, 0, 1,  0,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"nofov",           1,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 0,   3,   20, false},
    {"noresolution",    1,  1,  0,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"splitheight",     1,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, true},
    {"nooffset",        1,  1,  1,   1, 0, 0,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"nocalls",         1,  1,  1,   1, 0, 1,  1,  52,  3,  1,   0, 0, 1,   3,   20, false},
    {"nodisplayload",   1,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"otherdisplayvar", 1,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"readonlyhostmem", 1,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"twobytelate",     0,  0,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"packedbig",       0,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"shortdirs",       1,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
    {"encrypted",       0,  1,  1,   1, 0, 1,  1,  52,  3,  1,   1, 1, 1,   3,   20, false},
};
// clang-format on

// The host's load of the display-object pointer and the variable's section, where a variant
// differs from the rest (one load naming 0x8DA718, inside a writable section).
struct DisplayVariableExpectation {
    const char* variant;
    int loads;       // matches of the load sequence
    uint32_t named;  // the variable the load names
    bool writable;   // 0x8DA718 lies inside a writable section
};

inline constexpr DisplayVariableExpectation kDisplayVariableExpectations[] = {
    {"nodisplayload", 0, 0, true},
    {"otherdisplayvar", 1, 0x8DA71C, true},
    {"readonlyhostmem", 1, 0x8DA718, false},
};

inline DisplayVariableExpectation DisplayVariableOf(const std::string& variant)
{
    for (const DisplayVariableExpectation& e : kDisplayVariableExpectations) {
        if (variant == e.variant) {
            return e;
        }
    }
    return {variant.c_str(), 1, 0x8DA718, true};
}

// True when the plug-in redirects the item calls of this variant: the display-object variable
// is not contradicted (another variable named, or no writable section around it).
inline bool ItemCallsAllowed(const std::string& variant)
{
    const DisplayVariableExpectation e = DisplayVariableOf(variant);
    return e.writable && (e.loads == 0 || e.named == 0x8DA718);
}

// The expectation for variant, or nullptr.
inline const VariantExpectation* FindExpected(const std::string& variant)
{
    for (const VariantExpectation& e : kVariantExpectations) {
        if (variant == e.variant) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace aa::test
