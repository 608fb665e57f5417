// Benchmark data and cases for the pattern scan, shared by the Google Benchmark binary (native)
// and the plain harness (i686 Windows, where Google Benchmark is not packaged).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patterns/byte_pattern.h"
#include "patterns/pattern_scan.h"

namespace aa::bench {

// A synthetic PE32 image: one page of headers and one code section behind it.
struct BenchImage {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t regionSize = 0;  // headers plus code: what every scan covers
    ImageView View() const { return {bytes.data(), 0x400000}; }
};

// Code sections of the PE DLLs in `directory` (sorted by name), concatenated up to `limit`
// bytes; empty name when the directory holds none.
BenchImage CodeImage(const std::string& directory, uint32_t limit);
// `size` bytes of uniformly random code.
BenchImage RandomImage(uint32_t size);

// The two images every pattern benchmark scans: 8 MiB of the DLLs' code in `directory`, then
// 8 MiB of random bytes. Empty, with a message on standard error, when there is no code.
std::vector<BenchImage> BenchImages(const std::string& directory);
// The raw bytes of the executable sections of the PE file at `path`, in section order; empty
// when the file cannot be read or is no PE file.
std::vector<uint8_t> ExecutableCode(const std::string& path);

struct BenchCase {
    const char* name;
    std::string text;
};
// The plug-in's own pattern texts (run-time ones with literal addresses), and patterns that
// end in wildcards, have nibbles near the end, match thousands of times, or never match.
std::vector<BenchCase> Cases();

uint32_t PatternScanCount(const BenchImage& image, const std::string& text);  // BytePattern, all
uint32_t PlainScanCount(const BenchImage& image, const std::string& text);    // the plain scan
uint32_t ReadPass(const BenchImage& image);                                   // SSE2 read of all
// The ceiling of a scan that reads every byte: an SSE2 read of the region, 64 bytes a step into
// four OR accumulators (ReadPass is one dependency chain, well below it).
uint32_t WideReadPass(const BenchImage& image);

// `size` bytes of code, that of `code` repeated (as CodeImage, behind one page of headers).
BenchImage TiledImage(const BenchImage& code, uint32_t size);
// The sizes they come in: in the processor's last-level cache, and past it.
inline constexpr uint32_t kCeilingSizes[] = {8u << 20, 48u << 20, 256u << 20};

// The scan loop alone over the whole region, every match, with the pattern compiled once by
// the caller: the plug-in's ScanRegion or the benchmark's frozen copy of it.
using ScanLoop = void (*)(const ScanRequest&, std::vector<PatternMatch>&);
struct CompiledCase {
    std::vector<uint8_t> bytes, masks;
};
CompiledCase Compile(const std::string& text);
uint32_t ScanLoopCount(const BenchImage& image, const CompiledCase& pattern, ScanLoop scan);

}  // namespace aa::bench
