// The look at the host's code in a real process under Wine: this test executable is the host
// image. A section decrypted in place and a code page's protection changed are seen; the same
// code looks the same, a data page's protection changed (a delay-loaded import's table) is not
// a change of the code, and a guard page is never touched.
#include "startup/code_sample.h"

#include <windows.h>

#include <cstdint>

#include <gtest/gtest.h>

extern "C" {
extern uint8_t sampleCodeBegin[];
extern uint8_t sampleCodeEnd[];
}

namespace aa {
namespace {

alignas(4096) uint8_t dataPages[2 * 4096] = {1};

uint32_t Address(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Each byte of the fixture's section XOR `key`, its protection kept.
void Crypt(uint8_t key)
{
    const size_t size = static_cast<size_t>(sampleCodeEnd - sampleCodeBegin);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(sampleCodeBegin, size, PAGE_EXECUTE_READWRITE, &old));
    for (size_t i = 0; i < size; ++i) {
        sampleCodeBegin[i] ^= key;
    }
    ASSERT_TRUE(VirtualProtect(sampleCodeBegin, size, old, &old));
}

TEST(CodeSample, SeesASectionChangedInPlaceAndAChangedProtectionButNotTheSameCode)
{
    const auto base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    ChooseCodeSample(Address(base), nt->OptionalHeader.SizeOfImage);
    const uint64_t loaded = CodeFingerprint();
    EXPECT_NE(loaded, 0u);
    EXPECT_EQ(CodeFingerprint(), loaded) << "the same code, the same fingerprint";

    Crypt(0x5A);
    EXPECT_NE(CodeFingerprint(), loaded) << "the section decrypted in place";
    Crypt(0x5A);
    EXPECT_EQ(CodeFingerprint(), loaded) << "back as loaded";

    // One page made writable and back: seen while it stands, gone when put back.
    DWORD old;
    ASSERT_TRUE(VirtualProtect(sampleCodeBegin + 0x1000, 1, PAGE_EXECUTE_READWRITE, &old));
    EXPECT_NE(CodeFingerprint(), loaded) << "a page's protection changed";
    ASSERT_TRUE(VirtualProtect(sampleCodeBegin + 0x1000, 1, old, &old));
    EXPECT_EQ(CodeFingerprint(), loaded);

    // A data page made read-only and back: the code is as it was.
    ASSERT_TRUE(VirtualProtect(dataPages, 1, PAGE_READONLY, &old));
    EXPECT_EQ(CodeFingerprint(), loaded) << "a data page's protection is not the code's";
    ASSERT_TRUE(VirtualProtect(dataPages, 1, old, &old));

    // A guard page: seen as a change, and still a guard page afterwards (never read).
    ASSERT_TRUE(VirtualProtect(sampleCodeBegin + 0x2000, 1, PAGE_EXECUTE_READ | PAGE_GUARD, &old));
    EXPECT_NE(CodeFingerprint(), loaded);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(sampleCodeBegin + 0x2000, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.Protect & PAGE_GUARD, DWORD{PAGE_GUARD}) << "the guard page was not touched";
    ASSERT_TRUE(VirtualProtect(sampleCodeBegin + 0x2000, 1, old, &old));
    EXPECT_EQ(CodeFingerprint(), loaded);
}

}  // namespace
}  // namespace aa
