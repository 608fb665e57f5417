// libFuzzer target for the pattern compiler, and for the scan over the bytes that follow the
// text, on SSE2 and (where the processor runs it) on AVX2. Input: pattern text, then (after
// its first NUL, if any) the region to scan.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_require.h"
#include "support/reference_scan.h"
#include "support/scan_mismatch.h"
#include "patterns/pattern_compiler.h"
#include "patterns/pattern_scan.h"
#include "patterns/scan_path.h"

namespace {

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Value of a character that IsHex has already accepted; others give meaningless numbers. Setting
// bit 0x20 folds upper case into lower: 'B' (0x42) becomes 0x62, and 0x62 - 0x61 + 10 is 11.
int HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The grammar read another way: split on blanks first, then judge each token whole.
bool OracleCompile(const std::string& text, std::vector<uint8_t>& bytes,
                   std::vector<uint8_t>& masks)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t end =
            text.find(' ', at) == std::string::npos ? text.size() : text.find(' ', at);
        const std::string token = text.substr(at, end - at);
        // Steps over the blank. After the last token this is text.size() + 1, which ends the loop
        // just as well.
        at = end + 1;
        // Leading, trailing and doubled blanks produce empty tokens, which are not errors.
        if (token.empty()) continue;
        if (token == "?" || token == "??") {
            bytes.push_back(0), masks.push_back(0);
        } else if (token.size() == 2 && token[0] == '?' && IsHex(token[1])) {
            bytes.push_back(static_cast<uint8_t>(HexValue(token[1]))), masks.push_back(0x0F);
        } else if (token.size() == 2 && IsHex(token[0]) && token[1] == '?') {
            bytes.push_back(static_cast<uint8_t>(HexValue(token[0]) << 4)), masks.push_back(0xF0);
        } else if (token.size() == 2 && IsHex(token[0]) && IsHex(token[1])) {
            bytes.push_back(static_cast<uint8_t>(HexValue(token[0]) << 4 | HexValue(token[1]))),
                masks.push_back(0xFF);
        } else {
            bytes.clear(), masks.clear();
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.substr(0, input.find('\0'));

    std::vector<uint8_t> bytes, masks;
    aa::CompilePattern(input.c_str(), bytes, masks);
    std::vector<uint8_t> expectedBytes, expectedMasks;
    OracleCompile(text, expectedBytes, expectedMasks);
    AA_FUZZ_REQUIRE(bytes == expectedBytes && masks == expectedMasks,
                    "text \"" + text + "\" compiles to \"" + aa::test::PatternTextOf(bytes, masks) +
                        "\", the oracle to \"" +
                        aa::test::PatternTextOf(expectedBytes, expectedMasks) + "\"");

    if (text.size() == size || bytes.empty()) return 0;
    const auto* region = data + text.size() + 1;
    const auto regionSize = static_cast<uint32_t>(size - text.size() - 1);
    aa::ScanRequest request;
    request.memory = region;
    request.base = 0x400000;
    request.size = regionSize;
    request.bytes = bytes.data();
    request.masks = masks.data();
    request.length = static_cast<uint32_t>(bytes.size());
    request.limit = regionSize % 4;  // 0 (all) to 3
    std::vector<uint32_t> expected =
        aa::test::ReferenceScan(region, regionSize, bytes, masks, request.limit);
    for (uint32_t& offset : expected) offset += request.base;
    for (const bool sse2 : {true, false}) {
        aa::ForceSse2Scan(sse2);
        const char* path = aa::ActiveScanPath() == aa::ScanPath::Avx2 ? "AVX2" : "SSE2";
        std::vector<aa::PatternMatch> matches;
        aa::ScanRegion(request, matches);
        aa::ForceSse2Scan(false);
        std::vector<uint32_t> found;
        for (const aa::PatternMatch& m : matches) found.push_back(m.address);
        const std::string mismatch = aa::test::ScanMismatch(region, regionSize, request.base, bytes,
                                                            masks, request.limit, expected, found);
        AA_FUZZ_REQUIRE(mismatch.empty(), std::string(path) + ": " + mismatch);
    }
    return 0;
}
