#include "loader/export_table.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace aa::loader {
namespace {

struct Section {
    uint32_t virtualAddress, virtualSize, rawPointer, rawSize, characteristics;
};

constexpr uint32_t kExecutable = 0x20000000;   // IMAGE_SCN_MEM_EXECUTE
constexpr uint32_t kCodeContent = 0x00000020;  // IMAGE_SCN_CNT_CODE

// A little-endian value at `offset` of the file, when it lies inside.
template <typename T>
std::optional<T> At(const std::vector<uint8_t>& file, uint64_t offset)
{
    if (offset + sizeof(T) > file.size()) {
        return std::nullopt;
    }
    T value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

class PeFile {
public:
    explicit PeFile(const std::vector<uint8_t>& file) : file_(file) {}

    // Reads the headers; false with error set when they are not those of a PE32 file.
    bool Open(std::string& error)
    {
        const auto mz = At<uint16_t>(file_, 0);
        const auto lfanew = At<uint32_t>(file_, 0x3C);
        if (!mz || *mz != 0x5A4D || !lfanew) {
            error = "no MZ header";
            return false;
        }
        const uint64_t nt = *lfanew;
        const auto signature = At<uint32_t>(file_, nt);
        const auto sections = At<uint16_t>(file_, nt + 6);
        const auto optionalSize = At<uint16_t>(file_, nt + 20);
        const auto magic = At<uint16_t>(file_, nt + 24);
        if (!signature || *signature != 0x00004550 || !sections || !optionalSize || !magic) {
            error = "no PE header";
            return false;
        }
        if (*magic != 0x010B) {
            error = "not PE32";
            return false;
        }
        const auto directories = At<uint32_t>(file_, nt + 24 + 92);
        const auto exportRva = At<uint32_t>(file_, nt + 24 + 96);
        const auto exportSize = At<uint32_t>(file_, nt + 24 + 100);
        if (!directories || !exportRva || !exportSize) {
            error = "truncated optional header";
            return false;
        }
        if (*directories > 0) {
            exportRva_ = *exportRva;
            exportSize_ = *exportSize;
        }
        const uint64_t table = nt + 24 + *optionalSize;
        for (uint32_t i = 0; i < *sections; ++i) {
            const uint64_t s = table + 40ull * i;
            const auto virtualSize = At<uint32_t>(file_, s + 8);
            const auto virtualAddress = At<uint32_t>(file_, s + 12);
            const auto rawSize = At<uint32_t>(file_, s + 16);
            const auto rawPointer = At<uint32_t>(file_, s + 20);
            const auto characteristics = At<uint32_t>(file_, s + 36);
            if (!characteristics) {
                error = "truncated section table";
                return false;
            }
            sections_.push_back(
                {*virtualAddress, *virtualSize, *rawPointer, *rawSize, *characteristics});
        }
        return true;
    }

    uint32_t ExportRva() const { return exportRva_; }
    uint32_t ExportSize() const { return exportSize_; }

    // The section holding rva, if any.
    const Section* SectionOf(uint32_t rva) const
    {
        for (const Section& s : sections_) {
            const uint32_t span = std::max(s.virtualSize, s.rawSize);
            if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
                return &s;
            }
        }
        return nullptr;
    }

    // The file offset of rva, when its bytes are in the file.
    std::optional<uint64_t> Offset(uint32_t rva) const
    {
        const Section* s = SectionOf(rva);
        if (s == nullptr || rva - s->virtualAddress >= s->rawSize) {
            return std::nullopt;
        }
        return uint64_t(s->rawPointer) + (rva - s->virtualAddress);
    }

    template <typename T>
    std::optional<T> Read(uint32_t rva) const
    {
        const auto offset = Offset(rva);
        return offset ? At<T>(file_, *offset) : std::nullopt;
    }

    // The NUL-terminated text at rva (at most 512 bytes), when it ends inside the file.
    std::optional<std::string> Text(uint32_t rva) const
    {
        const auto offset = Offset(rva);
        if (!offset) {
            return std::nullopt;
        }
        std::string text;
        for (uint64_t i = *offset; i < file_.size() && text.size() < 512; ++i) {
            if (file_[size_t(i)] == 0) {
                return text;
            }
            text += char(file_[size_t(i)]);
        }
        return std::nullopt;
    }

private:
    const std::vector<uint8_t>& file_;
    std::vector<Section> sections_;
    uint32_t exportRva_ = 0;
    uint32_t exportSize_ = 0;
};

}  // namespace

ExportTable ReadExportTable(const std::vector<uint8_t>& file)
{
    ExportTable table;
    PeFile pe(file);
    if (!pe.Open(table.error)) {
        return table;
    }
    const uint32_t dir = pe.ExportRva();
    if (dir == 0) {
        table.ok = true;
        return table;
    }
    const auto base = pe.Read<uint32_t>(dir + 16);
    const auto functions = pe.Read<uint32_t>(dir + 20);
    const auto names = pe.Read<uint32_t>(dir + 24);
    const auto addressTable = pe.Read<uint32_t>(dir + 28);
    const auto nameTable = pe.Read<uint32_t>(dir + 32);
    const auto ordinalTable = pe.Read<uint32_t>(dir + 36);
    if (!base || !functions || !names || !addressTable || !nameTable || !ordinalTable) {
        table.error = "export directory outside the file";
        return table;
    }
    if (*functions > 0x10000 || *names > *functions) {
        table.error = "export counts out of range";
        return table;
    }
    std::map<uint32_t, std::string> nameOfIndex;
    for (uint32_t i = 0; i < *names; ++i) {
        const auto nameRva = pe.Read<uint32_t>(*nameTable + 4 * i);
        const auto index = pe.Read<uint16_t>(*ordinalTable + 2 * i);
        const auto name = nameRva ? pe.Text(*nameRva) : std::nullopt;
        if (!index || !name || *index >= *functions) {
            table.error = "export name " + std::to_string(i) + " unreadable";
            return table;
        }
        nameOfIndex[*index] = *name;
    }
    for (uint32_t i = 0; i < *functions; ++i) {
        const auto rva = pe.Read<uint32_t>(*addressTable + 4 * i);
        if (!rva) {
            table.error = "export address table outside the file";
            return table;
        }
        if (*rva == 0) {
            continue;
        }
        ExportEntry entry;
        entry.ordinal = *base + i;
        entry.rva = *rva;
        const auto named = nameOfIndex.find(i);
        if (named != nameOfIndex.end()) {
            entry.name = named->second;
        }
        if (*rva >= dir && *rva - dir < pe.ExportSize()) {
            entry.forwarder = pe.Text(*rva).value_or("?");
        } else {
            const Section* s = pe.SectionOf(*rva);
            entry.data = s == nullptr || (s->characteristics & (kExecutable | kCodeContent)) == 0;
        }
        table.entries.push_back(entry);
    }
    table.ok = true;
    return table;
}

}  // namespace aa::loader
