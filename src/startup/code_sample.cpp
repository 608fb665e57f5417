#include "startup/code_sample.h"

#include <windows.h>

#include <cstring>

#include "platform/access_guard.h"

namespace aa {
namespace {

// The chosen lines' addresses, ascending.
uint32_t lines[kSampleLines];
uint32_t lineCount = 0;
uint32_t sampleBase = 0;
uint32_t sampleSize = 0;

constexpr uint32_t kPage = 0x1000;
constexpr DWORD kExecutable =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kReadable =
    (kExecutable & ~DWORD{PAGE_EXECUTE}) | PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY;

// One step of the fingerprint's mixing (a 64-bit multiply-xorshift).
uint64_t Mix(uint64_t hash, uint64_t value)
{
    hash = (hash ^ value) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 29);
}

// Calls `visit(begin, size, protect, state)` for each region of the image, in address order.
template <typename Visit>
void ForEachRegion(Visit&& visit)
{
    uint32_t at = sampleBase;
    const uint32_t end = sampleBase + sampleSize;
    while (at < end) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<const void*>(uintptr_t{at}), &region, sizeof region) !=
                sizeof region ||
            region.RegionSize == 0) {
            visit(at, end - at, DWORD{0}, DWORD{0});
            return;
        }
        const auto begin = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(region.BaseAddress));
        const uint32_t regionEnd = begin + static_cast<uint32_t>(region.RegionSize);
        const uint32_t stop = regionEnd < end && regionEnd > at ? regionEnd : end;
        visit(at, stop - at, region.Protect, region.State);
        at = stop;
    }
}

bool Executable(DWORD protect, DWORD state)
{
    return state == MEM_COMMIT && (protect & kExecutable) != 0 && (protect & PAGE_GUARD) == 0;
}

// A page's line: 64 bytes at an offset that varies from page to page.
uint32_t LineOf(uint32_t page)
{
    return page + (((page >> 12) * 0x9E3779B1u) >> 26) * kSampleLineBytes;
}

struct LineRead {
    const uint32_t* addresses;
    uint32_t count;
    uint64_t hash;
};

}  // namespace

void ChooseCodeSample(uint32_t imageBase, uint32_t imageSize)
{
    if (sampleSize != 0) {
        return;
    }
    sampleBase = imageBase;
    sampleSize = imageSize;
    uint32_t pages = 0, regions = 0;
    ForEachRegion([&](uint32_t, uint32_t size, DWORD protect, DWORD state) {
        if (Executable(protect, state)) {
            pages += size / kPage;
            ++regions;
        }
    });
    if (pages == 0) {
        return;
    }
    // Every region its few lines, the rest spread in proportion to the regions' pages.
    const uint32_t floor = regions * kSampleLinesPerRegion;
    const uint32_t spread = floor < kSampleLines ? kSampleLines - floor : 0;
    ForEachRegion([&](uint32_t begin, uint32_t size, DWORD protect, DWORD state) {
        if (!Executable(protect, state)) {
            return;
        }
        const uint32_t regionPages = size / kPage;
        uint64_t wanted = kSampleLinesPerRegion + uint64_t{spread} * regionPages / pages;
        wanted = wanted < regionPages ? wanted : regionPages;
        for (uint32_t i = 0; i < wanted && lineCount < kSampleLines; ++i) {
            const auto page = static_cast<uint32_t>(uint64_t{i} * regionPages / wanted);
            lines[lineCount++] = LineOf(begin + page * kPage);
        }
    });
}

uint64_t CodeFingerprint()
{
    uint64_t hash = 0x243F6A8885A308D3ull;
    // Only lines on pages that may be read as they stand now; the regions come in address
    // order, as the lines do.
    uint32_t readable[kSampleLines];
    uint32_t readableCount = 0;
    uint32_t next = 0;
    ForEachRegion([&](uint32_t begin, uint32_t size, DWORD protect, DWORD state) {
        // Executable regions only: a program that changes its data pages' protection (a
        // delay-loaded import's table) has not changed its code.
        if ((protect & kExecutable) != 0) {
            hash = Mix(hash, (uint64_t{begin} << 32) | size);
            hash = Mix(hash, (uint64_t{protect} << 32) | state);
        }
        const bool canRead =
            state == MEM_COMMIT && (protect & kReadable) != 0 && (protect & PAGE_GUARD) == 0;
        for (; next < lineCount && lines[next] < begin + size; ++next) {
            if (canRead && lines[next] >= begin) {
                readable[readableCount++] = lines[next];
            }
        }
    });
    LineRead read{readable, readableCount, hash};
    const bool whole = RunWithAccessGuard(
        [](void* context) {
            auto& r = *static_cast<LineRead*>(context);
            for (uint32_t i = 0; i < r.count; ++i) {
                uint64_t words[kSampleLineBytes / 8];
                std::memcpy(words, reinterpret_cast<const void*>(uintptr_t{r.addresses[i]}),
                            sizeof words);
                for (const uint64_t word : words) {
                    r.hash = Mix(r.hash, word);
                }
            }
        },
        &read);
    hash = Mix(read.hash, whole ? readableCount : ~0ull);
    return hash != 0 ? hash : 1;
}

}  // namespace aa
