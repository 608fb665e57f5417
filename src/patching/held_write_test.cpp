#include "patching/held_write.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "patching/branch.h"
#include "patching/memory_patch.h"
#include "support/parked_thread.h"
#include "support/test_pages.h"

namespace aa {
namespace {

using test::ParkedThread;
using test::TestPages;

// A jump or a two-byte write whose first two bytes span two fetch blocks, into read-execute
// code where a thread is parked. With the thread at the site's first byte, the bytes are
// written whole and the thread, resumed, runs them (the written jump goes to a `ret 4`, the
// written word opens the self-jump); with the thread inside the bytes, nothing is written,
// however long the write retries, and the thread still runs where it was.
TEST(WriteWithOtherThreadsHeld, WritesWholeWithAThreadAtTheSiteAndNothingWithOneInside)
{
    // The self-jump at +0 (spin 0) or after a nop at +1 (spin 1), then ret 4.
    const std::vector<uint8_t> spinAtSite = {0xEB, 0xFE, 0xC2, 0x04, 0x00, 0xCC};
    const std::vector<uint8_t> spinInside = {0x90, 0xEB, 0xFE, 0xC2, 0x04, 0x00};
    constexpr uint32_t kDestination = 0x800;
    struct Row {
        const char* name;
        bool jump;  // MakeJump to kDestination, else WriteWordAtomically of 90 90
        uint32_t spin;
        std::vector<uint8_t> after;  // for a site at offset `at`; empty: as before
    };
    const Row rows[] = {
        {"jump, thread at the site", true, 0, {0xE9}},
        {"jump, thread inside", true, 1, {}},
        {"word, thread at the site", false, 0, {0x90, 0x90, 0xC2, 0x04, 0x00, 0xCC}},
        {"word, thread inside", false, 1, {}},
    };
    for (const uint32_t at : {0x7Fu, 0x4Fu}) {  // across a cache line, across a 16-byte block
        ASSERT_TRUE(CrossesFetchBlock(at, 2));
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << ", site +0x" << std::hex << at);
            TestPages pages(1);
            const std::vector<uint8_t>& before = row.spin == 0 ? spinAtSite : spinInside;
            std::memcpy(pages.at(at), before.data(), before.size());
            std::memcpy(pages.at(kDestination), "\xC2\x04\x00", 3);  // ret 4
            pages.protect(0, PAGE_EXECUTE_READ);
            const uintptr_t site = pages.address(at);
            std::vector<uint8_t> after = row.after.empty() ? before : row.after;
            if (row.jump && !row.after.empty()) {
                const uint32_t rel32 =
                    static_cast<uint32_t>(pages.address(kDestination) - site - 5);
                after = {0xE9, 0, 0, 0, 0, 0xCC};
                std::memcpy(&after[1], &rel32, 4);
            }
            const ParkedThread thread(pages.at(at), pages.at(at + row.spin));
            ASSERT_TRUE(thread.Parked());
            if (row.jump) {
                EXPECT_EQ(MakeJump(site, pages.address(kDestination), true), uintptr_t{0});
            } else {
                WriteWordAtomically(site, 0x9090, true);
            }
            EXPECT_EQ(std::vector<uint8_t>(pages.at(at), pages.at(at) + after.size()), after);
            EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ))
                << std::hex << "0x" << pages.protection(0);
            if (row.after.empty()) {
                pages.protect(0, PAGE_EXECUTE_READWRITE);
                *pages.at(at + row.spin + 1) = 0x00;  // jmp +0: on to the ret
            }
            EXPECT_TRUE(thread.Returns(5000)) << "the parked thread did not return";
        }
    }
}

}  // namespace
}  // namespace aa
