// libFuzzer target: any bytes as a PE32 image, read in both layouts and judged as a file to
// load. Every walk (sections, imports, exports, the version resource, the judgement's walks)
// must end without reading outside the bytes (AddressSanitizer watches) and within its bounds.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "pe/image_judgement.h"
#include "pe/pe_image.h"
#include "pe/version_resource.h"

namespace {

void Walk(const aa::pe::Image& image)
{
    for (uint32_t i = 0; i < image.sections.count; ++i) {
        aa::pe::Section section;
        if (!aa::pe::ReadSection(image.bytes, image.sections, i, section)) break;
    }
    size_t imports = 0;
    aa::pe::VisitImportedDllNames(
        image,
        [](aa::pe::Text name, void* count) {
            if (name.length > aa::pe::kMaxImportNameLength) __builtin_trap();
            ++*static_cast<size_t*>(count);
            return false;
        },
        &imports);
    if (imports > aa::pe::kMaxImportDescriptors) __builtin_trap();

    aa::pe::ExportDirectory exports;
    if (aa::pe::ReadExportDirectory(image, exports) == aa::pe::ExportStatus::Ok) {
        // The first slots and names only: the walk's cost per entry is what is fuzzed here.
        for (uint32_t i = 0; i < exports.functionCount && i < 64; ++i) {
            uint32_t rva = 0;
            aa::pe::ReadExportAddress(image, exports, i, rva);
        }
        for (uint32_t i = 0; i < exports.nameCount && i < 64; ++i) {
            uint32_t slot = 0;
            aa::pe::Text name;
            if (aa::pe::ReadExportName(image, exports, i, slot, name) &&
                (slot >= exports.functionCount || name.length > aa::pe::kMaxExportNameLength)) {
                __builtin_trap();
            }
        }
    }

    aa::pe::VersionInfo info;
    if (aa::pe::FindVersionInfo(image, info)) {
        const uint8_t* end = image.bytes.data + image.bytes.size;
        if (info.block.data < image.bytes.data || info.block.data + info.block.size > end) {
            __builtin_trap();
        }
        aa::pe::VisitVersionStrings(
            info,
            [](aa::pe::Utf16Text table, aa::pe::Utf16Text key, aa::pe::Utf16Text value, void*) {
                // Touch every unit: a unit outside the block is a sanitizer report.
                uint32_t sum = 0;
                for (aa::pe::Utf16Text text : {table, key, value}) {
                    for (uint32_t i = 0; i < text.units; ++i) sum += text.Unit(i);
                }
                return sum == 0xFFFFFFFF;
            },
            nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const aa::pe::Bytes bytes{data, size};
    aa::pe::SectionTable table;
    if (aa::pe::FindSectionTable(bytes, table) && aa::pe::SectionTableEnd(table) > size) {
        __builtin_trap();
    }
    // A small SizeOfImage bound keeps each run's walks short.
    const aa::pe::ImageJudgement judgement = aa::pe::JudgeImageFile(bytes, 1u << 20);
    if (aa::pe::ImageFaultText(judgement.fault)[0] == '?') __builtin_trap();
    for (aa::pe::Layout layout : {aa::pe::Layout::Mapped, aa::pe::Layout::File}) {
        aa::pe::Image image;
        if (aa::pe::OpenImage(bytes, layout, image)) Walk(image);
    }
    return 0;
}
