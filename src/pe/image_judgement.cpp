/*
 * Judges from the file's bytes alone whether a 32-bit PE image keeps its headers, sections and
 * loader-read tables within bounds. JudgeImageFile works from the outside in: headers, section
 * table, each section, and only then a MappedFile, which answers reads by RVA as if the file were
 * mapped. JudgeDirectories checks that the directories lie inside the image and then runs one
 * walker per kind of table. The first fault found ends the judgement. Later steps rely on earlier
 * ones, so some reads ignore their result because the range was already checked; moving a check
 * can break such a read.
 */
#include "pe/image_judgement.h"

namespace aa::pe {
namespace {

constexpr uint32_t kMaxSections = 96;  // the Windows loader's own limit
constexpr uint32_t kMaxDataDirectories = 16;
constexpr uint32_t kMaxThunks = 0x10000;      // entries of one import's name or address table
constexpr uint32_t kMaxAllThunks = 0x100000;  // of all imports together: the walk stays short
constexpr uint32_t kMaxTextLength = 0x10000;  // a name in the image, up to its 0
// The callback table carries no count, only a closing 0; a table without one among this many
// entries is judged malformed.
constexpr uint32_t kMaxTlsCallbacks = 0x1000;
constexpr uint32_t kMaxResourceEntries = 0x10000;

// The data directories that the loader reads while it maps, relocates and binds an image and
// answers for it: each must lie inside SizeOfImage. Not judged: the exception table (unused
// on x86), the certificate table (a file offset, never mapped), the debug directory, and the
// architecture, global-pointer and reserved entries, none of which the loader reads.
constexpr uint32_t kWalkedDirectories[] = {0, 1, 2, 5, 9, 10, 11, 12, 13, 14};
constexpr uint32_t kRelocationDirectory = 5;
constexpr uint32_t kTlsDirectory = 9;
constexpr uint32_t kDelayImportDirectory = 13;

// For directory faults `index` is the directory's number, for section faults the section's number
// counted from 1. Header faults leave it 0, so it means something only together with the fault.
ImageJudgement Fault(ImageFault fault, uint32_t index = 0)
{
    ImageJudgement judgement;
    judgement.fault = fault;
    judgement.index = index;
    return judgement;
}

// The larger size counts, so that both the mapped and the file-backed bytes are covered: virtual
// 0x1000 with raw 0x200 spans 0x1000, virtual 0x100 with raw 0x200 spans 0x200.
uint32_t SpanOf(const Section& s)
{
    return s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
}

// The image as the loader maps the file: the headers at 0, each section's raw data at its
// virtual address, zeros past its raw size and between sections, nothing at or past
// SizeOfImage. Only built once every section has been judged inside the file and the image.
class MappedFile {
public:
    MappedFile(Bytes file, const NtHeaders& headers, SectionTable table, uint64_t headersEnd)
        : file_(file), headers_(headers), table_(table), headersEnd_(headersEnd)
    {
    }

    uint32_t SizeOfImage() const { return headers_.sizeOfImage; }
    uint32_t ImageBase() const { return headers_.imageBase; }

    // True when [rva, rva + size) lies inside the image.
    bool Inside(uint64_t rva, uint64_t size) const
    {
        // Subtracting after the first comparison cannot wrap, whereas rva + size could. An empty
        // range exactly at SizeOfImage passes.
        return rva <= headers_.sizeOfImage && headers_.sizeOfImage - rva >= size;
    }

    // The RVA of a virtual address that the image's preferred base names; false outside.
    bool RvaOfVa(uint32_t va, uint64_t size, uint32_t& rva) const
    {
        // For an address below the base this difference wraps, so `rva` may be used only when the
        // result is true.
        rva = va - headers_.imageBase;
        return va >= headers_.imageBase && Inside(rva, size);
    }

    bool Read16(uint32_t rva, uint32_t& value) const { return ReadLittleEndian(rva, 2, value); }
    bool Read32(uint32_t rva, uint32_t& value) const { return ReadLittleEndian(rva, 4, value); }

    // A text that ends with its 0 inside the image, within kMaxTextLength bytes.
    bool TextInside(uint32_t rva) const
    {
        // The index is added in 64 bits, so a text near the top of the 32-bit range runs into the
        // SizeOfImage check instead of wrapping to the headers. A text whose 0 does not come
        // within the limit fails like one that leaves the image.
        for (uint32_t i = 0; i < kMaxTextLength; ++i) {
            uint8_t byte = 0;
            if (!ByteAt(uint64_t{rva} + i, byte)) {
                return false;
            }
            if (byte == 0) {
                return true;
            }
        }
        return false;
    }

private:
    // Fails only at or past SizeOfImage. Any other address without file bytes behind it succeeds
    // and gives 0, so a table may run into zero fill and find its terminator there.
    bool ByteAt(uint64_t rva, uint8_t& byte) const
    {
        if (rva >= headers_.sizeOfImage) {
            return false;
        }
        byte = 0;
        if (rva < headersEnd_) {
            // SizeOfHeaders is checked against the image but not against the file, so the headers
            // may claim more than the file holds; the rest reads as 0.
            if (rva < file_.size) {
                byte = file_.data[rva];
            }
            return true;
        }
        // The table is searched only when the last section used does not hold this address.
        // `cached_` is replaced only on a hit, so a read between sections leaves it as it was.
        if (!InSection(cached_, rva)) {
            bool found = false;
            for (uint32_t i = 0; i < table_.count && !found; ++i) {
                Section s;
                found = ReadSection(file_, table_, i, s) && InSection(s, rva);
                if (found) {
                    cached_ = s;
                }
            }
            if (!found) {
                return true;  // between sections: zeros
            }
        }
        const uint64_t offset = rva - cached_.virtualAddress;
        // With raw size 0x200 and virtual size 0x1000, offset 0x1FF comes from the file and
        // offsets 0x200 to 0xFFF stay 0.
        if (offset < cached_.rawSize) {
            byte = file_.data[cached_.rawPointer + offset];  // judged inside the file
        }
        return true;
    }

    static bool InSection(const Section& s, uint64_t rva)
    {
        return rva >= s.virtualAddress && rva - s.virtualAddress < SpanOf(s);
    }

    // Goes byte by byte, so a value may straddle the end of a section's raw data or a section
    // boundary. The bytes 78 56 34 12 give 0x12345678. On failure `value` keeps what it held,
    // which is why callers set it to 0 first.
    bool ReadLittleEndian(uint32_t rva, unsigned width, uint32_t& value) const
    {
        uint32_t result = 0;
        for (unsigned i = 0; i < width; ++i) {
            uint8_t byte = 0;
            if (!ByteAt(uint64_t{rva} + i, byte)) {
                return false;
            }
            result |= uint32_t{byte} << (8 * i);
        }
        value = result;
        return true;
    }

    Bytes file_;
    NtHeaders headers_;
    SectionTable table_;
    uint64_t headersEnd_;
    // The section that answered the last search; the entries of one table mostly lie in the same
    // one. Const reads change it, so one object must not be read from several threads at once.
    mutable Section cached_;
};

// The entries of one import's name table (and its address table beside it) up to the 0 that
// ends them: each inside the image, each name entry's hint and name too.
bool ThunksSound(const MappedFile& image, uint32_t names, uint32_t addresses, uint32_t& budget)
{
    // `budget` is shared by all imports of one directory and drops by one for each entry before
    // the closing 0. Running out of it, or of kMaxThunks, counts as malformed, which bounds the
    // work when many descriptors point at the same long table.
    for (uint32_t i = 0; i < kMaxThunks && budget > 0; ++i, --budget) {
        uint32_t entry = 0, slot = 0;
        if (!image.Read32(names + 4 * i, entry) || !image.Read32(addresses + 4 * i, slot)) {
            return false;
        }
        if (entry == 0) {
            return true;
        }
        // With the top bit set the entry imports by ordinal and names nothing. Otherwise it is the
        // RVA of a 2-byte hint with the name right behind it, hence entry + 2.
        if ((entry & 0x80000000u) == 0 &&
            (!image.Inside(entry, 2) || !image.TextInside(entry + 2))) {
            return false;
        }
    }
    return false;
}

// The descriptors are followed to their terminator, not to the directory's size, so each one is
// checked against the image anew. A list with no terminator within kMaxImportDescriptors fails.
bool ImportsSound(const MappedFile& image, DataDirectory directory)
{
    uint32_t budget = kMaxAllThunks;
    for (uint32_t i = 0; i < kMaxImportDescriptors; ++i) {
        const uint32_t at = directory.rva + kImportDescriptorSize * i;
        uint32_t nameTable = 0, name = 0, thunks = 0;
        if (!image.Inside(at, kImportDescriptorSize) || !image.Read32(at, nameTable) ||
            !image.Read32(at + kImportNameField, name) ||
            !image.Read32(at + kImportThunksField, thunks)) {
            return false;
        }
        if (name == 0 || thunks == 0) {
            return true;  // where the loader stops
        }
        // A descriptor may lack a separate name table. The address table then still holds the name
        // entries in the file and is walked in both roles.
        if (!image.TextInside(name) ||
            !ThunksSound(image, nameTable != 0 ? nameTable : thunks, thunks, budget)) {
            return false;
        }
    }
    return false;
}

bool ExportsSound(const MappedFile& image, DataDirectory directory)
{
    uint32_t functions = 0, names = 0, addressTable = 0, nameTable = 0, ordinalTable = 0;
    const uint32_t at = directory.rva;
    if (!image.Inside(at, 40) || !image.Read32(at + kExportFunctionCountField, functions) ||
        !image.Read32(at + kExportNameCountField, names) ||
        !image.Read32(at + kExportAddressTableField, addressTable) ||
        !image.Read32(at + kExportNameTableField, nameTable) ||
        !image.Read32(at + kExportOrdinalTableField, ordinalTable)) {
        return false;
    }
    // Ordinals are 16 bits wide; several names may share one slot.
    if (functions > 0x10000 || names > 0x10000 || !image.Inside(addressTable, 4ull * functions) ||
        !image.Inside(nameTable, 4ull * names) || !image.Inside(ordinalTable, 2ull * names)) {
        return false;
    }
    // The whole table was found inside the image above, so these reads cannot fail and their
    // result is not looked at. The same holds for the name table below.
    for (uint32_t i = 0; i < functions; ++i) {
        uint32_t rva = 0;
        image.Read32(addressTable + 4 * i, rva);
        // An address that falls within the export directory itself is not code or data but the
        // text of a forwarder. With the directory at 0x5000 and size 0x200, 0x5080 is read as text
        // and 0x5200 as an ordinary export.
        const bool forwarder = rva >= directory.rva && rva - directory.rva < directory.size;
        // A 0 marks an unused ordinal and is allowed.
        if (rva != 0 && (forwarder ? !image.TextInside(rva) : !image.Inside(rva, 1))) {
            return false;
        }
    }
    for (uint32_t i = 0; i < names; ++i) {
        uint32_t name = 0;
        image.Read32(nameTable + 4 * i, name);
        if (!image.TextInside(name)) {
            return false;
        }
    }
    return true;
}

// The three levels of the resource tree (type, name, language), each offset inside the
// directory, each data entry's bytes inside the image; the manifest the loader looks up is one
// of them.
bool ResourcesSound(const MappedFile& image, DataDirectory directory)
{
    struct Level {
        uint32_t offset;  // of the directory, from the resource directory's start
        uint32_t count;   // its entries
        uint32_t next;    // the next entry to look at
    };
    // One slot for each level of the tree. The depth test before a nested open keeps the index
    // inside this array, and also ends a directory that points back to itself.
    Level stack[3];
    uint32_t depth = 0;
    uint32_t visited = 0;
    // Pushes a directory only when its header and its whole entry array lie inside the resource
    // directory. The sums are made in 64 bits because `offset` comes from the file and could wrap.
    const auto open = [&](uint32_t offset) {
        uint32_t named = 0, ids = 0;
        if (uint64_t{offset} + kResourceEntries > directory.size ||
            !image.Read16(directory.rva + offset + kResourceNamedCountField, named) ||
            !image.Read16(directory.rva + offset + kResourceIdCountField, ids) ||
            uint64_t{offset} + kResourceEntries + uint64_t{kResourceEntrySize} * (named + ids) >
                directory.size) {
            return false;
        }
        stack[depth++] = {offset, named + ids, 0};
        return true;
    };
    if (!open(0)) {
        return false;
    }
    while (depth > 0) {
        Level& level = stack[depth - 1];
        if (level.next == level.count) {
            --depth;
            continue;
        }
        // Depth alone does not bound the work: many entries may name the same subdirectory, which
        // is then walked once for each. This count covers all visits together.
        if (++visited > kMaxResourceEntries) {
            return false;
        }
        // `next` moves on before a subdirectory is opened, so the walk carries on with the
        // following entry once that one is popped. `open` has already checked the entry's place.
        const uint32_t entry =
            directory.rva + level.offset + kResourceEntries + kResourceEntrySize * level.next++;
        uint32_t target = 0;
        image.Read32(entry + 4, target);
        if ((target & kResourceSubdirectory) != 0) {
            if (depth == 3 || !open(target & ~kResourceSubdirectory)) {
                return false;
            }
            continue;
        }
        // The leaf's own position counts from the start of the resource directory, but the data
        // address it holds is an RVA and is checked against the whole image.
        uint32_t dataRva = 0, dataSize = 0;
        if (uint64_t{target} + kResourceDataSize > directory.size ||
            !image.Read32(directory.rva + target, dataRva) ||
            !image.Read32(directory.rva + target + 4, dataSize) ||
            !image.Inside(dataRva, dataSize)) {
            return false;
        }
    }
    return true;
}

bool RelocationsSound(const MappedFile& image, DataDirectory directory)
{
    uint32_t at = 0;
    // `at` never passes the size, because a block larger than the remainder is refused, so the
    // subtraction cannot wrap. Fewer than 8 bytes left over cannot hold a block header and are
    // ignored.
    while (directory.size - at >= 8) {
        uint32_t page = 0, blockSize = 0;
        image.Read32(directory.rva + at, page);
        image.Read32(directory.rva + at + 4, blockSize);
        if (blockSize == 0) {
            return true;  // where the loader stops
        }
        // The minimum of 8 covers the block's own header and makes every turn of the loop advance.
        if (blockSize < 8 || blockSize > directory.size - at || page >= image.SizeOfImage()) {
            return false;
        }
        // The entries are 16 bits wide and start behind the 8-byte header; a block of 12 bytes has
        // two, at 8 and 10.
        for (uint32_t e = 8; e + 2 <= blockSize; e += 2) {
            uint32_t entry = 0;
            image.Read16(directory.rva + at + e, entry);
            // The top four bits are the kind, the low twelve the offset in the page: entry 0x3004
            // in page 0x1000 is kind 3 at 0x1004. An entry near the page's end may reach into the
            // next page, so the full width is checked against the image.
            const uint64_t target = uint64_t{page} + (entry & 0xFFF);
            switch (entry >> 12) {
                case 0:  // padding
                    break;
                case 1:  // the high half
                case 2:  // the low half
                    if (!image.Inside(target, 2)) {
                        return false;
                    }
                    break;
                case 3:  // the whole 32 bits
                    if (!image.Inside(target, 4)) {
                        return false;
                    }
                    break;
                case 4:  // the high half, adjusted by the entry after it
                    if (!image.Inside(target, 2) || e + 4 > blockSize) {
                        return false;
                    }
                    // The next 16 bits are this entry's operand, not an entry; without the extra
                    // step they would be decoded as a relocation.
                    e += 2;
                    break;
                default:
                    return false;
            }
        }
        at += blockSize;
    }
    return true;
}

// The fields of this directory are virtual addresses, not RVAs, so each goes through RvaOfVa. The
// index slot and the callback table may be absent, shown by 0.
bool TlsSound(const MappedFile& image, DataDirectory directory)
{
    uint32_t start = 0, end = 0, index = 0, callbacks = 0, rva = 0;
    if (!image.Inside(directory.rva, 24) || !image.Read32(directory.rva, start) ||
        !image.Read32(directory.rva + 4, end) || !image.Read32(directory.rva + 8, index) ||
        !image.Read32(directory.rva + 12, callbacks)) {
        return false;
    }
    // Testing the order first keeps end - start from wrapping. An empty template with start equal
    // to end passes if that address lies in the image.
    if ((start != 0 || end != 0) &&
        (end < start || !image.RvaOfVa(start, uint64_t{end} - start, rva))) {
        return false;
    }
    if (index != 0 && !image.RvaOfVa(index, 4, rva)) {
        return false;
    }
    if (callbacks == 0) {
        return true;
    }
    uint32_t table = 0;
    if (!image.RvaOfVa(callbacks, 4, table)) {
        return false;
    }
    // Only the first slot was checked above; Read32 checks each further one as the walk reaches
    // it.
    for (uint32_t i = 0; i < kMaxTlsCallbacks; ++i) {
        uint32_t callback = 0;
        if (!image.Read32(table + 4 * i, callback)) {
            return false;
        }
        if (callback == 0) {
            return true;
        }
        if (!image.RvaOfVa(callback, 1, rva)) {
            return false;
        }
    }
    return false;
}

// IMAGE_LOAD_CONFIG_DIRECTORY32 as far as its own Size reaches: the security cookie the loader
// writes, the safe exception handler table and the control-flow guard's pointers and table.
bool LoadConfigSound(const MappedFile& image, DataDirectory directory)
{
    // The structure's first 32 bits are its own size, and that size, not the directory entry's,
    // decides which fields exist.
    uint32_t size = 0;
    if (!image.Read32(directory.rva, size) || !image.Inside(directory.rva, size)) {
        return false;
    }
    // A field beyond the structure's size reads as 0, which the tests below take as not present.
    // Shorter structures thus pass without a special case, and the result can be ignored.
    const auto field = [&](uint32_t offset, uint32_t& value) {
        value = 0;
        return offset + 4 <= size && image.Read32(directory.rva + offset, value);
    };
    uint32_t cookie = 0, handlers = 0, handlerCount = 0, check = 0, dispatch = 0, table = 0,
             count = 0, flags = 0, rva = 0;
    field(0x3C, cookie);
    field(0x40, handlers);
    field(0x44, handlerCount);
    field(0x48, check);
    field(0x4C, dispatch);
    field(0x50, table);
    field(0x54, count);
    field(0x58, flags);
    // A guard table entry is a 4-byte RVA plus as many extra bytes as the top four flag bits say:
    // flags 0x10000000 give a stride of 5. The 64-bit type keeps the product with `count` from
    // wrapping.
    const uint64_t stride = 4 + ((flags >> 28) & 0xF);
    return (cookie == 0 || image.RvaOfVa(cookie, 4, rva)) &&
           (handlers == 0 || image.RvaOfVa(handlers, 4ull * handlerCount, rva)) &&
           (check == 0 || image.RvaOfVa(check, 4, rva)) &&
           (dispatch == 0 || image.RvaOfVa(dispatch, 4, rva)) &&
           (table == 0 || image.RvaOfVa(table, stride * count, rva));
}

// ImgDelayDescr entries up to the one without a name: the DLL's name, its handle's slot and the
// name and address tables; addresses are RVAs when the first attribute bit is set, else VAs.
bool DelayImportsSound(const MappedFile& image, DataDirectory directory)
{
    uint32_t budget = kMaxAllThunks;
    for (uint32_t i = 0; i < kMaxImportDescriptors; ++i) {
        const uint32_t at = directory.rva + 32 * i;
        uint32_t attributes = 0, fields[4] = {};
        if (!image.Inside(at, 32) || !image.Read32(at, attributes)) {
            return false;
        }
        for (uint32_t f = 0; f < 4; ++f) {
            image.Read32(at + 4 + 4 * f, fields[f]);  // name, handle, address table, name table
            // With base 0x400000 the address 0x403000 becomes RVA 0x3000. A 0 is left alone,
            // because subtracting would hide the missing name that ends the list.
            if ((attributes & 1) == 0 && fields[f] != 0) {
                fields[f] -= image.ImageBase();
            }
        }
        if (fields[0] == 0) {
            return true;
        }
        if (!image.TextInside(fields[0]) || !image.Inside(fields[1], 4) ||
            !ThunksSound(image, fields[3], fields[2], budget)) {
            return false;
        }
    }
    return false;
}

// All directory ranges are checked before any walker runs, since the walkers take the range they
// are given as lying inside the image. An RVA of 0 means that the directory is absent, whatever
// its size says.
ImageJudgement JudgeDirectories(const MappedFile& image, Bytes file, const NtHeaders& headers)
{
    for (const uint32_t index : kWalkedDirectories) {
        DataDirectory d;
        ReadDataDirectory(file, headers, index, d);
        if (d.rva != 0 && !image.Inside(d.rva, d.size)) {
            return Fault(ImageFault::DirectoryPastImage, index);
        }
    }
    const struct {
        uint32_t index;
        bool (*sound)(const MappedFile&, DataDirectory);
        ImageFault fault;
    } walks[] = {
        {kImportDirectory, ImportsSound, ImageFault::ImportsMalformed},
        {kExportDirectory, ExportsSound, ImageFault::ExportsMalformed},
        {kResourceDirectory, ResourcesSound, ImageFault::ResourcesMalformed},
        {kRelocationDirectory, RelocationsSound, ImageFault::RelocationsMalformed},
        {kTlsDirectory, TlsSound, ImageFault::TlsMalformed},
        {kLoadConfigDirectory, LoadConfigSound, ImageFault::LoadConfigMalformed},
        {kDelayImportDirectory, DelayImportsSound, ImageFault::DelayImportsMalformed},
    };
    // The order of the table decides which fault is reported when several directories are
    // malformed.
    for (const auto& walk : walks) {
        DataDirectory d;
        ReadDataDirectory(file, headers, walk.index, d);
        if (d.rva != 0 && !walk.sound(image, d)) {
            return Fault(walk.fault, walk.index);
        }
    }
    return {};
}

}  // namespace

ImageJudgement JudgeImageFile(Bytes file, uint32_t maxImageSize)
{
    if (file.size == 0) {
        return Fault(ImageFault::Empty);
    }
    NtHeaders nt;
    const HeaderStatus status = ReadNtHeaders(file, nt);
    switch (status) {
        case HeaderStatus::NoDosHeader:
            return Fault(ImageFault::NoDosHeader);
        case HeaderStatus::TruncatedDosHeader:
            return Fault(ImageFault::TruncatedDosHeader);
        case HeaderStatus::NtOutside:
            return Fault(ImageFault::NtOutside);
        case HeaderStatus::NoSignature:
            return Fault(ImageFault::NoSignature);
        case HeaderStatus::TruncatedFileHeader:
            return Fault(ImageFault::TruncatedFileHeader);
        // Not reported yet: the magic and machine tests below come first, so a cut-off 64-bit
        // image is called 64-bit rather than truncated.
        case HeaderStatus::TruncatedOptional:
        case HeaderStatus::Ok:
            break;
    }
    if (nt.magic == kPe32PlusMagic) {
        return Fault(ImageFault::Pe32Plus);
    }
    if (nt.magic != kPe32Magic) {
        return Fault(ImageFault::UnknownMagic);
    }
    if (nt.machine != kMachineI386) {
        return Fault(ImageFault::NotI386);
    }
    if (status == HeaderStatus::TruncatedOptional) {
        return Fault(ImageFault::TruncatedOptional);
    }
    if (nt.directoryCount > kMaxDataDirectories) {
        return Fault(ImageFault::TooManyDirectories);
    }
    // The directory count comes from the file, so the array it claims must be shown to fit before
    // any entry is read.
    if (uint64_t{nt.offset} + kDataDirectories + uint64_t{kDataDirectorySize} * nt.directoryCount >
        file.size) {
        return Fault(ImageFault::TruncatedOptional);
    }
    if (nt.sectionCount > kMaxSections) {
        return Fault(ImageFault::TooManySections);
    }
    if (nt.sizeOfImage > maxImageSize) {
        return Fault(ImageFault::SizeOfImageTooLarge);
    }
    const SectionTable table = SectionTableOf(nt);
    const uint64_t tableEnd = SectionTableEnd(table);
    if (tableEnd > file.size) {
        return Fault(ImageFault::SectionTableOutsideFile);
    }
    // The section table may end behind SizeOfHeaders. Taking the larger value keeps sections off
    // the table as well as off the declared headers.
    const uint64_t headersEnd = tableEnd > nt.sizeOfHeaders ? tableEnd : nt.sizeOfHeaders;
    if (headersEnd > nt.sizeOfImage) {
        return Fault(ImageFault::HeadersPastImage);
    }
    for (uint32_t i = 0; i < table.count; ++i) {
        Section s;
        ReadSection(file, table, i, s);  // inside the file: judged above
        // Held in 64 bits, so that the sums with a virtual address here and in the overlap test
        // cannot wrap.
        const uint64_t span = SpanOf(s);
        if (uint64_t{s.virtualAddress} + span > nt.sizeOfImage) {
            return Fault(ImageFault::SectionPastImage, i + 1);
        }
        // A section without raw data may carry any file pointer, since nothing is read through it.
        if (s.rawSize != 0 && uint64_t{s.rawPointer} + s.rawSize > file.size) {
            return Fault(ImageFault::SectionRawPastFile, i + 1);
        }
        if (s.virtualAddress < headersEnd && span != 0) {
            return Fault(ImageFault::SectionOverHeaders, i + 1);
        }
        // Compares with each earlier section, so the table need not be sorted. The limit of 96
        // sections keeps this to at most 4560 pairs.
        for (uint32_t j = 0; j < i; ++j) {
            Section earlier;
            ReadSection(file, table, j, earlier);
            const uint64_t aEnd = uint64_t{earlier.virtualAddress} + SpanOf(earlier);
            // The ends are exclusive: sections at 0x1000 to 0x2000 and 0x2000 to 0x3000 touch
            // without overlapping.
            if (earlier.virtualAddress < s.virtualAddress + span && s.virtualAddress < aEnd) {
                return Fault(ImageFault::SectionsOverlap, i + 1);
            }
        }
    }
    const MappedFile image(file, nt, table, headersEnd);
    return JudgeDirectories(image, file, nt);
}

// Returns string literals, which the caller must not free. The switch has no default, so a
// compiler that warns about unhandled enumerators can point out a fault added without a text.
const char* ImageFaultText(ImageFault fault)
{
    switch (fault) {
        case ImageFault::None:
            return "a sound PE32 i386 image";
        case ImageFault::Empty:
            return "the file is empty";
        case ImageFault::NoDosHeader:
            return "not a Windows executable (no MZ header)";
        case ImageFault::TruncatedDosHeader:
            return "truncated DOS header";
        case ImageFault::NtOutside:
            return "e_lfanew points outside the file";
        case ImageFault::NoSignature:
            return "not a PE executable (no PE signature)";
        case ImageFault::TruncatedFileHeader:
            return "truncated PE header";
        case ImageFault::Pe32Plus:
            return "a 64-bit (PE32+) image";
        case ImageFault::UnknownMagic:
            return "unknown optional header (not PE32)";
        case ImageFault::NotI386:
            return "not an i386 image";
        case ImageFault::TruncatedOptional:
            return "truncated optional header";
        case ImageFault::TooManyDirectories:
            return "absurd number of data directories";
        case ImageFault::TooManySections:
            return "absurd number of sections";
        case ImageFault::SizeOfImageTooLarge:
            return "absurd SizeOfImage";
        case ImageFault::SectionTableOutsideFile:
            return "the section table lies outside the file";
        case ImageFault::HeadersPastImage:
            return "SizeOfImage is smaller than the headers";
        case ImageFault::SectionPastImage:
            return "a section lies outside SizeOfImage";
        case ImageFault::SectionRawPastFile:
            return "a section's raw data lies outside the file (truncated?)";
        case ImageFault::SectionOverHeaders:
            return "a section overlaps the headers";
        case ImageFault::SectionsOverlap:
            return "two sections overlap";
        case ImageFault::DirectoryPastImage:
            return "a data directory lies outside SizeOfImage";
        case ImageFault::ExportsMalformed:
            return "the export directory reaches outside the image";
        case ImageFault::ImportsMalformed:
            return "the import directory reaches outside the image";
        case ImageFault::ResourcesMalformed:
            return "the resource directory reaches outside itself or the image";
        case ImageFault::RelocationsMalformed:
            return "the relocations reach outside the image";
        case ImageFault::TlsMalformed:
            return "the TLS directory reaches outside the image";
        case ImageFault::LoadConfigMalformed:
            return "the load configuration reaches outside the image";
        case ImageFault::DelayImportsMalformed:
            return "the delay-load imports reach outside the image";
    }
    return "?";
}

}  // namespace aa::pe
