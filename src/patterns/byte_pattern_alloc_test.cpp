// An allocation failure while the match list grows: it reaches the caller, and the pattern is
// left unsearched with an empty list, so the next query searches afresh without duplicates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "support/synthetic_pe.h"
#include "patterns/byte_pattern.h"

namespace {

// While positive, counts allocations down; the one that reaches zero throws.
int g_allocationsBeforeFailure = 0;

}  // namespace

void* operator new(std::size_t size)
{
    if (g_allocationsBeforeFailure > 0 && --g_allocationsBeforeFailure == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace aa {
namespace {

TEST(BytePattern, AllocationFailureWhileAppendingReachesTheCallerAndLeavesNoPartialList)
{
    auto image = test::BuildImage(0x3000, {{0x1000, 0x1000, 0x1000, 0x400, test::kCode}});
    for (uint32_t at = 0x1000; at < 0x1100; at += 8) std::memcpy(&image[at], "\x0F\x0B", 2);
    BytePattern p("0F 0B", ImageView{image.data(), 0x400000});

    g_allocationsBeforeFailure = 3;  // the list's third growth fails, with matches already in it
    EXPECT_THROW(p.MatchCount(), std::bad_alloc);
    g_allocationsBeforeFailure = 0;
    EXPECT_FALSE(p.Searched());
    ASSERT_EQ(p.MatchCount(), 32u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(p.Match(i).address, 0x401000 + 8 * i);
}

}  // namespace
}  // namespace aa
