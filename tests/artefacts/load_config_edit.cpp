// Writes a copy of a probe DLL whose load-configuration data-directory entry points at the
// directory that follows the "AALOADCF" marker in its image (safeseh_probe.S), as a linker
// that emits one would. Usage: load_config_edit <in.dll> <out.dll> [<in.dll> <out.dll> ...];
// exit code 0 when every copy was written.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// One copy; 0 when written, else why not.
int EditCopy(const char* inPath, const char* outPath)
{
    std::ifstream in(inPath, std::ios::binary);
    std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto* bytes = reinterpret_cast<BYTE*>(file.data());
    if (file.size() < sizeof(IMAGE_DOS_HEADER)) return 3;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(bytes + dos->e_lfanew);
    static const char kMarker[] = "AALOADCF";
    size_t marker = 0;
    for (size_t i = 0; i + 8 + 0x48 <= file.size() && marker == 0; i += 8) {
        if (std::memcmp(bytes + i, kMarker, 8) == 0) marker = i;
    }
    if (marker == 0) return 4;
    const DWORD directoryOffset = static_cast<DWORD>(marker + 8);
    const auto* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (directoryOffset >= section->PointerToRawData &&
            directoryOffset < section->PointerToRawData + section->SizeOfRawData) {
            IMAGE_DATA_DIRECTORY& entry =
                nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
            entry.VirtualAddress =
                directoryOffset - section->PointerToRawData + section->VirtualAddress;
            std::memcpy(&entry.Size, bytes + directoryOffset, sizeof entry.Size);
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
