#include "patterns/byte_pattern.h"

#include <utility>

#include <algorithm>

#include "patterns/image_region.h"
#include "patterns/pattern_compiler.h"
#include "patterns/pattern_scan.h"
#include "platform/access_guard.h"
#include "platform/page_size.h"

namespace aa {
namespace {

const PatternMatch kNoMatch{};

// The end of the search region, read from the header under the guard: a protector may have
// made the header unreadable (an empty region then). A guard page there has lost its guard by
// the time the fault arrives, so the header is read once more.
uint32_t GuardedRegionEnd(const ImageView& image)
{
    uint32_t endOffset = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        GuardFault fault;
        if (GuardAccessViolations([&] { endOffset = SearchRegionEndOffset(image.memory); },
                                  &fault)) {
            return image.base + endOffset;
        }
        if (fault.code != kGuardPageViolationCode) break;
    }
    return image.base;
}

// Reads the last byte of a match. A scan stopped at its limit may not have read the match's
// trailing wildcards: this makes the page they lie on fault as the scan's own reads would.
void ReadLastByte(const ScanRequest& request, const PatternMatch& match)
{
    const auto* last = reinterpret_cast<const volatile uint8_t*>(
        request.memory + (match.address - request.base) + request.length - 1);
    (void)*last;
}

// The scan of `request`'s region under the guard, carried on past the pages that fault.
//  - A guard page has lost its guard when the fault arrives: the scan goes on once from the
//    first window it had not ruled out, and so reads the page as it now stands. A second
//    fault on that page (its guard put back meanwhile, or the page made unreadable) skips it.
//  - An access violation skips the page at once.
//  - Skipping a page drops every match that reaches into it and goes on with the first window
//    that starts behind it: no match spans a page that was not read.
// ScanRegion has ruled out every window lying wholly before the page of a faulting read (its
// reads go up page by page), so the scan goes on from there without missing one. A search
// stopped at its limit reads its last match's last byte, which may lie on a page no read has
// touched, so that a limited search keeps only what an unlimited one would. A fault
// outside the region (none is expected) ends the search with the matches found so far.
void ScanPastFaults(const ScanRequest& request, std::vector<PatternMatch>& matches)
{
    const auto memory = reinterpret_cast<uintptr_t>(request.memory);
    uint32_t from = 0;          // region offset of the first window start not yet ruled out
    uintptr_t retriedPage = 0;  // the page whose guard fault has had its one retry
    bool retried = false;
    while (from < request.size) {
        ScanRequest rest = request;
        rest.memory += from;
        rest.base += from;
        rest.size -= from;
        GuardFault fault;
        if (GuardAccessViolations([&] { ScanRegion(rest, matches); }, &fault) &&
            !(request.limit != 0 && matches.size() == request.limit &&
              !GuardAccessViolations([&] { ReadLastByte(request, matches.back()); }, &fault))) {
            return;
        }
        if (fault.address < memory + from || fault.address - memory >= request.size) return;

        const uintptr_t page = PageStart(fault.address);
        const uint64_t pageStart = page > memory ? page - memory : 0;  // region offsets
        const uint64_t pageEnd = page + kPageSize - memory;
        while (!matches.empty() &&
               uint64_t{matches.back().address - request.base} + request.length > pageStart) {
            matches.pop_back();
        }
        const uint64_t afterLastMatch =
            matches.empty() ? 0 : uint64_t{matches.back().address - request.base} + request.length;
        const bool readAgain =
            fault.code == kGuardPageViolationCode && !(retried && retriedPage == page);
        uint64_t next = pageEnd;
        if (readAgain) {
            retried = true;
            retriedPage = page;
            next = pageStart >= request.length ? pageStart - (request.length - 1) : 0;
        }
        next = std::max({next, uint64_t{from}, afterLastMatch});
        if (next >= request.size) return;
        from = static_cast<uint32_t>(next);
    }
}

}  // namespace

BytePattern::BytePattern(const char* text, ImageView image) : image_(image)
{
    CompilePattern(text, bytes_, masks_);
    length_ = static_cast<uint32_t>(masks_.size());
}

BytePattern::BytePattern(const std::string& text, ImageView image)
    : BytePattern(text.c_str(), image)
{
}

BytePattern::BytePattern(BytePattern&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      masks_(std::move(other.masks_)),
      length_(other.length_),
      matches_(std::move(other.matches_)),
      searched_(other.searched_),
      image_(other.image_)
{
    other.bytes_.clear();
    other.masks_.clear();
    other.matches_.clear();
}

BytePattern& BytePattern::operator=(BytePattern&& other) noexcept
{
    if (this == &other) return *this;
    bytes_ = std::move(other.bytes_);
    masks_ = std::move(other.masks_);
    matches_ = std::move(other.matches_);
    length_ = other.length_;
    searched_ = other.searched_;
    image_ = other.image_;
    other.bytes_.clear();
    other.masks_.clear();
    other.matches_.clear();
    return *this;
}

void BytePattern::EnsureMatches(uint32_t limit)
{
    if (searched_) return;
    ScanRequest request;
    request.memory = image_.memory;
    request.base = image_.base;
    request.bytes = bytes_.data();
    request.masks = masks_.data();
    request.length = length_;
    request.limit = limit == kNoLimit ? 0 : limit;
    try {
        const uint32_t end = GuardedRegionEnd(image_);
        request.size = end > image_.base ? end - image_.base : 0;
        ScanPastFaults(request, matches_);
    } catch (...) {
        // A failed search (allocation failure) leaves no partial list for the next one to extend.
        matches_.clear();
        throw;
    }
    searched_ = true;
}

BytePattern& BytePattern::Expect(uint32_t n)
{
    EnsureMatches(n);
    return *this;
}

bool BytePattern::IsEmpty()
{
    EnsureMatches(kNoLimit);
    return matches_.empty();
}

uint32_t BytePattern::MatchCount()
{
    EnsureMatches(kNoLimit);
    return static_cast<uint32_t>(matches_.size());
}

const PatternMatch& BytePattern::Match(uint32_t i)
{
    EnsureMatches(kNoLimit);
    return i < matches_.size() ? matches_[i] : kNoMatch;
}

uint32_t BytePattern::FirstMatch(int32_t offset)
{
    EnsureMatches(1);
    return matches_.empty() ? 0 : matches_.front().Address(offset);
}

void BytePattern::ClearMatches()
{
    matches_.clear();
    searched_ = false;
}

}  // namespace aa
