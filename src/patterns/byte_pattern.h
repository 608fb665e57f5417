// BytePattern: a masked byte pattern compiled from text and searched lazily, at most once
// until ClearMatches, over an executable image from its base to the end of its last
// executable section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patterns/pattern_match.h"

namespace aa {

// An image readable at `memory` whose first byte stands for address `base`. In the plug-in
// memory is the base itself; tests and tools pass a buffer standing for, e.g., 0x400000.
struct ImageView {
    const uint8_t* memory;
    uint32_t base;
};

#if defined(_WIN32)
// The host executable: {HostImageBase() as a pointer, HostImageBase()}.
ImageView HostImageView();
#endif

// Choices where the callers' contract leaves room:
//  - Match(i) with i >= MatchCount() and FirstMatch on an empty list read nothing outside the
//    list: they give a match with address 0 (FirstMatch: 0, whatever the offset).
//  - A pattern of length 0 (empty, null or faulty text) finds nothing.
//  - A header with NumberOfSections 0, or a region end that wraps below the base, gives an
//    empty region: nothing is found.
//  - In the Windows build a page that faults does not end the search. A guard page (the
//    system lifts its guard as it reports the fault) is read again, once; a page that stays
//    unreadable, or faults again, is skipped, and no match reaches into a skipped page. An
//    unreadable header gives an empty region, and so does one that would be read past the
//    image's first page.
//  - Any other exception from a search (an allocation failure) passes on to the caller and
//    leaves the pattern unsearched with an empty list, so the next query searches afresh.
class BytePattern {
public:
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;

#if defined(_WIN32)
    explicit BytePattern(const char* text);  // image = HostImageView()
    explicit BytePattern(const std::string& text);
#endif
    BytePattern(const char* text, ImageView image);
    BytePattern(const std::string& text, ImageView image);

    BytePattern(BytePattern&& other) noexcept;
    BytePattern& operator=(BytePattern&& other) noexcept;
    BytePattern(const BytePattern&) = delete;
    BytePattern& operator=(const BytePattern&) = delete;
    ~BytePattern() = default;

    // Searches unless already searched; stops once `limit` matches are found (0 or kNoLimit:
    // finds all). The limit of the first search decides the match list until ClearMatches.
    void EnsureMatches(uint32_t limit);
    BytePattern& Expect(uint32_t n);  // EnsureMatches(n); the count found is not checked
    bool IsEmpty();
    uint32_t MatchCount();
    const PatternMatch& Match(uint32_t i);
    uint32_t FirstMatch(int32_t offset = 0);  // EnsureMatches(1); first address + offset
    void ClearMatches();  // keeps the list's storage; the next query searches again

    uint32_t Length() const
    {
        return length_;
    }
    const std::vector<uint8_t>& Bytes() const
    {
        return bytes_;
    }
    const std::vector<uint8_t>& Masks() const
    {
        return masks_;
    }
    bool Searched() const
    {
        return searched_;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> masks_;
    uint32_t length_ = 0;
    std::vector<PatternMatch> matches_;
    bool searched_ = false;
    ImageView image_;
};

}  // namespace aa
