#include "patching/branch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "patching/data_write_probe_test_support.h"
#include "patching/held_write.h"
#include "patching/memory_patch.h"
#include "support/protection_log.h"

namespace aa {
namespace {

using test::ProtectCall;
using test::ProtectionLog;
using test::TestPages;

constexpr uint32_t kSite = 0x800;  // room on both sides of the site in a two-page buffer

void Put(const TestPages& pages, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    std::memcpy(pages.at(offset), bytes.data(), bytes.size());
}

std::vector<uint8_t> Bytes(const TestPages& pages, uint32_t offset, uint32_t count)
{
    return {pages.at(offset), pages.at(offset + count)};
}

// The written bytes at the site of a read-write buffer, with one neighbour byte on each side.
TEST(MakeBranch, WritesTheFiveByteEncodingAndLeavesNeighboursAlone)
{
    struct Row {
        bool call;
        int32_t destinationDelta;  // destination = site + delta
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {false, 0x100, {0xE9, 0xFB, 0x00, 0x00, 0x00}},
        {true, -0x800, {0xE8, 0xFB, 0xF7, 0xFF, 0xFF}},
        {true, 5, {0xE8, 0x00, 0x00, 0x00, 0x00}},
        {false, 0, {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}},
        {false, 0x12345678, {0xE9, 0x73, 0x56, 0x34, 0x12}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.call ? "call " : "jump ") << row.destinationDelta);
        TestPages pages(2);
        const uintptr_t site = pages.address(kSite);
        const uintptr_t destination = site + static_cast<uintptr_t>(row.destinationDelta);
        if (row.call) {
            MakeCall(site, destination, false);
        } else {
            MakeJump(site, destination, false);
        }
        std::vector<uint8_t> expected(row.bytes.size() + 2, 0xCC);
        std::copy(row.bytes.begin(), row.bytes.end(), expected.begin() + 1);
        EXPECT_EQ(Bytes(pages, kSite - 1, 7), expected);
        EXPECT_EQ(GetBranchDestination(site, false), destination);
    }
}

TEST(GetBranchDestination, DecodesRelativeAndIndirectBranchesOnly)
{
    TestPages pages(2);
    const uint32_t slot = 0x1800;
    const uint32_t slotValue = 0x00ABCDEF;
    std::memcpy(pages.at(slot), &slotValue, 4);
    const uint32_t slotAddress = static_cast<uint32_t>(pages.address(slot));
    std::vector<uint8_t> slotBytes(4);
    std::memcpy(slotBytes.data(), &slotAddress, 4);
    auto with = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const uintptr_t site = pages.address(kSite);
    struct Row {
        std::vector<uint8_t> bytes;
        uintptr_t destination;
    };
    const Row rows[] = {
        {{0xE8, 0x10, 0x00, 0x00, 0x00}, site + 5 + 0x10},
        {{0xE9, 0xF0, 0xFF, 0xFF, 0xFF}, site + 5 - 0x10},
        {with({0xFF, 0x15}, slotBytes), slotValue},
        {with({0xFF, 0x25}, slotBytes), slotValue},
        {with({0xFF, 0x35}, slotBytes), 0},  // push dword [abs32]
        {with({0xFF, 0x14}, slotBytes), 0},
        {{0xEB, 0x10}, 0},
        {{0x0F, 0x84, 0x10, 0x00, 0x00, 0x00}, 0},
        {{0x55}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
        Put(pages, kSite, row.bytes);
        EXPECT_EQ(GetBranchDestination(site, false), row.destination);
    }
}

TEST(MakeBranch, ReturnsThePreviousDestinationAndWritesWhateverWasThere)
{
    TestPages pages(2);
    const uintptr_t site = pages.address(kSite);
    const uintptr_t destination = pages.address(0x40);
    const uint32_t slotValue = 0x13572468;
    std::memcpy(pages.at(0x1000), &slotValue, 4);
    const uint32_t slotAddress = static_cast<uint32_t>(pages.address(0x1000));
    std::vector<uint8_t> indirect = {0xFF, 0x15, 0, 0, 0, 0};
    std::memcpy(&indirect[2], &slotAddress, 4);
    struct Row {
        std::vector<uint8_t> before;
        uintptr_t previous;
    };
    const Row rows[] = {
        {{0xE8, 0x00, 0x01, 0x00, 0x00}, site + 5 + 0x100},
        {indirect, slotValue},
        {{0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}, 0},
        {{0xEB, 0xFE, 0x90, 0x90, 0x90, 0x90}, 0},
    };
    for (const Row& row : rows) {
        Put(pages, kSite, row.before);
        EXPECT_EQ(MakeCall(site, destination, false), row.previous);
        EXPECT_EQ(Bytes(pages, kSite, 5), (std::vector<uint8_t>{0xE8, 0x3B, 0xF8, 0xFF, 0xFF}));
        if (row.before.size() > 5) {
            EXPECT_EQ(*pages.at(kSite + 5), row.before[5]);
        }
    }
}

TEST(RelativeOffset, ReadsAndWritesTheFieldCountedFromItsEnd)
{
    TestPages pages(2);
    const uintptr_t field = pages.address(kSite);
    Put(pages, kSite, {0xFC, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(ReadRelativeOffset(field, false), field);
    Put(pages, kSite, {0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(ReadRelativeOffset(field, false), field + 0x104);

    WriteRelativeOffset(field, field - 0x10, false);
    EXPECT_EQ(Bytes(pages, kSite - 1, 6),
              (std::vector<uint8_t>{0xCC, 0xEC, 0xFF, 0xFF, 0xFF, 0xCC}));
    for (const uintptr_t destination :
         {uintptr_t{0}, uintptr_t{0x10}, field, field + 4, uintptr_t{0xFFFFFFF0}}) {
        WriteRelativeOffset(field, destination, false);
        EXPECT_EQ(ReadRelativeOffset(field, false), destination);
    }
}

// With liftProtection true into read-execute code, the branch's stores (hot-patch order) are
// made under one lift of its five bytes, and the destination from before comes from the bytes
// they replaced: no other lift is held, each one being a moment in which another thread's own
// lift of the page can be cut short. Only an indirect branch's last slot-address byte, which no
// store replaces, is read under a lift of its own; the slot is a plain load.
TEST(MakeBranch, WritesTheBranchUnderOneLiftAndTakesThePreviousDestinationFromWhatItReplaced)
{
    TestPages pages(2);
    const uintptr_t site = pages.address(kSite);
    const uint32_t slotAddress = static_cast<uint32_t>(pages.address(0x1000));
    std::vector<uint8_t> indirect = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(&indirect[2], &slotAddress, 4);
    std::memcpy(pages.at(0x1000), "\x44\x33\x22\x11", 4);

    auto pair = [](uintptr_t address, SIZE_T count) {
        return std::vector<ProtectCall>{{address, count, PAGE_EXECUTE_READWRITE},
                                        {address, count, PAGE_EXECUTE_READ}};
    };
    auto join = [](std::vector<std::vector<ProtectCall>> parts) {
        std::vector<ProtectCall> all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    struct Row {
        std::vector<uint8_t> before;
        uintptr_t previous;
        std::vector<ProtectCall> calls;
    };
    const std::vector<ProtectCall> write = pair(site, 5);
    const Row rows[] = {
        {{0x55}, 0, write},
        {{0xE9, 0x00, 0x00, 0x00, 0x00}, site + 5, write},
        {{0xE8, 0xF0, 0xFF, 0xFF, 0xFF}, site + 5 - 0x10, write},
        {indirect, 0x11223344, join({write, pair(site + 5, 1)})},
    };
    for (const Row& row : rows) {
        Put(pages, kSite, row.before);
        pages.protect(0, PAGE_EXECUTE_READ);
        {
            ProtectionLog log;
            ASSERT_TRUE(log.installed());
            EXPECT_EQ(MakeJump(site, site + 0x100, true), row.previous);
            EXPECT_EQ(log.calls(), row.calls);
        }
        EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ));
        EXPECT_EQ(Bytes(pages, kSite, 5), (std::vector<uint8_t>{0xE9, 0xFB, 0x00, 0x00, 0x00}));
        pages.protect(0, PAGE_READWRITE);
    }
}

// A refused lift never leaves a half-written branch: whichever one lift of a jump over the
// host's entry instruction fails, read-execute code holds the old bytes or the whole jump
// (never a self-jump, which would hang the host, nor E9 with stale offset bytes). Where the
// bytes are writable as they stand, the jump is written even though its lift was refused.
TEST(MakeBranch, ARefusedLiftWritesTheWholeBranchOrNothing)
{
    const std::vector<uint8_t> entry = {0x81, 0xEC, 0x04, 0x01, 0x00, 0x00};
    const std::vector<uint8_t> before(entry.begin(), entry.begin() + 5);
    const std::vector<uint8_t> jump = {0xE9, 0xFB, 0x00, 0x00, 0x00};  // to site + 0x100
    for (const DWORD protection : {DWORD{PAGE_EXECUTE_READ}, DWORD{PAGE_EXECUTE_READWRITE}}) {
        for (int refused = 1; refused <= 6; ++refused) {
            SCOPED_TRACE(testing::Message()
                         << "protection 0x" << std::hex << protection << ", lift " << refused);
            TestPages pages(2);
            const uintptr_t site = pages.address(kSite);
            Put(pages, kSite, entry);
            pages.protect(0, protection);
            {
                ProtectionLog log;
                ASSERT_TRUE(log.installed());
                log.failOnlyLift(refused);
                MakeJump(site, site + 0x100, true);
            }
            const std::vector<uint8_t> after = Bytes(pages, kSite, 5);
            EXPECT_TRUE(after == before || after == jump) << testing::PrintToString(after);
            if (protection == PAGE_EXECUTE_READWRITE) {
                EXPECT_EQ(after, jump);
            }
            EXPECT_EQ(*pages.at(kSite + 5), 0x00);
            EXPECT_EQ(pages.protection(0), protection);
            pages.protect(0, PAGE_READWRITE);
        }
    }
}

// A jump across a read-execute and a read-write page: each page is lifted and restored with its
// own protection, so the host's next data write to the second page works. Whichever lift is
// refused, the code holds the old bytes or the whole jump, and each page its own protection.
TEST(MakeJump, AJumpAcrossTwoPagesLeavesEachPageItsOwnProtection)
{
    constexpr uint32_t kPage = TestPages::kPageSize;
    const std::vector<uint8_t> entry = {0x81, 0xEC, 0x04, 0x01, 0x00};
    // At page end - 1 the first two bytes span the pages: written with the other threads held.
    for (int row = 0; row < 14; ++row) {
        const int refused = row % 7;
        const uint32_t at = row < 7 ? kPage - 3 : kPage - 1;
        SCOPED_TRACE(testing::Message() << "site +0x" << std::hex << at << ", refused lift "
                                        << std::dec << refused << " (0: none)");
        TestPages pages(2);
        const uintptr_t site = pages.address(at);
        Put(pages, at, entry);
        pages.protect(0, PAGE_EXECUTE_READ);
        pages.protect(1, PAGE_READWRITE);
        {
            ProtectionLog log;
            ASSERT_TRUE(log.installed());
            if (refused != 0) log.failOnlyLift(refused);
            MakeJump(site, site + 0x100, true);
        }
        const std::vector<uint8_t> jump = {0xE9, 0xFB, 0x00, 0x00, 0x00};
        const std::vector<uint8_t> after = Bytes(pages, at, 5);
        if (refused == 0) {
            EXPECT_EQ(after, jump);
        } else {
            EXPECT_TRUE(after == entry || after == jump) << testing::PrintToString(after);
        }
        EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ))
            << std::hex << "first page: 0x" << pages.protection(0);
        EXPECT_EQ(pages.protection(1), static_cast<DWORD>(PAGE_READWRITE))
            << std::hex << "second page: 0x" << pages.protection(1);
        EXPECT_TRUE(test::DataWriteTakes(pages, kPage + 0x10, 0x5A))
            << "a data write to the second page";
    }
}

// A jump across two read-execute pages while another thread puts the second page's protection
// back right behind each of our lifts: the stores in the first page take, those in the second
// fault. Each is lifted again up to kStoreAttempts times; when the other thread stops before
// they run out, the whole jump is written, and when it never stops, what was begun is undone
// in reverse order: never half a branch, never the self-jump, and each page read-execute.
TEST(MakeJump, ABranchBegunAndNotFinishedBesideAnotherThreadsRestoresIsUndone)
{
    constexpr uint32_t kPage = TestPages::kPageSize;
    const std::vector<uint8_t> entry = {0x81, 0xEC, 0x04, 0x01, 0x00};
    const std::vector<uint8_t> jump = {0xE9, 0xFB, 0x00, 0x00, 0x00};
    struct Case {
        uint32_t firstPageBytes;  // of the five; the stores made before the first fault differ
        int restores;             // lifts of the second page followed by the other's restore
        std::vector<uint8_t> after;
    };
    constexpr int kAttempts = static_cast<int>(kStoreAttempts);
    const Case cases[] = {
        {1, 1000, entry},         {2, 1000, entry},         {3, 1000, entry},      {4, 1000, entry},
        {2, kAttempts - 1, jump}, {4, kAttempts - 1, jump}, {3, kAttempts, entry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstPageBytes << " bytes in the first page, "
                                        << c.restores << " restores");
        TestPages pages(2);
        const uint32_t at = kPage - c.firstPageBytes;
        const uintptr_t site = pages.address(at);
        Put(pages, at, entry);
        pages.protect(0, PAGE_EXECUTE_READ, 2);
        {
            ProtectionLog log;
            ASSERT_TRUE(log.installed());
            log.changeAfterLifts(pages.address(kPage), c.restores);
            MakeJump(site, site + 0x100, true);
        }
        EXPECT_EQ(Bytes(pages, at, 5), c.after);
        EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ))
            << std::hex << "first page: 0x" << pages.protection(0);
        EXPECT_EQ(pages.protection(1), static_cast<DWORD>(PAGE_EXECUTE_READ))
            << std::hex << "second page: 0x" << pages.protection(1);
    }
}

// The 5 bytes at `code` in one load; code + 4 must lie in the aligned qword holding code.
std::vector<uint8_t> AtomicFiveBytes(const BYTE* code)
{
    const auto at = reinterpret_cast<uintptr_t>(code);
    const __m128i qword = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at & ~uintptr_t{7}));
    uint8_t bytes[8];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), qword);
    return {bytes + (at & 7), bytes + (at & 7) + 5};
}

// The entry redirect written while host threads may be in the routine: one thread calls the
// routine in a loop, another reads its first bytes in a tight loop (where one load can hold
// them). They see the old instruction, a two-byte self-jump (EB FE) with any tail, or the
// whole jump; never E9 with a stale offset. Sites at several alignments, among them two whose
// first two bytes span two fetch blocks (written with the other threads held): +0x7F across a
// cache line, where a running thread met EB from before beside the new rel32's low byte
// (jmp rel8 into the fill) when the head was stored lock-free, and +0x4F across 16 bytes.
TEST(MakeJump, ThreadsInTheRoutineMeanwhileSeeOnlyWholeInstructions)
{
    // sub esp, 104h; add esp, 104h; ret
    const std::vector<uint8_t> routine = {0x81, 0xEC, 0x04, 0x01, 0x00, 0x00, 0x81,
                                          0xC4, 0x04, 0x01, 0x00, 0x00, 0xC3};
    const std::vector<uint8_t> before(routine.begin(), routine.begin() + 5);
    constexpr int kRuns = 150;
    for (const uint32_t at : {0x40u, 0x41u, 0x43u, 0x4Fu, 0x7Fu}) {
        const std::string where = (std::ostringstream() << "site +0x" << std::hex << at).str() +
                                  (CrossesFetchBlock(at, 2) ? " (held)" : " (hot-patched)");
        TestPages pages(1);
        const uintptr_t site = pages.address(at);
        const uintptr_t destination = pages.address(0x800);  // ret
        *pages.at(0x800) = 0xC3;
        std::vector<uint8_t> after = {0xE9, 0, 0, 0, 0};
        const uint32_t rel32 = static_cast<uint32_t>(destination - (site + 5));
        std::memcpy(&after[1], &rel32, 4);
        const bool readable = (at & 7) + 5 <= 8;
        int torn = 0;
        std::vector<uint8_t> firstTorn;
        for (int run = 0; run < kRuns; ++run) {
            pages.protect(0, PAGE_READWRITE);
            Put(pages, at, routine);
            pages.protect(0, PAGE_EXECUTE_READ);
            std::atomic<bool> stop{false};
            std::atomic<int> calls{0}, reads{0};
            std::thread caller([&] {
                const auto call = reinterpret_cast<void (*)()>(site);
                while (!stop.load(std::memory_order_relaxed)) {
                    call();
                    calls.fetch_add(1, std::memory_order_relaxed);
                }
            });
            std::thread reader([&] {
                while (!stop.load(std::memory_order_relaxed)) {
                    if (readable) {
                        const std::vector<uint8_t> seen = AtomicFiveBytes(pages.at(at));
                        const bool selfJump = seen[0] == 0xEB && seen[1] == 0xFE;
                        if (!selfJump && seen != before && seen != after) {
                            if (torn++ == 0) firstTorn = seen;
                        }
                    }
                    reads.fetch_add(1, std::memory_order_relaxed);
                }
            });
            while (calls.load() < 2 || reads.load() < 2) std::this_thread::yield();
            MakeJump(site, destination, true);
            const int callsAfter = calls.load();
            while (calls.load() < callsAfter + 2) std::this_thread::yield();  // the new jump runs
            stop = true;
            caller.join();
            reader.join();
            ASSERT_EQ(Bytes(pages, at, 6), (std::vector<uint8_t>{after[0], after[1], after[2],
                                                                 after[3], after[4], 0x00}))
                << where;
        }
        EXPECT_EQ(torn, 0) << where << ": first torn state " << testing::PrintToString(firstTorn);
    }
}

}  // namespace
}  // namespace aa
