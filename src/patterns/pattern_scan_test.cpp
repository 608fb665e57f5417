#include "patterns/pattern_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "patterns/scan_path.h"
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

const char* PathName(ScanPath path)
{
    return path == ScanPath::Avx2 ? "AVX2" : "SSE2";
}

// Every case on each path: SSE2, and AVX2 where this processor and system run it.
class ScanRegionOnPath : public testing::TestWithParam<ScanPath> {
protected:
    void SetUp() override
    {
        if (GetParam() == ScanPath::Avx2 && !ProcessorRunsAvx2())
            GTEST_SKIP() << "this processor or system does not run AVX2";
        ForceSse2Scan(GetParam() == ScanPath::Sse2);
        if (ActiveScanPath() != GetParam())
            GTEST_SKIP() << "ANYASPECT_SCAN keeps this process on SSE2";
    }
    void TearDown() override { ForceSse2Scan(false); }
};

INSTANTIATE_TEST_SUITE_P(, ScanRegionOnPath, testing::Values(ScanPath::Sse2, ScanPath::Avx2),
                         [](const testing::TestParamInfo<ScanPath>& path) {
                             return std::string(PathName(path.param));
                         });

// Random images over a small alphabet (many partial and full matches), random patterns cut
// from the image or made up, with exact bytes, nibbles and wildcards anywhere, including at
// the ends; every limit from 1 to one past the full count, and none.
TEST_P(ScanRegionOnPath, AgreesWithThePlainScanForEveryLimit)
{
    std::mt19937 random(20240611);
    const uint8_t alphabet[] = {0x00, 0x0D, 0x8B, 0x8D, 0xD8, 0xFF, 0x80, 0x08};
    const uint8_t maskChoices[] = {0xFF, 0xFF, 0xFF, 0xF0, 0x0F, 0x00};
    for (int round = 0; round < 3000; ++round) {
        const uint32_t size = random() % 4 == 0 ? random() % 40 : random() % 3000;
        std::vector<uint8_t> image(size);
        const bool wide = random() % 3 == 0;
        for (uint8_t& b : image)
            b = wide ? static_cast<uint8_t>(random()) : alphabet[random() % 4 + (round % 5)];

        const uint32_t length = 1 + random() % 24;
        std::vector<uint8_t> bytes(length), masks(length);
        const bool cut = size >= length && random() % 4 != 0;
        const uint32_t from = cut ? random() % (size - length + 1) : 0;
        for (uint32_t j = 0; j < length; ++j) {
            masks[j] = maskChoices[random() % (random() % 2 ? 3 : 6)];
            const uint8_t value = cut ? image[from + j] : alphabet[random() % 8];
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
            ASSERT_TRUE(mismatch.empty())
                << PathName(GetParam()) << ", round " << round << ", the region " << shift
                << " bytes past a 16-byte boundary: " << mismatch;
        }
    }
}

// Regions of tens of KiB, longer than the prefetch distance: random bytes with the pattern
// planted where the block steps change (the first and last blocks, the edges of 64- and
// 128-byte groups and of pages, the region's last window) and at random. Patterns whose
// columns are two or three whole bytes, or masked.
TEST_P(ScanRegionOnPath, FindsPlantedMatchesInLargeRegions)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes, masks;
    };
    const Case cases[] = {
        {"two whole bytes", {0x3C, 0x00, 0xA7}, {0xFF, 0x00, 0xFF}},
        {"three columns", {0x8B, 0x44, 0x24, 0x04, 0xE9}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"nibbles", {0x40, 0x05, 0x9C, 0x00, 0x71}, {0xF0, 0x0F, 0xFF, 0x00, 0xFF}},
        {"trailing wildcards", {0xD9, 0x05, 0x00, 0x00}, {0xFF, 0xFF, 0x00, 0x00}},
    };
    std::mt19937 random(20270103);
    for (const Case& c : cases) {
        for (int round = 0; round < 6; ++round) {
            const uint32_t size = 20000 + random() % 50000;
            std::vector<uint8_t> image(size);
            for (uint8_t& b : image) b = static_cast<uint8_t>(random());
            const auto length = static_cast<uint32_t>(c.bytes.size());
            const uint32_t last = size - length;
            std::vector<uint32_t> at = {
                0,    1,    15,         16,        63,        64,  127, 128, 4095, 4096 - length,
                8191, 8192, last - 128, last - 64, last - 17, last};
            for (int extra = 0; extra < 20; ++extra) at.push_back(random() % (last + 1));
            for (const uint32_t offset : at) {
                for (uint32_t j = 0; j < length; ++j)
                    image[offset + j] = static_cast<uint8_t>((c.bytes[j] & c.masks[j]) |
                                                             (image[offset + j] & ~c.masks[j]));
            }
            const size_t shift = random() % 32;
            const IsolatedRegion region(image, shift);
            for (const uint32_t limit : {0u, 1u, 7u}) {
                const std::string mismatch =
                    test::ScanMismatch(image.data(), size, kBase, c.bytes, c.masks, limit,
                                       ReferenceScan(image, c.bytes, c.masks, limit),
                                       Scan(region, size, c.bytes, c.masks, limit));
                ASSERT_TRUE(mismatch.empty())
                    << PathName(GetParam()) << ", " << c.name << ", round " << round << ", " << size
                    << " bytes " << shift << " past a 32-byte boundary: " << mismatch;
            }
        }
    }
}

// Regions of several hundred KiB whose stretches of 16 KiB differ in which bytes of a three-
// column pattern go together: random bytes; the two bytes that single-byte frequencies call the
// rarest pair, but at every few bytes; every pair of the three columns at every few bytes, with
// the rest of the pattern missed by one byte; matches packed closely, overlapping ones among
// them. So a filter that changes its columns as it goes meets each kind, and the match lists
// must still be the plain scan's.
TEST_P(ScanRegionOnPath, AgreesWhereColumnsOfThePatternGoTogether)
{
    const std::vector<uint8_t> bytes = {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x40, 0x20, 0x00};
    const std::vector<uint8_t> masks = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xF0, 0xF0};
    const std::vector<uint8_t> match = {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C, 0x24, 0x08};
    std::mt19937 random(20270104);
    for (int round = 0; round < 4; ++round) {
        // Past a few stretches of the filter, one round past its spell on all three columns.
        const uint32_t size = (round == 0 ? 2600u << 10 : 400u << 10) + random() % 200000;
        std::vector<uint8_t> image(size);
        for (uint8_t& b : image) b = static_cast<uint8_t>(random());
        const auto plant = [&](uint32_t at, const std::vector<uint8_t>& what) {
            for (uint32_t j = 0; j < what.size() && at + j < size; ++j) image[at + j] = what[j];
        };
        for (uint32_t chunk = 0; chunk < size; chunk += 16u << 10) {
            const uint32_t kind = round == 1 ? random() % 2 : random() % 4;
            for (uint32_t at = chunk; at < chunk + (16u << 10) && at < size;
                 at += 4 + random() % 12) {
                if (kind == 1) {
                    image[at] = 0x44;  // the pair k2, k: "44 ? 04"
                    if (at + 2 < size) image[at + 2] = 0x04;
                } else if (kind == 2) {
                    std::vector<uint8_t> near = match;
                    near[random() % near.size()] ^= 0x01;  // one byte off
                    plant(at, near);
                } else if (kind == 3 && random() % 2 == 0) {
                    plant(at, match);
                }
            }
        }
        for (int extra = 0; extra < 40; ++extra) plant(random() % size, match);
        const size_t shift = random() % 32;
        const IsolatedRegion region(image, shift);
        for (const uint32_t limit : {0u, 1u, 500u}) {
            const std::string mismatch = test::ScanMismatch(
                image.data(), size, kBase, bytes, masks, limit,
                ReferenceScan(image, bytes, masks, limit), Scan(region, size, bytes, masks, limit));
            ASSERT_TRUE(mismatch.empty())
                << PathName(GetParam()) << ", round " << round << ", " << size << " bytes " << shift
                << " past a 32-byte boundary: " << mismatch;
        }
    }
}

TEST_P(ScanRegionOnPath, AllWildcardPatternTilesTheRegion)
{
    const std::vector<uint8_t> image(37, 0x90);
    const IsolatedRegion region(image, 3);
    const std::vector<uint8_t> zeros(5, 0);
    const auto found = Scan(region, 37, zeros, zeros, 0);
    ASSERT_EQ(found, ReferenceScan(image, zeros, zeros, 0));
    EXPECT_EQ(found.size(), 7u);
}

}  // namespace
}  // namespace aa
