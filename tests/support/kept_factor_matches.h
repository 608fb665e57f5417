// Test support: the multiplications by the host factor, by match index in address order, that
// keep reading the game's own constant; the plug-in points every other one at HorizontalScale.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>

namespace aa::test {

inline constexpr uint32_t kKeptFactorMatches[] = {14, 15, 16, 18, 39, 40, 44, 45, 47, 48};

inline bool IsKeptFactorMatch(uint32_t index)
{
    return std::find(std::begin(kKeptFactorMatches), std::end(kKeptFactorMatches), index) !=
           std::end(kKeptFactorMatches);
}

// The kept indices among the first `count` matches.
inline std::set<uint32_t> KeptFactorMatchesBelow(uint32_t count)
{
    std::set<uint32_t> kept;
    for (const uint32_t index : kKeptFactorMatches) {
        if (index < count) {
            kept.insert(index);
        }
    }
    return kept;
}

}  // namespace aa::test
