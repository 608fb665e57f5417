/*
 * Compares ScanRegion with a plain reference scan over the same image, pattern and limit. The
 * image is copied into an IsolatedRegion at a chosen misalignment, the local Scan wrapper runs the
 * search there, and the local ReferenceScan shifts the reference's offsets to the same base
 * address. The misalignment matters because the block path of the scan starts at a 16-byte
 * boundary, so each shift moves the point where it takes over from the Horspool loop.
 */
#include "patterns/pattern_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "support/reference_scan.h"
#include "support/scan_mismatch.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through this macro, Clang through __has_feature; either one leads
// to the same switch.
#define AA_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AA_HAS_ASAN 1
#endif
#endif
#ifdef AA_HAS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace aa {
namespace {

constexpr uint32_t kBase = 0x400000;

// The reference's offsets as addresses at kBase.
std::vector<uint32_t> ReferenceScan(const std::vector<uint8_t>& region,
                                    const std::vector<uint8_t>& bytes,
                                    const std::vector<uint8_t>& masks, uint32_t limit)
{
    std::vector<uint32_t> found =
        test::ReferenceScan(region.data(), region.size(), bytes, masks, limit);
    for (uint32_t& offset : found) offset += kBase;
    return found;
}

// A region on its own heap block, starting `shift` bytes past a 16-byte boundary. Under ASan
// the bytes before it are poisoned and the block ends with it, so any read outside is reported.
class IsolatedRegion {
public:
    IsolatedRegion(const std::vector<uint8_t>& bytes, size_t shift)
        : block_(new uint8_t[shift + bytes.size()]), shift_(shift)
    {
        std::copy(bytes.begin(), bytes.end(), block_.get() + shift);
#ifdef AA_HAS_ASAN
        ASAN_POISON_MEMORY_REGION(block_.get(), shift);
#endif
    }
    // The body runs before block_ is destroyed, so the poison is lifted before the memory goes
    // back to the heap.
    ~IsolatedRegion()
    {
#ifdef AA_HAS_ASAN
        ASAN_UNPOISON_MEMORY_REGION(block_.get(), shift_);
#endif
    }
    IsolatedRegion(const IsolatedRegion&) = delete;
    IsolatedRegion& operator=(const IsolatedRegion&) = delete;
    const uint8_t* data() const
    {
        return block_.get() + shift_;
    }

private:
    std::unique_ptr<uint8_t[]> block_;
    size_t shift_;
};

// Runs ScanRegion and returns plain addresses. The size is passed separately because the region
// object keeps no length. The request only points at the region and the pattern vectors, which
// outlive the call.
std::vector<uint32_t> Scan(const IsolatedRegion& region, uint32_t size,
                           const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& masks,
                           uint32_t limit)
{
    ScanRequest request;
    request.memory = region.data();
    request.base = kBase;
    request.size = size;
    request.bytes = bytes.data();
    request.masks = masks.data();
    request.length = static_cast<uint32_t>(bytes.size());
    request.limit = limit;
    std::vector<PatternMatch> matches;
    ScanRegion(request, matches);
    std::vector<uint32_t> addresses;
    for (const PatternMatch& m : matches) addresses.push_back(m.address);
    return addresses;
}

// Random images over a small alphabet (many partial and full matches), random patterns cut
// from the image or made up, with exact bytes, nibbles and wildcards anywhere, including at
// the ends; every limit from 1 to one past the full count, and none.
TEST(ScanRegion, AgreesWithThePlainScanForEveryLimit)
{
    // The fixed seed gives the same engine output on every run, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    const uint8_t alphabet[] = {0x00, 0x0D, 0x8B, 0x8D, 0xD8, 0xFF, 0x80, 0x08};
    const uint8_t maskChoices[] = {0xFF, 0xFF, 0xFF, 0xF0, 0x0F, 0x00};
    for (int round = 0; round < 3000; ++round) {
        // About a quarter of the rounds use 0 to 39 bytes, which brings in empty regions and
        // regions shorter than the pattern.
        const uint32_t size = random() % 4 == 0 ? random() % 40 : random() % 3000;
        std::vector<uint8_t> image(size);
        const bool wide = random() % 3 == 0;
        // Each narrow round draws from four neighbouring alphabet entries. Round 4 uses indices 4
        // to 7, the last one in the array.
        for (uint8_t& b : image)
            b = wide ? static_cast<uint8_t>(random()) : alphabet[random() % 4 + (round % 5)];

        const uint32_t length = 1 + random() % 24;
        std::vector<uint8_t> bytes(length), masks(length);
        // The size test also protects the next line, where size - length + 1 would wrap around for
        // a pattern longer than the image.
        const bool cut = size >= length && random() % 4 != 0;
        const uint32_t from = cut ? random() % (size - length + 1) : 0;
        for (uint32_t j = 0; j < length; ++j) {
            // The inner draw restricts the choice to the three 0xFF entries or opens all six, so
            // about three quarters of the positions are exact.
            masks[j] = maskChoices[random() % (random() % 2 ? 3 : 6)];
            const uint8_t value = cut ? image[from + j] : alphabet[random() % 8];
            // Clears the wildcard bits, as the pattern compiler does.
            bytes[j] = value & masks[j];
        }
        if (random() % 5 == 0) masks[length - 1] = bytes[length - 1] = 0;  // trailing wildcard

        const size_t shift = random() % 16;
        const IsolatedRegion region(image, shift);
        const auto all = ReferenceScan(image, bytes, masks, 0);
        for (uint32_t limit = 0; limit <= all.size() + 1; ++limit) {
            const std::string mismatch =
                test::ScanMismatch(image.data(), size, kBase, bytes, masks, limit,
                                   limit == 0 ? all : ReferenceScan(image, bytes, masks, limit),
                                   Scan(region, size, bytes, masks, limit));
            ASSERT_TRUE(mismatch.empty()) << "round " << round << ", the region " << shift
                                          << " bytes past a 16-byte boundary: " << mismatch;
        }
    }
}

TEST(ScanRegion, AllWildcardPatternTilesTheRegion)
{
    const std::vector<uint8_t> image(37, 0x90);
    const IsolatedRegion region(image, 3);
    const std::vector<uint8_t> zeros(5, 0);
    const auto found = Scan(region, 37, zeros, zeros, 0);
    ASSERT_EQ(found, ReferenceScan(image, zeros, zeros, 0));
    // Windows start at 0, 5, and so on up to 30. The two bytes left over cannot hold another.
    EXPECT_EQ(found.size(), 7u);
}

}  // namespace
}  // namespace aa
