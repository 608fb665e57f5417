// The plug-in's allocations in a test executable linked as the plug-in is (malloc, calloc,
// realloc and free wrapped): the arena first, then a heap of its own, never the process heap,
// until the game is found, and the C runtime's heap after that; a block of the C runtime's DLL
// (strdup) still goes back to it.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/allocation_home.h"

namespace {

// Whether `p` lies in a busy block of the process heap.
bool InProcessHeap(const void* p)
{
    HANDLE heap = GetProcessHeap();
    bool found = false;
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heap);
    while (!found && HeapWalk(heap, &entry)) {
        const auto* data = static_cast<const uint8_t*>(entry.lpData);
        found =
            (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 && p >= data && p < data + entry.cbData;
    }
    HeapUnlock(heap);
    return found;
}

TEST(PrivateHeap, BlocksComeFromTheArenaThenAHeapOfItsOwnAndKeepTheirContents)
{
    // Well past the arena: every block readable and writable, none in the process heap.
    std::vector<char*> blocks;
    for (int i = 0; i < 200; ++i) {
        auto* block = static_cast<char*>(std::malloc(4000 + i));
        ASSERT_NE(block, nullptr) << "block " << i;
        std::memset(block, i, 4000 + i);
        blocks.push_back(block);
    }
    for (size_t i = 0; i < blocks.size(); i += 37) {
        EXPECT_FALSE(InProcessHeap(blocks[i])) << "block " << i;
    }
    // Grown and moved between the two: the contents go along.
    for (size_t i = 0; i < blocks.size(); ++i) {
        auto* grown = static_cast<char*>(std::realloc(blocks[i], 9000));
        ASSERT_NE(grown, nullptr) << "block " << i;
        EXPECT_EQ(grown[0], static_cast<char>(i)) << "block " << i;
        EXPECT_EQ(grown[3999], static_cast<char>(i)) << "block " << i;
        blocks[i] = grown;
    }
    auto* zeroed = static_cast<uint32_t*>(std::calloc(1000, 4));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(zeroed[i], 0u) << "word " << i;
    }
    std::free(zeroed);
    for (char* block : blocks) {
        std::free(block);
    }
    volatile size_t many = 0x40000000;
    EXPECT_EQ(std::calloc(many, 8), nullptr) << "an overflowing size";

    // Once the game is found, new blocks come from the C runtime; older ones still go back.
    void* before = std::malloc(64);
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(InProcessHeap(before));
    aa::MoveAllocationsToRuntimeHeap();
    void* after = std::malloc(64);
    ASSERT_NE(after, nullptr);
    std::free(before);
    std::free(after);

    // The C runtime DLL's own block, freed and grown through the wrapped calls.
    char* copy = _strdup("a block of the C runtime");
    ASSERT_NE(copy, nullptr);
    copy = static_cast<char*>(std::realloc(copy, 100));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "a block of the C runtime");
    std::free(copy);
}

}  // namespace
