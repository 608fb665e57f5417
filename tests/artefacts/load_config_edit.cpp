// Writes a copy of a probe DLL whose load-configuration data-directory entry points at the
// directory that follows the "AALOADCF" marker in its image (safeseh_probe.S), as a linker
// that emits one would. Usage: load_config_edit <in.dll> <out.dll> [<in.dll> <out.dll> ...];
// exit code 0 when every copy was written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pe/pe_image.h"

namespace {

// One copy; 0 when written, else why not.
int EditCopy(const char* inPath, const char* outPath)
{
    std::ifstream in(inPath, std::ios::binary);
    std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto* bytes = reinterpret_cast<uint8_t*>(file.data());
    aa::pe::Image image;
    if (!aa::pe::OpenImage({bytes, file.size()}, aa::pe::Layout::File, image)) return 3;
    static const char kMarker[] = "AALOADCF";
    size_t marker = 0;
    for (size_t i = 0; i + 8 + 0x48 <= file.size() && marker == 0; i += 8) {
        if (std::memcmp(bytes + i, kMarker, 8) == 0) marker = i;
    }
    if (marker == 0) return 4;
    const auto directoryOffset = static_cast<uint32_t>(marker + 8);
    aa::pe::Section section;
    for (uint32_t i = 0; aa::pe::ReadSection(image.bytes, image.sections, i, section); ++i) {
        if (directoryOffset >= section.rawPointer &&
            directoryOffset < section.rawPointer + section.rawSize) {
            // The entry: the directory's RVA, and its size (the directory's own first field).
            const uint32_t rva = directoryOffset - section.rawPointer + section.virtualAddress;
            const size_t entry = image.headers.offset + aa::pe::kDataDirectories +
                                 aa::pe::kDataDirectorySize * aa::pe::kLoadConfigDirectory;
            std::memcpy(bytes + entry, &rva, 4);
            std::memcpy(bytes + entry + 4, bytes + directoryOffset, 4);
            std::ofstream out(outPath, std::ios::binary);
            out.write(file.data(), static_cast<std::streamsize>(file.size()));
            return out ? 0 : 5;
        }
    }
    return 6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) return 2;
    for (int i = 1; i < argc; i += 2) {
        const int status = EditCopy(argv[i], argv[i + 1]);
        if (status != 0) {
            std::fprintf(stderr, "%s: cannot write %s (%d)\n", argv[i], argv[i + 1], status);
            return status;
        }
    }
    return 0;
}
