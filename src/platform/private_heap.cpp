// Where the plug-in's own allocations go (allocation_home.h): never the process heap while the
// plug-in only waits, so that a process that is not its game keeps its heap exactly as without
// it. Linked into the plug-in only, whose link renames every call of malloc, calloc, realloc
// and free (the C++ runtime's, the C runtime's static parts and the plug-in's own) to these
// (-Wl,--wrap). Until the game is found, allocations come from a block inside the plug-in's
// image (what the C++ runtime reserves at the load, what a search needs), and only when that
// is full from a heap of its own; once the game is found, from the C runtime's heap, as any
// module's do. A block goes back to where it came from; so does one that the C runtime's DLL
// allocated itself (strdup and the like).
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/allocation_home.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
void* __wrap_malloc(size_t size);
void* __wrap_calloc(size_t count, size_t size);
void* __wrap_realloc(void* block, size_t size);
void __wrap_free(void* block);
}

namespace {

// Before each block: its size and a tag that tells it from a block of anyone else.
struct alignas(16) BlockHeader {
    uint32_t size;
    uint32_t tag;
    uint32_t inArena;
    uint32_t unused;
};
static_assert(sizeof(BlockHeader) == 16, "arena blocks stay 16-byte aligned, heap blocks 8");

constexpr uint32_t kTagSalt = 0x6A09E667;
constexpr size_t kArenaBytes = 256 * 1024;

alignas(16) unsigned char arena[kArenaBytes];
// Bytes of the arena in use: it grows at its end, and shrinks again when its last block goes.
std::atomic<uint32_t> arenaUsed{0};
std::atomic<HANDLE> ownHeap{nullptr};

uint32_t TagOf(const BlockHeader* header)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header)) ^ kTagSalt;
}

bool InArena(const void* p)
{
    const auto* at = static_cast<const unsigned char*>(p);
    return at >= arena && at < arena + kArenaBytes;
}

HANDLE OwnHeap()
{
    HANDLE heap = ownHeap.load(std::memory_order_acquire);
    if (heap != nullptr) {
        return heap;
    }
    HANDLE made = HeapCreate(0, 0, 0);
    if (made == nullptr) {
        return nullptr;
    }
    if (!ownHeap.compare_exchange_strong(heap, made, std::memory_order_acq_rel)) {
        HeapDestroy(made);  // another thread made one first
        return heap;
    }
    return made;
}

void* FromArena(uint32_t total)
{
    uint32_t used = arenaUsed.load(std::memory_order_relaxed);
    do {
        if (total > kArenaBytes - used) {
            return nullptr;
        }
    } while (!arenaUsed.compare_exchange_weak(used, used + total, std::memory_order_relaxed));
    return arena + used;
}

// The block's header when it is one of ours, else nullptr.
BlockHeader* OursOrNull(void* block)
{
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (InArena(block)) {
        return header;
    }
    HANDLE heap = ownHeap.load(std::memory_order_acquire);
    // A block of ours lies in our heap and carries its tag; reading the 16 bytes before a
    // block of the C runtime's reads its heap's own header, which is readable.
    return heap != nullptr && header->tag == TagOf(header) && header->inArena == 0 ? header
                                                                                   : nullptr;
}

}  // namespace

void* __wrap_malloc(size_t size)
{
    if (aa::allocationsInRuntimeHeap.load(std::memory_order_relaxed)) {
        return __real_malloc(size);
    }
    if (size > 0x7FFF0000u) {
        return nullptr;
    }
    const auto total = static_cast<uint32_t>((size + sizeof(BlockHeader) + 15) & ~size_t{15});
    void* memory = FromArena(total);
    const bool inArena = memory != nullptr;
    if (!inArena) {
        HANDLE heap = OwnHeap();
        memory = heap != nullptr ? HeapAlloc(heap, 0, total) : nullptr;
        if (memory == nullptr) {
            return nullptr;
        }
    }
    auto* header = static_cast<BlockHeader*>(memory);
    header->size = static_cast<uint32_t>(size);
    header->tag = TagOf(header);
    header->inArena = inArena;
    header->unused = total;
    return header + 1;
}

void* __wrap_calloc(size_t count, size_t size)
{
    if (size != 0 && count > 0x7FFF0000u / size) {
        return nullptr;
    }
    void* block = __wrap_malloc(count * size);
    if (block != nullptr) {
        std::memset(block, 0, count * size);
    }
    return block;
}

void __wrap_free(void* block)
{
    if (block == nullptr) {
        return;
    }
    BlockHeader* header = OursOrNull(block);
    if (header == nullptr) {
        __real_free(block);
        return;
    }
    header->tag = 0;
    if (header->inArena == 0) {
        HeapFree(ownHeap.load(std::memory_order_acquire), 0, header);
        return;
    }
    // The arena's last block: the arena shrinks by it.
    const auto begin = static_cast<uint32_t>(reinterpret_cast<unsigned char*>(header) - arena);
    uint32_t end = begin + header->unused;
    arenaUsed.compare_exchange_strong(end, begin, std::memory_order_relaxed);
}

void* __wrap_realloc(void* block, size_t size)
{
    if (block == nullptr) {
        return __wrap_malloc(size);
    }
    BlockHeader* header = OursOrNull(block);
    if (header == nullptr) {
        return __real_realloc(block, size);
    }
    if (size == 0) {
        __wrap_free(block);
        return nullptr;
    }
    void* moved = __wrap_malloc(size);
    if (moved != nullptr) {
        std::memcpy(moved, block, header->size < size ? header->size : size);
        __wrap_free(block);
    }
    return moved;
}
