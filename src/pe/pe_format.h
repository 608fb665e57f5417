// The PE32 format's fixed places: header offsets, data directory indices, section flags and
// the resource and version-information constants, named once for every reader in the tree.
// Offsets past the NT headers count from e_lfanew; offsets in a section header count from
// that header's first byte.
#pragma once

#include <cstdint>

namespace aa::pe {

// Bytes of header that every mapped image holds readable at its base: its first page.
inline constexpr uint32_t kMappedHeaderSize = 0x1000;

// DOS header.
inline constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ" at offset 0
inline constexpr uint32_t kDosHeaderSize = 0x40;
inline constexpr uint32_t kNtOffsetField = 0x3C;  // e_lfanew

// NT headers: the signature, the file header, then the optional header.
inline constexpr uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint32_t kMachineField = 4;
inline constexpr uint32_t kSectionCountField = 6;
inline constexpr uint32_t kOptionalHeaderSizeField = 20;
inline constexpr uint32_t kCharacteristicsField = 22;
inline constexpr uint32_t kOptionalHeader = 24;  // start of the optional header

inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kFileIsDll = 0x2000;  // IMAGE_FILE_DLL

// Optional header (PE32), as offsets past e_lfanew.
inline constexpr uint32_t kMagicField = kOptionalHeader + 0;
inline constexpr uint32_t kImageBaseField = kOptionalHeader + 28;
inline constexpr uint32_t kSizeOfImageField = kOptionalHeader + 56;
inline constexpr uint32_t kSizeOfHeadersField = kOptionalHeader + 60;
inline constexpr uint32_t kDirectoryCountField = kOptionalHeader + 92;  // NumberOfRvaAndSizes
inline constexpr uint32_t kDataDirectories = kOptionalHeader + 96;
inline constexpr uint32_t kDataDirectorySize = 8;  // RVA, size

inline constexpr uint16_t kPe32Magic = 0x010B;
inline constexpr uint16_t kPe32PlusMagic = 0x020B;

// Data directory indices.
inline constexpr uint32_t kExportDirectory = 0;
inline constexpr uint32_t kImportDirectory = 1;
inline constexpr uint32_t kResourceDirectory = 2;
inline constexpr uint32_t kLoadConfigDirectory = 10;

// Section header.
inline constexpr uint32_t kSectionHeaderSize = 40;
inline constexpr uint32_t kSectionVirtualSize = 8;
inline constexpr uint32_t kSectionVirtualAddress = 12;
inline constexpr uint32_t kSectionRawSize = 16;
inline constexpr uint32_t kSectionRawPointer = 20;
inline constexpr uint32_t kSectionCharacteristics = 36;

inline constexpr uint32_t kSectionCode = 0x00000020;     // IMAGE_SCN_CNT_CODE
inline constexpr uint32_t kSectionExecute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
inline constexpr uint32_t kSectionWrite = 0x80000000;    // IMAGE_SCN_MEM_WRITE

// Import directory: IMAGE_IMPORT_DESCRIPTOR.
inline constexpr uint32_t kImportDescriptorSize = 20;
inline constexpr uint32_t kImportNameField = 12;
inline constexpr uint32_t kImportThunksField = 16;  // FirstThunk

// Export directory: IMAGE_EXPORT_DIRECTORY.
inline constexpr uint32_t kExportBaseField = 16;
inline constexpr uint32_t kExportFunctionCountField = 20;
inline constexpr uint32_t kExportNameCountField = 24;
inline constexpr uint32_t kExportAddressTableField = 28;
inline constexpr uint32_t kExportNameTableField = 32;
inline constexpr uint32_t kExportOrdinalTableField = 36;

// Resource directory: IMAGE_RESOURCE_DIRECTORY, its entries and IMAGE_RESOURCE_DATA_ENTRY.
inline constexpr uint32_t kResourceNamedCountField = 12;
inline constexpr uint32_t kResourceIdCountField = 14;
inline constexpr uint32_t kResourceEntries = 16;
inline constexpr uint32_t kResourceEntrySize = 8;  // name or id, offset
inline constexpr uint32_t kResourceSubdirectory = 0x80000000;
inline constexpr uint32_t kResourceDataSize = 16;     // RVA, size, code page, reserved
inline constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION

// Version information: VS_FIXEDFILEINFO and the node types of the block.
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr uint32_t kFixedFileInfoSize = 52;

}  // namespace aa::pe
