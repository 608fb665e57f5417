/*
 * Turns the bytes of a PE32 file into an ExportTable in stages, each relying on the one before.
 * The headers and section table are checked first, then the export directory is read, the names
 * are gathered by address slot, and last the slots are walked in ascending order and joined with
 * their names. The first failure fills error and returns with ok still false. Entries gathered
 * before a failing address stay in the result, so ok has to be looked at first.
 */
#include "loader/export_table.h"

#include <map>

#include "pe/pe_image.h"

namespace aa::loader {
namespace {

// Copies by length, so no terminating 0 is needed, and the entry owns its characters once the
// file's bytes are gone.
std::string Copy(pe::Text text)
{
    return std::string(text.data, text.length);
}

// Opens the file's headers and section table; false with error set when they are not those of
// a PE32 file.
bool OpenFile(const std::vector<uint8_t>& file, pe::Image& image, std::string& error)
{
    const pe::Bytes bytes{file.data(), file.size()};
    pe::NtHeaders headers;
    switch (pe::ReadNtHeaders(bytes, headers)) {
        case pe::HeaderStatus::NoDosHeader:
        case pe::HeaderStatus::TruncatedDosHeader:
            error = "no MZ header";
            return false;
        case pe::HeaderStatus::NtOutside:
        case pe::HeaderStatus::NoSignature:
        case pe::HeaderStatus::TruncatedFileHeader:
            error = "no PE header";
            return false;
        // A truncated optional header goes on like a whole one, so that a wrong magic is reported
        // as "not PE32" first.
        case pe::HeaderStatus::TruncatedOptional:
        case pe::HeaderStatus::Ok:
            break;
    }
    if (headers.magic != pe::kPe32Magic) {
        error = "not PE32";
        return false;
    }
    pe::DataDirectory exports;
    if (!pe::OpenImage(bytes, pe::Layout::File, image) ||
        !pe::ReadDataDirectory(bytes, image.headers, pe::kExportDirectory, exports)) {
        error = "truncated optional header";
        return false;
    }
    // The sections read here are dropped; the pass only proves that every header can be read
    // before addresses are resolved through them.
    for (uint32_t i = 0; i < image.sections.count; ++i) {
        pe::Section section;
        if (!pe::ReadSection(bytes, image.sections, i, section)) {
            error = "truncated section table";
            return false;
        }
    }
    return true;
}

}  // namespace

ExportTable ReadExportTable(const std::vector<uint8_t>& file)
{
    ExportTable table;
    pe::Image image;
    if (!OpenFile(file, image, table.error)) {
        return table;
    }
    pe::ExportDirectory exports;
    switch (pe::ReadExportDirectory(image, exports)) {
        case pe::ExportStatus::None:
            table.ok = true;
            return table;
        case pe::ExportStatus::Truncated:
            table.error = "export directory outside the file";
            return table;
        case pe::ExportStatus::CountsOutOfRange:
            table.error = "export counts out of range";
            return table;
        case pe::ExportStatus::Ok:
            break;
    }
    // Keyed by address slot, not by ordinal. When two names give the same slot, the later one in
    // the name table stays.
    std::map<uint32_t, std::string> nameOfSlot;
    for (uint32_t i = 0; i < exports.nameCount; ++i) {
        uint32_t slot = 0;
        pe::Text name;
        if (!pe::ReadExportName(image, exports, i, slot, name)) {
            table.error = "export name " + std::to_string(i) + " unreadable";
            return table;
        }
        nameOfSlot[slot] = Copy(name);
    }
    for (uint32_t i = 0; i < exports.functionCount; ++i) {
        uint32_t rva = 0;
        if (!pe::ReadExportAddress(image, exports, i, rva)) {
            table.error = "export address table outside the file";
            return table;
        }
        // The slot number still advances: with base 7 and slot 1 unused, the ordinals run 7, 9.
        if (rva == 0) {
            continue;
        }
        ExportEntry entry;
        entry.ordinal = exports.base + i;
        entry.rva = rva;
        const auto named = nameOfSlot.find(i);
        if (named != nameOfSlot.end()) {
            entry.name = named->second;
        }
        pe::Section section;
        // A forwarded export's address points at text inside the export directory. Text that
        // cannot be read becomes "?", so the entry still shows as forwarded.
        if (pe::IsForwarder(exports, rva)) {
            pe::Text forwarder;
            entry.forwarder = pe::ReadText(image, rva, pe::kMaxExportNameLength, true, forwarder)
                                  ? Copy(forwarder)
                                  : "?";
        } else {
            // An address in no section counts as data; within a section, either the execute or the
            // code flag makes it code.
            entry.data = !pe::SectionOfRva(image, rva, section) ||
                         (section.characteristics & (pe::kSectionExecute | pe::kSectionCode)) == 0;
        }
        table.entries.push_back(entry);
    }
    table.ok = true;
    return table;
}

}  // namespace aa::loader
