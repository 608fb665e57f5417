#include "patching/memory_patch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "patching/data_write_probe_test_support.h"
#include "support/protection_log.h"

namespace aa {
namespace {

using test::ProtectCall;
using test::ProtectionLog;
using test::TestPages;

std::vector<uint8_t> BytesAt(const TestPages& pages, uint32_t offset, uint32_t count)
{
    return {pages.at(offset), pages.at(offset + count)};
}

// One lifted write of `value` into a read-execute page: exactly its bytes land, the byte on
// either side stays, and the system sees one lift and one restore over exactly those bytes.
template <class T>
void ExpectLiftedWrite(T value, const std::vector<uint8_t>& expected)
{
    SCOPED_TRACE(testing::Message() << "width " << sizeof(T));
    TestPages pages(1);
    pages.protect(0, PAGE_EXECUTE_READ);
    const uint32_t at = 0x123;
    const uintptr_t address = pages.address(at);
    {
        ProtectionLog log;
        ASSERT_TRUE(log.installed());
        WriteMemory<T>(address, value, true);
        const std::vector<ProtectCall> expectedCalls = {
            {address, sizeof(T), PAGE_EXECUTE_READWRITE},
            {address, sizeof(T), PAGE_EXECUTE_READ},
        };
        EXPECT_EQ(log.calls(), expectedCalls);
    }
    EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ));
    EXPECT_EQ(BytesAt(pages, at, sizeof(T)), expected);
    EXPECT_EQ(*pages.at(at - 1), 0xCC);
    EXPECT_EQ(*pages.at(at + sizeof(T)), 0xCC);
    EXPECT_EQ(ReadMemory<T>(address, true), value);
}

TEST(WriteMemory, LiftedWriteIntoExecuteReadPageLandsExactlyAndPageIsRestored)
{
    ExpectLiftedWrite<uint8_t>(0xE9, {0xE9});
    ExpectLiftedWrite<uint16_t>(0x9066, {0x66, 0x90});
    ExpectLiftedWrite<uint32_t>(0x11223344, {0x44, 0x33, 0x22, 0x11});
    ExpectLiftedWrite<int32_t>(-2, {0xFE, 0xFF, 0xFF, 0xFF});
    ExpectLiftedWrite<float>(1.0f, {0x00, 0x00, 0x80, 0x3F});
    ExpectLiftedWrite<float>(-0.75f, {0x00, 0x00, 0x40, 0xBF});
}

TEST(ReadMemory, LiftedReadOfAnInaccessiblePageReturnsTheUnsignedByteAndRestores)
{
    TestPages pages(1);
    *pages.at(8) = 0xE9;
    std::memcpy(pages.at(12), "\x78\x56\x34\x12", 4);
    pages.protect(0, PAGE_NOACCESS);
    EXPECT_EQ(ReadMemory<uint8_t>(pages.address(8), true), 233);
    EXPECT_EQ(ReadMemory<uint32_t>(pages.address(12), true), 0x12345678u);
    EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_NOACCESS));
}

// A 4-byte write across a read-execute and a read-write page lifts and restores each page on
// its own, over the write's bytes in it: each keeps its own protection, and the host's next
// data write to the second page works. When the lift of either page is refused, the page
// lifted before it gets its protection back at once, and the value is written only where both
// pages take it as they stand.
TEST(WriteMemory, AWriteAcrossTwoPagesLiftsAndRestoresEachPageWithItsOwnProtection)
{
    constexpr uint32_t kPage = TestPages::kPageSize;
    const std::vector<uint8_t> written = {0xD4, 0xC3, 0xB2, 0xA1};
    const std::vector<uint8_t> untouched(4, 0xCC);
    struct Case {
        const char* name;
        DWORD first;
        int refusedLift;  // 0: none
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {"both lifted", PAGE_EXECUTE_READ, 0, written},
        {"first page refused", PAGE_EXECUTE_READ, 1, untouched},
        {"second page refused", PAGE_EXECUTE_READ, 2, untouched},
        {"second page refused, both writable", PAGE_READWRITE, 2, written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPages pages(2);
        pages.protect(0, c.first);
        pages.protect(1, PAGE_READWRITE);
        const uint32_t at = kPage - 2;
        const uintptr_t address = pages.address(at), second = pages.address(kPage);
        std::vector<ProtectCall> expectedCalls;
        {
            ProtectionLog log;
            ASSERT_TRUE(log.installed());
            if (c.refusedLift != 0) log.failOnlyLift(c.refusedLift);
            WriteMemory<uint32_t>(address, 0xA1B2C3D4, true);
            const ProtectCall liftFirst{address, 2, PAGE_EXECUTE_READWRITE},
                liftSecond{second, 2, PAGE_EXECUTE_READWRITE}, restoreFirst{address, 2, c.first},
                restoreSecond{second, 2, PAGE_READWRITE};
            if (c.refusedLift == 0) {
                expectedCalls = {liftFirst, liftSecond, restoreSecond, restoreFirst};
            } else if (c.refusedLift == 1) {
                expectedCalls = {liftFirst};
            } else {
                expectedCalls = {liftFirst, liftSecond, restoreFirst};
            }
            EXPECT_EQ(log.calls(), expectedCalls);
        }
        EXPECT_EQ(BytesAt(pages, at, 4), c.after);
        EXPECT_EQ(pages.protection(0), c.first)
            << std::hex << "first page: 0x" << pages.protection(0);
        EXPECT_EQ(pages.protection(1), static_cast<DWORD>(PAGE_READWRITE))
            << std::hex << "second page: 0x" << pages.protection(1);
        EXPECT_TRUE(test::DataWriteTakes(pages, kPage + 0x10, 0x5A))
            << "a data write to the second page";
    }
}

// Another thread that changes the page's protection right behind our lift (an unpacker, the
// game's own patching). Its restore makes our store fault: the store is lifted again and made,
// up to kStoreAttempts lifts. A page found lifted is another thread's lift and is not restored
// by us, so the read-execute protection that thread puts back stands; a protection another
// thread set after our lift stands too.
TEST(WriteMemory, AnotherThreadsProtectionChangeBehindTheLiftIsSurvivedAndStands)
{
    const uint32_t at = 0x200;
    const DWORD kRx = PAGE_EXECUTE_READ, kRwx = PAGE_EXECUTE_READWRITE;
    struct Case {
        const char* name;
        DWORD before;    // the page's protection when we lift
        int changes;     // lifts followed by the other thread's change
        DWORD changeTo;  // 0: the protection the lift replaced (the other thread's restore)
        bool written;
        DWORD after;
        std::vector<DWORD> calls;  // the protection of each call, in order, all over the 4 bytes
    };
    const std::vector<DWORD> attemptEach = [&] {
        std::vector<DWORD> all;
        for (uint32_t i = 0; i < kStoreAttempts; ++i) {
            all.insert(all.end(), {kRwx, kRx});
        }
        return all;
    }();
    const Case cases[] = {
        {"put back once after our lift", kRx, 1, 0, true, kRx, {kRwx, kRx, kRwx, kRx}},
        {"put back after every lift", kRx, 1000, 0, false, kRx, attemptEach},
        {"its own lift restored after ours", kRwx, 1, kRx, true, kRx, {kRwx, kRwx, kRx}},
        {"lifted to read-write after ours",
         kRx,
         1,
         PAGE_READWRITE,
         true,
         PAGE_READWRITE,
         {kRwx, kRx, PAGE_READWRITE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPages pages(1);
        pages.protect(0, c.before);
        const uintptr_t address = pages.address(at);
        std::vector<ProtectCall> expectedCalls;
        for (const DWORD protection : c.calls) {
            expectedCalls.push_back({address, 4, protection});
        }
        {
            ProtectionLog log;
            ASSERT_TRUE(log.installed());
            log.changeAfterLifts(address, c.changes, c.changeTo);
            WriteMemory<uint32_t>(address, 0x11223344, true);
            EXPECT_EQ(log.calls(), expectedCalls);
        }
        EXPECT_EQ(BytesAt(pages, at, 4), c.written ? (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11})
                                                   : std::vector<uint8_t>(4, 0xCC));
        EXPECT_EQ(pages.protection(0), c.after) << std::hex << "0x" << pages.protection(0);
    }
}

__attribute__((noinline)) int ImageCode(int x)
{
    return x * 3 + 1;
}

// A page of a mapped image (host code) lifted to read-write-execute reports execute-write-copy
// (Wine reports it before and after the write): that is our lift too, and the page gets its
// read-execute protection back with one restore, never the write-copy put back.
TEST(WriteMemory, ALiftedWriteIntoImageCodeRestoresItThoughTheSystemReportsWriteCopy)
{
    const auto address = reinterpret_cast<uintptr_t>(&ImageCode);
    auto protection = [&] {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info);
        return info.Protect;
    };
    ASSERT_EQ(protection(), static_cast<DWORD>(PAGE_EXECUTE_READ));
    const uint8_t first = *reinterpret_cast<const uint8_t*>(address);
    {
        ProtectionLog log;
        ASSERT_TRUE(log.installed());
        WriteMemory<uint8_t>(address, first, true);  // the same byte: the code stays as it is
        EXPECT_EQ(ReadMemory<uint8_t>(address, true), first);
        const std::vector<ProtectCall> expectedCalls = {
            {address, 1, PAGE_EXECUTE_READWRITE},
            {address, 1, PAGE_EXECUTE_READ},
            {address, 1, PAGE_EXECUTE_READWRITE},
            {address, 1, PAGE_EXECUTE_READ},
        };
        EXPECT_EQ(log.calls(), expectedCalls);
    }
    EXPECT_EQ(protection(), static_cast<DWORD>(PAGE_EXECUTE_READ))
        << std::hex << "0x" << protection();
    EXPECT_EQ(ImageCode(2), 7);
}

TEST(MemoryAccess, WithoutLiftNoProtectionCallIsMadeAndWritableMemoryWorks)
{
    TestPages pages(1);
    ProtectionLog log;
    ASSERT_TRUE(log.installed());
    WriteMemory<uint8_t>(pages.address(1), 0x5A, false);
    WriteMemory<uint16_t>(pages.address(2), 0xBEEF, false);
    WriteMemory<uint32_t>(pages.address(4), 0xCAFEF00D, false);
    WriteMemory<float>(pages.address(8), 2.5f, false);
    EXPECT_EQ(ReadMemory<uint8_t>(pages.address(1), false), 0x5A);
    EXPECT_EQ(ReadMemory<uint16_t>(pages.address(2), false), 0xBEEF);
    EXPECT_EQ(ReadMemory<uint32_t>(pages.address(4), false), 0xCAFEF00Du);
    EXPECT_EQ(ReadMemory<float>(pages.address(8), false), 2.5f);
    EXPECT_EQ(BytesAt(pages, 0, 13), (std::vector<uint8_t>{0xCC, 0x5A, 0xEF, 0xBE, 0x0D, 0xF0, 0xFE,
                                                           0xCA, 0x00, 0x00, 0x20, 0x40, 0xCC}));
    {
        const ScopedUnprotect none(pages.address(0), 0);
    }
    EXPECT_TRUE(log.calls().empty());
}

TEST(ScopedUnprotect, FailedLiftStillLetsTheAccessThroughAndIsNotRestored)
{
    TestPages pages(1);
    ProtectionLog log;
    ASSERT_TRUE(log.installed());
    log.failLifts();
    WriteMemory<uint32_t>(pages.address(0x40), 0x01020304, true);
    EXPECT_EQ(ReadMemory<uint32_t>(pages.address(0x40), true), 0x01020304u);
    const std::vector<ProtectCall> liftsOnly = {
        {pages.address(0x40), 4, PAGE_EXECUTE_READWRITE},
        {pages.address(0x40), 4, PAGE_EXECUTE_READWRITE},
    };
    EXPECT_EQ(log.calls(), liftsOnly);
    EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_READWRITE));
}

// With every lift failing (a protector that hooks VirtualProtect, a code-integrity policy),
// a write to a page that cannot be written is skipped without a fault, a write to a writable
// page is still made, and reads are unchanged.
TEST(WriteMemory, AWriteWhoseLiftFailsIsSkippedOnAReadOnlyPageAndMadeOnAWritableOne)
{
    TestPages pages(3);
    pages.protect(0, PAGE_EXECUTE_READ);
    pages.protect(1, PAGE_READONLY);
    ProtectionLog log;
    ASSERT_TRUE(log.installed());
    log.failLifts();
    for (const uint32_t page : {0u, 1u}) {
        const uint32_t at = page * TestPages::kPageSize;
        WriteMemory<uint8_t>(pages.address(at + 0x10), 0x90, true);
        WriteMemory<uint16_t>(pages.address(at + 0x20), 0x9090, true);
        WriteMemory<uint32_t>(pages.address(at + 0x30), 0x11223344, true);
        WriteMemory<float>(pages.address(at + 0x40), 1.0f, true);
        WriteWordAtomically(pages.address(at + 0x48), 0xFEEB, true);
        EXPECT_EQ(BytesAt(pages, at, 0x50), std::vector<uint8_t>(0x50, 0xCC)) << "page " << page;
        EXPECT_EQ(ReadMemory<uint32_t>(pages.address(at + 0x30), true), 0xCCCCCCCCu);
    }
    const uint32_t writable = 2 * TestPages::kPageSize;
    WriteMemory<uint16_t>(pages.address(writable + 0x20), 0x9090, true);
    WriteMemory<float>(pages.address(writable + 0x40), 1.0f, true);
    WriteWordAtomically(pages.address(writable + 0x49), 0xFEEB, true);
    EXPECT_EQ(BytesAt(pages, writable + 0x20, 2), (std::vector<uint8_t>{0x90, 0x90}));
    EXPECT_EQ(BytesAt(pages, writable + 0x48, 4), (std::vector<uint8_t>{0xCC, 0xEB, 0xFE, 0xCC}));
    EXPECT_EQ(BytesAt(pages, writable + 0x40, 4), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ));
    EXPECT_EQ(pages.protection(1), static_cast<DWORD>(PAGE_READONLY));
}

TEST(ScopedUnprotect, AMovedScopeRestoresOnceWhenTheLastOwnerEnds)
{
    TestPages pages(1);
    pages.protect(0, PAGE_EXECUTE_READ);
    ProtectionLog log;
    ASSERT_TRUE(log.installed());
    {
        ScopedUnprotect first(pages.address(0x10), 2);
        {
            const ScopedUnprotect second(std::move(first));
            EXPECT_EQ(log.calls().size(), 1u);
            EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
        }
        EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ));
    }
    const std::vector<ProtectCall> expectedCalls = {
        {pages.address(0x10), 2, PAGE_EXECUTE_READWRITE},
        {pages.address(0x10), 2, PAGE_EXECUTE_READ},
    };
    EXPECT_EQ(log.calls(), expectedCalls);
}

}  // namespace
}  // namespace aa
