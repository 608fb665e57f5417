#include "patterns/pattern_scan.h"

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

}  // namespace

void ScanRegion(const ScanRequest& request, std::vector<PatternMatch>& matches)
{
    if (request.length == 0 || request.size < request.length) return;
    const uint8_t* memory = request.memory;
    const uint8_t* bytes = request.bytes;
    const uint8_t* masks = request.masks;
    const int32_t lastFixed = LastFixedPosition(request);
    int32_t table[256];
    BuildBadCharacterTable(request, lastFixed, table);

    const uint32_t last = request.size - request.length;  // last window start
    uint32_t p = 0;
    while (p <= last) {
        int32_t j = lastFixed;
        while (j >= 0 && (memory[p + j] & masks[j]) == (bytes[j] & masks[j])) --j;
        if (j < 0) {
            matches.push_back(PatternMatch{request.base + p});
            if (matches.size() == request.limit) return;
            p += request.length;
            continue;
        }
        const int32_t shift = j - table[memory[p + j]];
        p += shift > 1 ? static_cast<uint32_t>(shift) : 1u;
    }
}

}  // namespace aa
