// The scan loop of a byte-pattern search: one upward pass over a readable region, leftmost
// non-overlapping matches in ascending order. Platform-neutral and unguarded: the caller
// decides what an unreadable byte does (the plug-in runs it under the access-violation guard).
#pragma once

#include <cstdint>
#include <vector>

#include "patterns/pattern_match.h"

namespace aa {

struct ScanRequest {
    const uint8_t* memory = nullptr;  // first byte of the region
    uint32_t base = 0;                // address that memory[0] stands for
    uint32_t size = 0;                // bytes in the region; a match must fit entirely
    const uint8_t* bytes = nullptr;   // pattern bytes, `length` of them
    const uint8_t* masks = nullptr;   // mask bytes, `length` of them
    uint32_t length = 0;              // 0 finds nothing
    uint32_t limit = 0;               // stop once the list holds this many; 0 = no limit
};

// Appends each match (base + offset) to `matches`; the limit counts the matches the list held
// already, so a scan cut short can go on over the rest of its region. Matches never
// overlap: after a match the scan resumes behind its last byte. Reads only inside the region,
// never a trailing wildcard position, and each page only after every byte before it that a
// match could need; so when a read faults, the matches lying wholly before that page are
// already in the list. The filter runs at the vector width that ActiveScanPath() names
// (patterns/scan_path.h); every path gives the same list.
void ScanRegion(const ScanRequest& request, std::vector<PatternMatch>& matches);

}  // namespace aa
