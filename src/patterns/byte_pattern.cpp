#include "patterns/byte_pattern.h"

#include <utility>

#include "platform/access_guard.h"
#include "patterns/image_region.h"
#include "patterns/pattern_compiler.h"
#include "patterns/pattern_scan.h"

namespace aa {
namespace {

const PatternMatch kNoMatch{};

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
        // The header is read under the guard as well: a protector may have made it unreadable.
        GuardAccessViolations([&] {
            const uint32_t end = image_.base + SearchRegionEndOffset(image_.memory);
            request.size = end > image_.base ? end - image_.base : 0;
            ScanRegion(request, matches_);
        });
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
