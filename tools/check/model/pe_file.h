// A PE32 executable file laid out in memory as the Windows loader maps it: headers, then each
// section's raw data at its virtual address within SizeOfImage, zero-filled beyond its raw size.
// Every header field is checked before it is used, so any file either maps or yields a reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aa::check {

struct MappedImage {
    std::vector<uint8_t> memory;  // the image as mapped, first byte = imageBase
    uint32_t imageBase = 0;       // the preferred load address from the optional header
    bool isDll = false;
};

struct MapResult {
    bool ok = false;
    std::string error;  // what is wrong, when !ok (one line, no file name)
    MappedImage image;
};

// Maps the bytes of a file. Rejects: too small or truncated headers, no MZ or PE signature, a
// machine other than i386, PE32+ (64-bit) or an unknown optional-header magic, e_lfanew or the
// section table outside the file, more than 96 sections or 16 data directories, SizeOfImage
// over `maxImageSize` or below the headers, sections outside SizeOfImage, raw data outside the file,
// overlapping sections.
// `maxImageSize` bounds the memory a mapping may take (the fuzzer keeps it small).
inline constexpr uint32_t kMaxImageSize = 512u << 20;  // far beyond any game of the era

// Executable files above this size are not read (as far beyond any game of the era).
inline constexpr uintmax_t kMaxExecutableFileSize = 512u << 20;
MapResult MapPeFile(const std::vector<uint8_t>& file, uint32_t maxImageSize = kMaxImageSize);

// The names of the DLLs the image imports directly (its import directory), in table order, as
// stored. The walk stops at the null descriptor, at the image's end or after 4096 entries; a
// name is cut at 260 bytes. An image without an import directory gives none.
std::vector<std::string> ImportedDllNames(const MappedImage& image);

}  // namespace aa::check
