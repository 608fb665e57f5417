// Where a pattern search over a PE32 image laid out in memory ends: the end of the last
// executable section in section-table order. Platform-neutral: the image is any readable
// buffer holding the headers at its start.
#pragma once

#include <cstdint>

#include "pe/pe_format.h"

namespace aa {

using pe::kMappedHeaderSize;

// Byte offset from the image base at which the search region ends (32-bit wrap-around
// arithmetic, as the image's own 32-bit fields give it).
//  - The section table lies where Windows places it (pe::FindSectionTable): after the
//    optional header, at e_lfanew + 24 + SizeOfOptionalHeader.
//  - Each section's size is SizeOfRawData, or VirtualSize where SizeOfRawData is 0.
//  - The last executable section in table order sets the end at VirtualAddress + size.
//  - With no executable section, the last section's PointerToRawData + size is the end.
//  - With NumberOfSections 0 the region is empty (offset 0).
//  - Every read lies in the first `headerSize` bytes: a header whose fields or section
//    table would reach past them (a wiped or scrambled header) gives an empty region too.
// Signatures are not checked; the caller guarantees that `headerSize` bytes are readable.
uint32_t SearchRegionEndOffset(const uint8_t* image, uint32_t headerSize = kMappedHeaderSize);

// True when the `size` bytes at image + offset lie inside one writable section
// (Characteristics has IMAGE_SCN_MEM_WRITE) of the section table above: within
// [VirtualAddress, VirtualAddress + VirtualSize), or SizeOfRawData where VirtualSize is 0.
// Reads the headers only, within the first `headerSize` bytes as SearchRegionEndOffset does
// (a table past them holds no section).
bool WritableSectionHolds(const uint8_t* image, uint32_t offset, uint32_t size,
                          uint32_t headerSize = kMappedHeaderSize);

}  // namespace aa
