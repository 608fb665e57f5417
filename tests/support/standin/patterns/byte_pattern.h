// Test-only stand-in for the pattern engine's interface, used by the display tests until the
// engine is merged: exact bytes and "?" wildcards, a plain forward scan over the search region,
// matches that never overlap. Removed when patterns/byte_pattern.h lands.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "patterns/image_region.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace aa {

// Parses pattern text into bytes and wildcard flags, then finds its matches in an image when a
// result is first asked for. The accessors share one cached scan, so whichever runs first sets the
// limit for the later ones until ClearMatches. Matches are stored as base plus offset, so the
// bytes may lie elsewhere than at base.
struct ImageView {
    const uint8_t* memory;
    uint32_t base;
};

class PatternMatch {
public:
    // Negative offsets work by unsigned wrap-around: -4 becomes 0xFFFFFFFC, and 0x401000 plus that
    // is 0x400FFC.
    uint32_t Address(int32_t offset = 0) const { return address + static_cast<uint32_t>(offset); }
    uint32_t address;
};

class BytePattern {
public:
    BytePattern(const std::string& text, ImageView image) : image_(image)
    {
        std::istringstream tokens(text);
        std::string token;
        while (tokens >> token) {
            const bool wild = token[0] == '?';
            bytes_.push_back(wild ? 0 : static_cast<uint8_t>(std::strtoul(token.c_str(), nullptr, 16)));
            wild_.push_back(wild);
        }
    }
    BytePattern(const char* text, ImageView image) : BytePattern(std::string(text), image) {}
    BytePattern(BytePattern&&) = default;
    BytePattern& operator=(BytePattern&&) = default;

    BytePattern& Expect(uint32_t n)
    {
        Ensure(n);
        return *this;
    }
    bool IsEmpty() { return MatchCount() == 0; }
    uint32_t MatchCount()
    {
        Ensure(0);
        return static_cast<uint32_t>(matches_.size());
    }
    const PatternMatch& Match(uint32_t i)
    {
        Ensure(0);
        return matches_.at(i);
    }
    // Stops at the first match if no scan has run yet; with no match, at() throws
    // std::out_of_range.
    uint32_t FirstMatch(int32_t offset = 0)
    {
        Ensure(1);
        return matches_.at(0).Address(offset);
    }
    void ClearMatches()
    {
        matches_.clear();
        searched_ = false;
    }

private:
    void Ensure(uint32_t limit)
    {
        if (searched_) {
            return;
        }
        // Set before scanning, so an empty result is cached too.
        searched_ = true;
        const uint32_t end = SearchRegionEndOffset(image_.memory);
        const uint32_t length = static_cast<uint32_t>(bytes_.size());
        // An empty pattern must not enter the loop: it would match at p without ever advancing.
        for (uint32_t p = 0; length != 0 && p + length <= end;) {
            uint32_t j = 0;
            while (j < length && (wild_[j] || image_.memory[p + j] == bytes_[j])) {
                ++j;
            }
            if (j < length) {
                ++p;
                continue;
            }
            matches_.push_back({image_.base + p});
            // A limit of 0 never equals the size after a push, so it means no limit.
            if (matches_.size() == limit) {
                return;
            }
            // Skips the whole match: "8B 8B" over 8B 8B 8B matches once, at 0.
            p += length;
        }
    }

    ImageView image_;
    std::vector<uint8_t> bytes_;
    std::vector<bool> wild_;
    std::vector<PatternMatch> matches_;
    bool searched_ = false;
};

#ifdef _WIN32
// The process's main module as an image view (memory and base are the same address).
inline ImageView HostImageView()
{
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    return {reinterpret_cast<const uint8_t*>(base), static_cast<uint32_t>(base)};
}
#endif

}  // namespace aa
