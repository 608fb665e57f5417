#include "patterns/pattern_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

// One scan in progress: the request, its derived tables and the match list.
class Scan {
public:
    Scan(const ScanRequest& request, std::vector<PatternMatch>& matches)
        : r_(request), matches_(matches), lastFixed_(LastFixedPosition(request)),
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
    // is the first start it did not rule out (above `to`).
    bool Horspool(uint32_t& p, uint32_t to)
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
    // The bulk of the region, 16 window starts at a time: one aligned load of the bytes under
    // the last fixed position of 16 consecutive windows (an aligned block never straddles a
    // page, so no page is touched before the windows wholly below it are done), and one load
    // under the first fixed position, which lies below the aligned block. Candidates that pass
    // both are verified backwards in ascending order. The windows before the first block go
    // through Horspool. Returns false when the limit was reached; else p is the first start
    // the blocks did not rule out.
    bool RunBlocks(uint32_t& p)
    {
        const uint32_t k = static_cast<uint32_t>(lastFixed_);
        uint32_t k2 = 0;
        while (r_.masks[k2] == 0) ++k2;
        const bool twoColumns = k2 < k;

        // First block offset b >= k whose address is 16-byte aligned.
        const auto misalignment = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r_.memory + k) & 15);
        uint64_t block = k + ((16 - misalignment) & 15);
        if (block - k + 15 > lastStart_) return true;  // too small for one block
        if (block > k && !Horspool(p, static_cast<uint32_t>(block - k - 1))) return false;

        const __m128i maskK = _mm_set1_epi8(static_cast<char>(r_.masks[k]));
        const __m128i wantK = _mm_set1_epi8(static_cast<char>(r_.bytes[k] & r_.masks[k]));
        const __m128i maskK2 = _mm_set1_epi8(static_cast<char>(r_.masks[k2]));
        const __m128i wantK2 = _mm_set1_epi8(static_cast<char>(r_.bytes[k2] & r_.masks[k2]));
        for (; block - k + 15 <= lastStart_; block += 16) {
            const auto first = static_cast<uint32_t>(block - k);  // window start of lane 0
            if (first + 15 < p) continue;
            const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(r_.memory + block));
            __m128i hit = _mm_cmpeq_epi8(_mm_and_si128(last, maskK), wantK);
            if (twoColumns) {
                const __m128i lead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r_.memory + first + k2));
                hit = _mm_and_si128(hit, _mm_cmpeq_epi8(_mm_and_si128(lead, maskK2), wantK2));
            }
            auto lanes = static_cast<uint32_t>(_mm_movemask_epi8(hit));
            if (p > first) lanes &= ~0u << (p - first);
            while (lanes != 0) {
                const uint32_t start = first + static_cast<uint32_t>(__builtin_ctz(lanes));
                if (!MatchesAt(start)) {
                    lanes &= lanes - 1;
                    continue;
                }
                if (!Record(start)) return false;
                p = start + r_.length;
                lanes = p - first < 16 ? lanes & (~0u << (p - first)) : 0;
            }
            if (p < first + 16) p = first + 16;
        }
        return true;
    }
#endif

    const ScanRequest& r_;
    std::vector<PatternMatch>& matches_;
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
