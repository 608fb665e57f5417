/*
 * Builds the PE images that the pattern benchmarks scan, and the calls they time. Section bytes
 * from real DLLs, random bytes or repeated code are laid behind one page of headers, and the
 * resulting image is handed to scan functions that each return a match count, or to read passes
 * that return a value folded from the loaded bytes. Those return values give the caller something
 * to consume, so the work stays alive in an optimised build. No timing happens here, and no state
 * is kept between calls.
 */
#include "bench_cases.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "support/reference_scan.h"
#include "support/synthetic_pe.h"
#include "display/display_steps.h"
#include "patterns/pattern_compiler.h"
#include "patterns/pattern_text.h"
#include "pe/pe_image.h"
#include "startup/startup_sites.h"

namespace aa::bench {
namespace {

// Serves as the code section's position both in the file and in the image, so an index into
// `bytes` is also an offset from the image base.
constexpr uint32_t kHeaders = 0x1000;

// Appends the raw data of each executable section of the PE file to `code`.
void AppendCodeSections(const std::vector<uint8_t>& file, std::vector<uint8_t>& code)
{
    pe::Image image;
    // A file that does not open as a PE image adds nothing, so one unusable DLL does not end the
    // collection.
    if (!pe::OpenImage({file.data(), file.size()}, pe::Layout::File, image)) return;
    pe::Section s;
    for (uint32_t i = 0; pe::ReadSection(image.bytes, image.sections, i, s); ++i) {
        if ((s.characteristics & pe::kSectionExecute) == 0 ||
            size_t{s.rawPointer} + s.rawSize > file.size())
            continue;
        code.insert(code.end(), file.begin() + s.rawPointer,
                    file.begin() + s.rawPointer + s.rawSize);
    }
}

// An image whose code section of `size` bytes is still zero.
BenchImage EmptyImage(std::string name, uint32_t size)
{
    // The region counts the headers too: 8 MiB of code (0x800000) gives a region of 0x801000
    // bytes.
    return {std::move(name),
            test::BuildImage(kHeaders + size, {{kHeaders, size, size, kHeaders, test::kCode}}),
            kHeaders + size};
}

BenchImage Wrap(std::string name, const std::vector<uint8_t>& code)
{
    BenchImage image = EmptyImage(std::move(name), static_cast<uint32_t>(code.size()));
    std::copy(code.begin(), code.end(), image.bytes.begin() + kHeaders);
    return image;
}

}  // namespace

BenchImage CodeImage(const std::string& directory, uint32_t limit)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception, and ends in the empty image below.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().extension() == ".dll") files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the choice of DLLs the same from
    // run to run when the limit cuts the list short.
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> code;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        AppendCodeSections(file, code);
        if (code.size() >= limit) break;
    }
    if (code.empty()) return {};
    // The last file may overshoot the limit and is cut here. The minimum keeps a shorter total as
    // it is: 3 MiB under an 8 MiB limit stays 3 MiB, where a plain resize would pad it with zeros.
    code.resize(std::min<size_t>(code.size(), limit));
    return Wrap("wine32 code", code);
}

std::vector<uint8_t> ExecutableCode(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    std::vector<uint8_t> code;
    AppendCodeSections(file, code);
    return code;
}

BenchImage RandomImage(uint32_t size)
{
    // The fixed seed gives the same bytes in every run, so match counts and timings stay
    // comparable.
    std::mt19937 random(7);
    BenchImage image = EmptyImage("random bytes", size);
    for (size_t at = kHeaders; at < image.bytes.size(); ++at)
        image.bytes[at] = static_cast<uint8_t>(random());
    return image;
}

std::vector<BenchCase> Cases()
{
    const uint32_t factor = 0x006BE400;  // a host constant's address, as read at run time
    std::vector<BenchCase> cases = {{"entry routine", kEntryPattern},
                                    {"two-byte site", kTwoByteSitePattern}};
    for (const DisplayStepRow& row : kDisplaySteps) {
        if (row.search == StepSearch::Pattern) {
            cases.push_back({row.name, row.pattern});
        } else if (row.search == StepSearch::HostFactor) {
            cases.push_back(
                {row.name, PatternTextFromBytes(row.opcode.first, row.opcode.second, factor)});
        }
        if (row.id == DisplayStep::WidthHeight) {
            cases.push_back({"width and height, immediates", kWidthHeightImmediatesPattern});
        }
    }
    cases.insert(cases.end(), {
                                  {"ends in wildcards", "68 ? ? ? ? E8 ? ? ? ?"},
                                  {"nibbles near the end", "8B 44 24 04 8B 4? 2? 0?"},
                                  {"thousands of matches", "8B 45 08"},
                                  {"absent", "0F 0B CC F4 0F 0B CC F4"},
                              });
    return cases;
}

uint32_t PatternScanCount(const BenchImage& image, const std::string& text)
{
    // The pattern text is processed again on every call and is part of the measured time, unlike
    // in ScanLoopCount, which takes a compiled pattern.
    BytePattern pattern(text, image.View());
    return pattern.MatchCount();
}

uint32_t PlainScanCount(const BenchImage& image, const std::string& text)
{
    std::vector<uint8_t> bytes, masks;
    CompilePattern(text.c_str(), bytes, masks);
    return static_cast<uint32_t>(
        test::ReferenceScan(image.bytes.data(), image.regionSize, bytes, masks, 0).size());
}

CompiledCase Compile(const std::string& text)
{
    CompiledCase compiled;
    CompilePattern(text.c_str(), compiled.bytes, compiled.masks);
    return compiled;
}

uint32_t ScanLoopCount(const BenchImage& image, const CompiledCase& pattern, ScanLoop scan)
{
    ScanRequest request;
    request.memory = image.bytes.data();
    request.base = image.View().base;
    request.size = image.regionSize;
    // The request borrows bare pointers and takes one length from `bytes`, so `masks` must be
    // equally long and both must outlive the scan.
    request.bytes = pattern.bytes.data();
    request.masks = pattern.masks.data();
    request.length = static_cast<uint32_t>(pattern.bytes.size());
    // A fresh vector per call keeps earlier matches out of the count; its growth is part of the
    // measured time.
    std::vector<PatternMatch> matches;
    scan(request, matches);
    return static_cast<uint32_t>(matches.size());
}

uint32_t ReadPass(const BenchImage& image)
{
    const uint8_t* begin = image.bytes.data();
    // Aligned loads fault on other addresses, so the pass starts at the next multiple of 16: an
    // address ending in 4 skips 12 bytes, an aligned one skips none.
    const auto* block =
        reinterpret_cast<const __m128i*>(begin + (-reinterpret_cast<uintptr_t>(begin) & 15));
    // A block starting before this point lies wholly inside the region. With 32 aligned bytes the
    // end is at 17, so blocks 0 and 16 are read; a shorter tail is left out.
    const auto* end = reinterpret_cast<const __m128i*>(begin + image.regionSize - 15);
    __m128i sum = _mm_setzero_si128();
    for (; block < end; ++block) sum = _mm_add_epi8(sum, _mm_load_si128(block));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

uint32_t WideReadPass(const BenchImage& image)
{
    const uint8_t* begin = image.bytes.data();
    // Starting on a multiple of 64 keeps all four loads of a step aligned, at offsets 0, 16, 32
    // and 48.
    const uint8_t* block = begin + (-reinterpret_cast<uintptr_t>(begin) & 63);
    const uint8_t* end = begin + image.regionSize - 63;
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (; block < end; block += 64) {
        a = _mm_or_si128(a, _mm_load_si128(reinterpret_cast<const __m128i*>(block)));
        b = _mm_or_si128(b, _mm_load_si128(reinterpret_cast<const __m128i*>(block + 16)));
        c = _mm_or_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(block + 32)));
        d = _mm_or_si128(d, _mm_load_si128(reinterpret_cast<const __m128i*>(block + 48)));
    }
    // Merging all four accumulators makes every load count towards the result.
    return static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))));
}

BenchImage TiledImage(const BenchImage& code, uint32_t size)
{
    BenchImage image = EmptyImage(code.name, size);
    const uint8_t* from = code.bytes.data() + kHeaders;
    // Must not be zero, as the loop below advances by it; `code` therefore needs at least one byte
    // behind its headers.
    const size_t period = code.regionSize - kHeaders;
    for (size_t at = kHeaders; at < image.bytes.size(); at += period)
        std::memcpy(image.bytes.data() + at, from, std::min(period, image.bytes.size() - at));
    return image;
}

std::vector<BenchImage> BenchImages(const std::string& directory)
{
    std::vector<BenchImage> images;
    // The code image goes first because callers take the front image as the one to tile for the
    // larger sizes.
    images.push_back(CodeImage(directory, 8u << 20));
    if (images.back().name.empty()) {
        std::fprintf(stderr, "no PE code found in %s\n", directory.c_str());
        return {};
    }
    images.push_back(RandomImage(8u << 20));
    return images;
}

}  // namespace aa::bench
