#include "patterns/pattern_scan.h"

#include "patterns/scan_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define AA_SCAN_AVX2 1
#endif
#endif

namespace aa {
namespace {

// Index of the last position that does not accept every byte, or -1 for an all-wildcard
// pattern. Positions behind it match anything, so comparisons start here.
int32_t LastFixedPosition(const ScanRequest& request)
{
    int32_t j = static_cast<int32_t>(request.length) - 1;
    while (j >= 0 && request.masks[j] == 0) --j;
    return j;
}

// Bad-character table over positions 0..last: entry c is the largest position whose pattern
// byte accepts c, -1 where none does.
void BuildBadCharacterTable(const ScanRequest& request, int32_t last, int32_t (&table)[256])
{
    for (int32_t& entry : table) entry = -1;
    for (int32_t j = 0; j <= last; ++j) {
        const uint8_t mask = request.masks[j];
        const uint8_t want = request.bytes[j] & mask;
        if (mask == 0xFF) {
            table[want] = j;
            continue;
        }
        for (int c = 0; c < 256; ++c) {
            if ((c & mask) == want) table[c] = j;
        }
    }
}

#if defined(__SSE2__)
// Rough share, in thousandths, of the bytes of 32-bit x86 code that a position accepts: the most
// frequent code bytes as measured over compiled DLLs, 4 for any other byte, 60 for a nibble.
uint32_t Commonness(uint8_t byte, uint8_t mask)
{
    struct Frequent {
        uint8_t byte;
        uint8_t share;
    };
    static constexpr Frequent kFrequent[] = {
        {0x00, 134}, {0xFF, 75}, {0x24, 48}, {0x89, 44}, {0x8B, 34}, {0x04, 30},
        {0xC7, 26},  {0x44, 26}, {0x8D, 20}, {0x08, 18}, {0x83, 18}, {0x85, 17},
        {0x0F, 15},  {0x90, 14}, {0x0C, 13}, {0x45, 11}, {0x01, 11}, {0x10, 10},
        {0xE8, 9},   {0xEC, 9},  {0xFE, 8},  {0xC0, 8},  {0x74, 8},  {0x55, 7},
    };
    if (mask != 0xFF) return 60;
    for (const Frequent& f : kFrequent) {
        if (f.byte == byte) return f.share;
    }
    return 4;
}
#endif

// One scan in progress: the request, its derived tables and the match list.
class Scan {
public:
    Scan(const ScanRequest& request, std::vector<PatternMatch>& matches)
        : r_(request),
          matches_(matches),
          lastFixed_(LastFixedPosition(request)),
          lastStart_(request.size - request.length)
    {
        BuildBadCharacterTable(request, lastFixed_, table_);
    }

    void Run()
    {
        uint32_t p = 0;
#if defined(__SSE2__)
        if (lastFixed_ >= 0 && !RunBlocks(p)) return;
#endif
        Horspool(p, lastStart_);
    }

private:
    // True when every fixed position of the window at p accepts its byte, compared from the
    // last fixed position backwards.
    bool MatchesAt(uint32_t p) const
    {
        for (int32_t j = lastFixed_; j >= 0; --j) {
            if ((r_.memory[p + j] & r_.masks[j]) != (r_.bytes[j] & r_.masks[j])) return false;
        }
        return true;
    }

    // Appends the window at p; false once the list holds `limit` matches.
    bool Record(uint32_t p)
    {
        matches_.push_back(PatternMatch{r_.base + p});
        return matches_.size() != r_.limit;
    }

    // Masked Boyer-Moore-Horspool over the window starts p..to, comparing backwards and
    // skipping by the bad-character table. Returns false when the limit was reached; else p
    // is the first start it did not rule out (above `to`). Out of line: beside the blocks it
    // only takes the few windows before the first and after the last, and the plug-in's size
    // counts.
    __attribute__((noinline)) bool Horspool(uint32_t& p, uint32_t to)
    {
        while (p <= to) {
            int32_t j = lastFixed_;
            while (j >= 0 && (r_.memory[p + j] & r_.masks[j]) == (r_.bytes[j] & r_.masks[j])) --j;
            if (j < 0) {
                if (!Record(p)) return false;
                p += r_.length;
                continue;
            }
            const int32_t shift = j - table_[r_.memory[p + j]];
            p += shift > 1 ? static_cast<uint32_t>(shift) : 1u;
        }
        return true;
    }

#if defined(__SSE2__)
    // Columns of 16 consecutive windows: the aligned block under fixed position k and the bytes
    // under fixed positions k2 and k3 below it (k2 == k with one fixed position). The third
    // column is tested only when the first two are common together (`three`).
    struct Columns {
        __m128i maskK, wantK, maskK2, wantK2, maskK3, wantK3;
        uint32_t k, k2, k3;
        bool three;
    };

    // 0xFF in each lane whose byte the column accepts. `Masked` false: every chosen column is a
    // whole byte, so the mask is left out.
    template <bool Masked>
    static __m128i Accepts(__m128i bytes, __m128i mask, __m128i want)
    {
        if constexpr (Masked) bytes = _mm_and_si128(bytes, mask);
        return _mm_cmpeq_epi8(bytes, want);
    }

    // Lane i is set when window block - k + i passes the columns.
    template <bool Three, bool Masked>
    static __m128i Hits(const uint8_t* memory, uint32_t block, const Columns& c)
    {
        const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(memory + block));
        const __m128i lead =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + block - c.k + c.k2));
        __m128i hits = _mm_and_si128(Accepts<Masked>(last, c.maskK, c.wantK),
                                     Accepts<Masked>(lead, c.maskK2, c.wantK2));
        if constexpr (Three) {
            const __m128i third =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + block - c.k + c.k3));
            hits = _mm_and_si128(hits, Accepts<Masked>(third, c.maskK3, c.wantK3));
        }
        return hits;
    }

    // True when one of the four blocks from `block` has a hit.
    template <bool Three, bool Masked>
    static bool AnyHit(const uint8_t* memory, uint32_t block, const Columns& c)
    {
        const __m128i any = _mm_or_si128(_mm_or_si128(Hits<Three, Masked>(memory, block, c),
                                                      Hits<Three, Masked>(memory, block + 16, c)),
                                         _mm_or_si128(Hits<Three, Masked>(memory, block + 32, c),
                                                      Hits<Three, Masked>(memory, block + 48, c)));
        return _mm_movemask_epi8(any) != 0;
    }

    // How far ahead of the step the cache is asked for the region's bytes (a multiple of 64).
    // A prefetch never faults, and it is only issued for offsets inside the region. Chosen by
    // measurement (./build.sh bench, its comparison with the wide read pass): about what the
    // memory delivers during one miss, so that past the last-level cache the scan reads at the
    // memory's speed; closer distances leave it waiting (512 bytes ran at 0.6 of the read pass
    // at 48 MiB, none at 0.93), while in the cache the prefetches cost next to nothing.
    static constexpr uint32_t kPrefetchDistance = 8192;

    // The first block from `block` (step 16) up to `lastBlock` with a hit, one block at a time;
    // above lastBlock when none has one.
    template <bool Three, bool Masked>
    static uint32_t NextHitByBlock(const uint8_t* memory, uint32_t block, uint32_t lastBlock,
                                   const Columns& c)
    {
        for (; block <= lastBlock; block += 16) {
            if (_mm_movemask_epi8(Hits<Three, Masked>(memory, block, c)) != 0) break;
        }
        return block;
    }

    // NextHitByBlock, four blocks per step within 64-byte aligned groups, which never straddle a
    // page either.
    template <bool Three, bool Masked>
    __attribute__((always_inline)) static uint32_t NextHit(const uint8_t* memory, uint32_t block,
                                                           uint32_t lastBlock, const Columns& c)
    {
        for (; block <= lastBlock && (reinterpret_cast<uintptr_t>(memory + block) & 63) != 0;
             block += 16) {
            if (_mm_movemask_epi8(Hits<Three, Masked>(memory, block, c)) != 0) return block;
        }
        if (block > lastBlock) return block;
        for (; lastBlock - block >= kPrefetchDistance; block += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(memory + block + kPrefetchDistance),
                         _MM_HINT_T0);
            if (AnyHit<Three, Masked>(memory, block, c))
                return NextHitByBlock<Three, Masked>(memory, block, lastBlock, c);
        }
        for (; block <= lastBlock && lastBlock - block >= 48; block += 64) {
            if (AnyHit<Three, Masked>(memory, block, c)) break;
        }
        return NextHitByBlock<Three, Masked>(memory, block, lastBlock, c);
    }

#if AA_SCAN_AVX2
    // The AVX2 path: only reached when ActiveScanPath() says the processor and the system run
    // AVX2 (the `wide_` scans), and compiled for it function by function, so that the rest of
    // the unit stays SSE2 code.

    // Lane i: the byte at[i] is accepted by the column (mask, want). `Masked` false: every
    // column is a whole byte, so the mask is left out.
    template <bool Masked>
    __attribute__((target("avx2"), always_inline)) static __m256i WideAccepts(const uint8_t* at,
                                                                              __m256i mask,
                                                                              __m256i want)
    {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        if constexpr (Masked) bytes = _mm256_and_si256(bytes, mask);
        return _mm256_cmpeq_epi8(bytes, want);
    }

    // The windows first + i for each bit i of `lanes` at or above `next`, verified in ascending
    // order; next moves behind each match. False once the limit was reached. Out of line: only
    // groups with a hit call it.
    __attribute__((noinline)) bool VerifyLanes(uint32_t first, uint32_t lanes, uint32_t& next)
    {
        if (next > first) lanes = next - first < 32 ? lanes & (~0u << (next - first)) : 0;
        while (lanes != 0) {
            const uint32_t start = first + static_cast<uint32_t>(__builtin_ctz(lanes));
            if (!MatchesAt(start)) {
                lanes &= lanes - 1;
                continue;
            }
            if (!Record(start)) return false;
            next = start + r_.length;
            lanes = next - first < 32 ? lanes & (~0u << (next - first)) : 0;
        }
        return true;
    }

    // How far ahead of each group up to `to` the cache is asked for bytes: kPrefetchDistance, or
    // less so as to stay inside the region, whose last group is at `end`.
    static intptr_t Ahead(const uint8_t* to, const uint8_t* end)
    {
        return end - to >= intptr_t{kPrefetchDistance} ? intptr_t{kPrefetchDistance} : end - to;
    }

    // The 128-byte groups of blocks from `block` (128-byte aligned in memory) that end by
    // lastBlock + 16, by 32-byte compares of the columns k and k2, four per step; the candidates
    // of a group with a hit are verified before the next group is read. Then block is the first
    // block not covered. False once the limit was reached. A group never straddles a page, and
    // the bytes under k2 lie below its own, as in Hits.
    template <bool Masked>
    __attribute__((target("avx2"), noinline)) bool WideGroups(uint32_t& block, uint32_t lastBlock,
                                                              uint32_t& next, const Columns& c)
    {
        const __m256i maskK = _mm256_broadcastsi128_si256(c.maskK);
        const __m256i wantK = _mm256_broadcastsi128_si256(c.wantK);
        const __m256i maskK2 = _mm256_broadcastsi128_si256(c.maskK2);
        const __m256i wantK2 = _mm256_broadcastsi128_si256(c.wantK2);
        const intptr_t lead = static_cast<intptr_t>(c.k2) - static_cast<intptr_t>(c.k);
        // Lane i: the window whose byte under k is at[i] passes the columns.
        const auto hits = [&](const uint8_t* at) __attribute__((target("avx2")))
        {
            return _mm256_and_si256(WideAccepts<Masked>(at, maskK, wantK),
                                    WideAccepts<Masked>(at + lead, maskK2, wantK2));
        };
        const uint8_t* const memory = r_.memory;
        const uint8_t* at = memory + block;
        const uint8_t* const end = memory + lastBlock - 112;  // the last group's start
        for (; at <= end; at += 128) {
            // Within the region: no further than the last group.
            const uint8_t* ahead =
                end - at >= intptr_t{kPrefetchDistance} ? at + kPrefetchDistance : end;
            _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_T0);
            const __m256i any = _mm256_or_si256(_mm256_or_si256(hits(at), hits(at + 32)),
                                                _mm256_or_si256(hits(at + 64), hits(at + 96)));
            if (_mm256_testz_si256(any, any)) continue;
            const uint32_t first = static_cast<uint32_t>(at - memory) - c.k;
            for (uint32_t q = 0; q < 128; q += 32) {
                const auto lanes = static_cast<uint32_t>(_mm256_movemask_epi8(hits(at + q)));
                if (lanes != 0 && !VerifyLanes(first + q, lanes, next)) return false;
            }
        }
        block = static_cast<uint32_t>(at - memory);
        return true;
    }

    // The three columns of WideTriples as the filter takes them: two (a, b) filter every group,
    // the third (x) only those with a hit. Offsets are from the byte under k.
    struct WideColumns {
        __m256i maskA, wantA, maskB, wantB, maskX, wantX;
        intptr_t offsetA, offsetB, offsetX;
    };

    // Lane i: the window whose byte under k is at[i] passes all three columns.
    template <bool Masked>
    __attribute__((target("avx2"), always_inline)) static __m256i AllHits(const uint8_t* at,
                                                                          const WideColumns& w)
    {
        return _mm256_and_si256(
            _mm256_and_si256(WideAccepts<Masked>(at + w.offsetA, w.maskA, w.wantA),
                             WideAccepts<Masked>(at + w.offsetB, w.maskB, w.wantB)),
            WideAccepts<Masked>(at + w.offsetX, w.maskX, w.wantX));
    }

    // The groups from `at` up to `to` (inclusive) of one stretch, filtered by columns a and b
    // or, with All, by all three; at moves behind them, and hitGroups counts those with a hit.
    // Each asks for the bytes `ahead` further on (Ahead). False once the limit was reached.
    template <bool All, bool Masked>
    __attribute__((target("avx2"), always_inline)) bool WideStretch(const uint8_t*& at,
                                                                    const uint8_t* to,
                                                                    intptr_t ahead, uint32_t& next,
                                                                    const WideColumns& w,
                                                                    uint32_t k, uint32_t& hitGroups)
    {
        // The loop walks the bytes under column a (`under`), so that one offset, b's from a's,
        // is all the loads in each group take besides.
        const intptr_t offsetA = w.offsetA;
        const intptr_t fromA = w.offsetB - offsetA;
        const uint8_t* under = at + offsetA;
        const uint8_t* const last = to + offsetA;
        const intptr_t aheadOfUnder = ahead - offsetA;
        const auto filter = [&](const uint8_t* u) __attribute__((target("avx2")))
        {
            __m256i hits = _mm256_and_si256(WideAccepts<Masked>(u, w.maskA, w.wantA),
                                            WideAccepts<Masked>(u + fromA, w.maskB, w.wantB));
            if constexpr (All)
                hits = _mm256_and_si256(
                    hits, WideAccepts<Masked>(u - offsetA + w.offsetX, w.maskX, w.wantX));
            return hits;
        };
        for (; under <= last; under += 128) {
            _mm_prefetch(reinterpret_cast<const char*>(under + aheadOfUnder), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(under + aheadOfUnder + 64), _MM_HINT_T0);
            const __m256i any =
                _mm256_or_si256(_mm256_or_si256(filter(under), filter(under + 32)),
                                _mm256_or_si256(filter(under + 64), filter(under + 96)));
            if (_mm256_testz_si256(any, any)) continue;
            ++hitGroups;
            const uint8_t* const group = under - offsetA;
            const uint32_t first = static_cast<uint32_t>(group - r_.memory) - k;
            for (uint32_t q = 0; q < 128; q += 32) {
                const auto lanes =
                    static_cast<uint32_t>(_mm256_movemask_epi8(AllHits<Masked>(group + q, w)));
                if (lanes != 0 && !VerifyLanes(first + q, lanes, next)) return false;
            }
        }
        at = under - offsetA;
        return true;
    }

    // WideGroups for three columns as a two-step filter: the groups are filtered by two of the
    // columns, and a group with a hit by the third as well before its candidates are verified.
    // The pair first taken is k and k2, which the frequencies of single bytes predict to be the
    // rarest; but neighbouring bytes of code go together more or less often than those predict
    // (say the ModRM, SIB and displacement bytes of one instruction). So each stretch of groups
    // counts the groups its pair lets through, and the next stretch takes the pair with the
    // fewest of late (one not yet tried counts none); when even that one lets through too many,
    // all three columns filter for a while.
    template <bool Masked>
    __attribute__((target("avx2"), noinline)) bool WideTriples(uint32_t& block, uint32_t lastBlock,
                                                               uint32_t& next, const Columns& c)
    {
        struct Column {
            intptr_t offset;  // from the byte under k
            __m128i mask, want;
        };
        const Column columns[3] = {
            {0, c.maskK, c.wantK},
            {static_cast<intptr_t>(c.k2) - static_cast<intptr_t>(c.k), c.maskK2, c.wantK2},
            {static_cast<intptr_t>(c.k3) - static_cast<intptr_t>(c.k), c.maskK3, c.wantK3}};
        // A stretch of groups; the groups with a hit of the pair in a stretch above which all
        // three columns do better (about where the work on those groups outweighs the third
        // column's load in every group), and how many stretches all three then filter.
        constexpr intptr_t kStretch = 512 * 128;
        constexpr uint32_t kPoorStretch = 32;
        constexpr uint32_t kStretchesOfAll = 32;
        const uint8_t* at = r_.memory + block;
        const uint8_t* const end = r_.memory + lastBlock - 112;  // the last group's start
        uint32_t pair = 0;  // the filter is columns pair and pair + 1 (mod 3)
        // Of each pair (the one starting at its index): four times a moving average of the
        // groups with a hit in its stretches.
        uint32_t lately[3] = {0, 0, 0};
        uint32_t tried = 0;  // bit i: pair i has filtered a stretch
        uint32_t ofAll = 0;  // stretches still to run with all three columns
        while (at <= end) {
            const Column& a = columns[pair];
            const Column& b = columns[(pair + 1) % 3];
            const Column& x = columns[(pair + 2) % 3];
            const WideColumns w = {_mm256_broadcastsi128_si256(a.mask),
                                   _mm256_broadcastsi128_si256(a.want),
                                   _mm256_broadcastsi128_si256(b.mask),
                                   _mm256_broadcastsi128_si256(b.want),
                                   _mm256_broadcastsi128_si256(x.mask),
                                   _mm256_broadcastsi128_si256(x.want),
                                   a.offset,
                                   b.offset,
                                   x.offset};
            const uint8_t* const to = end - at > kStretch ? at + kStretch : end;
            const intptr_t ahead = Ahead(to, end);
            uint32_t hitGroups = 0;
            if (!(ofAll != 0 ? WideStretch<true, Masked>(at, to, ahead, next, w, c.k, hitGroups)
                             : WideStretch<false, Masked>(at, to, ahead, next, w, c.k, hitGroups)))
                return false;
            if (ofAll != 0) {
                // What the pairs let through is forgotten slowly, so that they are tried again.
                --ofAll;
                for (uint32_t& l : lately) l -= l / 8;
                continue;
            }
            lately[pair] =
                tried & (1u << pair) ? lately[pair] - lately[pair] / 4 + hitGroups : 4 * hitGroups;
            tried |= 1u << pair;
            for (uint32_t i = 0; i < 3; ++i) {
                if (lately[i] < lately[pair]) pair = i;
            }
            if (lately[pair] > 4 * kPoorStretch) ofAll = kStretchesOfAll;
        }
        block = static_cast<uint32_t>(at - r_.memory);
        return true;
    }

    // The blocks from `block` up to lastBlock one at a time, for the few blocks around the
    // groups: all three columns and their masks, whether or not the groups take the third (any
    // of the fixed positions makes a sound filter). False once the limit was reached.
    bool FewBlocks(uint32_t block, uint32_t lastBlock, uint32_t& next, const Columns& c)
    {
        for (; block <= lastBlock; block += 16) {
            const auto lanes =
                static_cast<uint32_t>(_mm_movemask_epi8(Hits<true, true>(r_.memory, block, c)));
            if (lanes != 0 && !VerifyLanes(block - c.k, lanes, next)) return false;
        }
        return true;
    }

    // The blocks on the AVX2 path: those below the first 128-byte aligned one, the groups from
    // there (WideGroups, WideTriples), and the fewer than 128 bytes of blocks behind them; next
    // is the first window start not yet ruled out. False once the limit was reached.
    template <bool Masked>
    __attribute__((noinline)) bool WideBlocks(uint32_t block, uint32_t lastBlock, uint32_t& next,
                                              const Columns& c)
    {
        const uint32_t groups =
            block + static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(r_.memory + block) & 127);
        if (groups <= lastBlock && lastBlock - groups >= 112) {
            if (groups > block && !FewBlocks(block, groups - 16, next, c)) return false;
            block = groups;
            if (!(c.three ? WideTriples<Masked>(block, lastBlock, next, c)
                          : WideGroups<Masked>(block, lastBlock, next, c)))
                return false;
        }
        return FewBlocks(block, lastBlock, next, c);
    }
#endif

    // The pair of fixed positions k2 < k that the fewest windows of x86 code pass together, and
    // the rarest other fixed position k3 below k, used when the pair is common (more than about
    // one window in 3000).
    void ChooseColumns(Columns& c) const
    {
        uint32_t& k = c.k;
        uint32_t& k2 = c.k2;
        uint32_t& k3 = c.k3;
        const auto last = static_cast<uint32_t>(lastFixed_);
        k = k2 = last;
        uint64_t best = UINT64_MAX;
        for (uint32_t high = 1; high <= last; ++high) {
            if (r_.masks[high] == 0) continue;
            for (uint32_t low = 0; low < high; ++low) {
                if (r_.masks[low] == 0) continue;
                const uint64_t cost = uint64_t{Commonness(r_.bytes[high], r_.masks[high])} *
                                      Commonness(r_.bytes[low], r_.masks[low]);
                if (cost < best) best = cost, k = high, k2 = low;
            }
        }
        k3 = k2;
        uint32_t rarest = UINT32_MAX;
        for (uint32_t j = 0; j < k; ++j) {
            if (r_.masks[j] == 0 || j == k2) continue;
            const uint32_t share = Commonness(r_.bytes[j], r_.masks[j]);
            if (share < rarest) rarest = share, k3 = j;
        }
        c.three = k3 != k2 && best > 300;
    }

    // The bulk of the region, 16 window starts at a time. The load under position k is
    // aligned, so it never straddles a page, and those under k2 and k3 lie below it: no page
    // is read before the windows wholly below it are done. Candidates that pass all columns are
    // verified backwards in ascending order. The windows before the first block go through
    // Horspool. Returns false when the limit was reached; else p is the first start the
    // blocks did not rule out.
    bool RunBlocks(uint32_t& p)
    {
        Columns c;
        ChooseColumns(c);
        c.maskK = _mm_set1_epi8(static_cast<char>(r_.masks[c.k]));
        c.wantK = _mm_set1_epi8(static_cast<char>(r_.bytes[c.k] & r_.masks[c.k]));
        c.maskK2 = _mm_set1_epi8(static_cast<char>(r_.masks[c.k2]));
        c.wantK2 = _mm_set1_epi8(static_cast<char>(r_.bytes[c.k2] & r_.masks[c.k2]));
        c.maskK3 = _mm_set1_epi8(static_cast<char>(r_.masks[c.k3]));
        c.wantK3 = _mm_set1_epi8(static_cast<char>(r_.bytes[c.k3] & r_.masks[c.k3]));
        const bool masked =
            (r_.masks[c.k] & r_.masks[c.k2] & (c.three ? r_.masks[c.k3] : 0xFF)) != 0xFF;
        if (c.three) return masked ? RunBlocks<true, true>(p, c) : RunBlocks<true, false>(p, c);
        return masked ? RunBlocks<false, true>(p, c) : RunBlocks<false, false>(p, c);
    }

    // The blocks from `block` up to lastBlock, 16 window starts at a time, the candidates of each
    // verified in ascending order; next is the first window start not yet ruled out. False
    // once the limit was reached.
    template <bool Three, bool Masked>
    __attribute__((always_inline)) bool Blocks(uint32_t block, uint32_t lastBlock,
                                               uint32_t& nextStart, const Columns& c)
    {
        const uint8_t* memory = r_.memory;
        uint32_t next = nextStart;
        for (;;) {
            block = NextHit<Three, Masked>(
                memory, next > block - c.k ? block + ((next - (block - c.k)) & ~15u) : block,
                lastBlock, c);
            if (block > lastBlock) break;
            const uint32_t first = block - c.k;  // window start of lane 0
            auto lanes =
                static_cast<uint32_t>(_mm_movemask_epi8(Hits<Three, Masked>(memory, block, c)));
            if (next > first) lanes &= ~0u << (next - first);
            while (lanes != 0) {
                const uint32_t start = first + static_cast<uint32_t>(__builtin_ctz(lanes));
                if (!MatchesAt(start)) {
                    lanes &= lanes - 1;
                    continue;
                }
                if (!Record(start)) return false;
                next = start + r_.length;
                lanes = next - first < 16 ? lanes & (~0u << (next - first)) : 0;
            }
            if (next < first + 16) next = first + 16;
            block += 16;
            if (block > lastBlock) break;
        }
        nextStart = next;
        return true;
    }

    // RunBlocks for two or three columns, with or without masks.
    template <bool Three, bool Masked>
    bool RunBlocks(uint32_t& p, const Columns& c)
    {
        // Blocks lie at offsets >= k, 16-byte aligned in memory, with all 16 windows <= lastStart.
        const auto misalignment =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r_.memory + c.k) & 15);
        const uint64_t firstBlock = c.k + ((16 - misalignment) & 15);
        if (firstBlock - c.k + 15 > lastStart_) return true;  // too small for one block
        auto block = static_cast<uint32_t>(firstBlock);
        const auto highest =
            static_cast<uint32_t>(uint64_t{lastStart_} + c.k - 15);  // highest block offset
        const uint32_t lastBlock = block + ((highest - block) & ~15u);
        if (block > c.k && !Horspool(p, block - c.k - 1)) return false;

        uint32_t next = p;  // first window start not yet ruled out
#if AA_SCAN_AVX2
        if (wide_) {
            if (!WideBlocks<Masked>(block, lastBlock, next, c)) return false;
        } else if (!Blocks<Three, Masked>(block, lastBlock, next, c)) {
            return false;
        }
#else
        if (!Blocks<Three, Masked>(block, lastBlock, next, c)) return false;
#endif
        p = next > lastBlock - c.k + 16 ? next : lastBlock - c.k + 16;
        return true;
    }
#endif

    const ScanRequest& r_;
    std::vector<PatternMatch>& matches_;
#if AA_SCAN_AVX2
    const bool wide_ = ActiveScanPath() == ScanPath::Avx2;
#endif
    const int32_t lastFixed_;
    const uint32_t lastStart_;
    int32_t table_[256];
};

}  // namespace

void ScanRegion(const ScanRequest& request, std::vector<PatternMatch>& matches)
{
    if (request.length == 0 || request.size < request.length) return;
    Scan(request, matches).Run();
}

}  // namespace aa
