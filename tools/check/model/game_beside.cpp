/*
 * Searches a folder and its direct subfolders for .exe files that CheckImage recognises as a known
 * game. Candidates lists them in order of preference, and IsKnownGame tests each by rising cost:
 * header bytes, file size, then the whole file read and mapped. KnownGamesIn keeps every match,
 * while FindKnownGameBeside stops at the first that is not the named executable. A file that
 * cannot be read counts as no match.
 */
#include "tools/check/model/game_beside.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "text/ascii_case.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/pe_file.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// The headers' bytes read before a file is read whole: the DOS header's e_lfanew lies far
// below this in every program of the era.
constexpr size_t kHeaderBytes = 4096;
// A folder with more programs than this is looked at no further (a game folder holds a few).
constexpr size_t kMaxCandidates = 256;

// Has no bounds check: the caller must know that `at + 4` lies within `bytes`. memcpy is used
// because the offset may be unaligned.
uint32_t Read32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

uint16_t Read16(const std::string& bytes, size_t at)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

std::string HeaderOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string header(kHeaderBytes, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    // A short file puts the stream in a failed state, and gcount() then tells how much arrived:
    // 700 bytes give a header of 700. A file that did not open gives an empty one, which
    // HeaderIsProgram32 refuses.
    header.resize(in ? header.size()
                     : static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return header;
}

// The .exe files of `folder` by name (none when it cannot be listed); with `folders`, its
// subfolders instead.
std::vector<fs::path> Entries(const fs::path& folder, bool folders)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // increment(ec) reports a failure without throwing; the loop then ends and the entries found
    // so far are kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`, so that an entry whose type cannot be read is skipped without
        // ending the listing.
        std::error_code typeError;
        if (folders ? it->is_directory(typeError)
                    : it->is_regular_file(typeError) &&
                          AsciiLowered(PathText(it->path().filename())).ends_with(".exe")) {
            entries.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting makes the first match the same from run to run.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    // When the file system cannot compare the two, their normalized paths are compared without
    // regard to ASCII letter case.
    return ec ? AsciiLowered(PathText(a.lexically_normal())) ==
                    AsciiLowered(PathText(b.lexically_normal()))
              : same;
}

bool IsKnownGame(const fs::path& file)
{
    if (!HeaderIsProgram32(HeaderOf(file))) {
        return false;
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxExecutableFileSize) {
        return false;
    }
    const FileRead read = ReadWholeFile(file, kMaxExecutableFileSize);
    if (read.error != FileReadError::None) {
        return false;
    }
    const MapResult mapped = MapPeFile(read.bytes);
    return mapped.ok && !mapped.image.isDll &&
           CheckImage(mapped.image).verdict != Verdict::UnknownHost;
}

}  // namespace

bool HeaderIsProgram32(const std::string& header)
{
    constexpr uint16_t kI386 = 0x014C, kPe32 = 0x010B, kDllFlag = 0x2000;
    // The DOS header is 0x40 bytes long, so this also keeps the four-byte read at 0x3C in range.
    if (header.size() < 0x40 || header[0] != 'M' || header[1] != 'Z') {
        return false;
    }
    const uint32_t nt = Read32(header, 0x3C);
    // `nt > size` comes first so that the subtraction cannot wrap. The 26 bytes are the signature
    // (4), the file header (20) and the optional header's magic (2), which covers the reads below.
    // The signature's length is passed because the literal holds zeros.
    if (nt > header.size() || header.size() - nt < 26 ||
        header.compare(nt, 4, std::string("PE\0\0", 4)) != 0) {
        return false;
    }
    return Read16(header, nt + 4) == kI386 && (Read16(header, nt + 22) & kDllFlag) == 0 &&
           Read16(header, nt + 24) == kPe32;
}

namespace {

// The .exe files of `folder`, then of each subfolder, by name; at most kMaxCandidates.
std::vector<fs::path> Candidates(const fs::path& folder)
{
    std::vector<fs::path> candidates = Entries(folder, false);
    for (const fs::path& sub : Entries(folder, true)) {
        for (const fs::path& file : Entries(sub, false)) {
            candidates.push_back(file);
        }
    }
    // The cut comes after collecting and drops the tail, so the folder's own files are the last to
    // be lost.
    if (candidates.size() > kMaxCandidates) {
        candidates.resize(kMaxCandidates);
    }
    return candidates;
}

}  // namespace

std::vector<std::filesystem::path> KnownGamesIn(const std::filesystem::path& folder)
{
    std::vector<fs::path> games;
    for (const fs::path& candidate : Candidates(folder)) {
        if (IsKnownGame(candidate)) {
            games.push_back(candidate);
        }
    }
    return games;
}

std::optional<GameBeside> FindKnownGameBeside(const fs::path& executable)
{
    std::error_code ec;
    // A bare "launcher.exe" has an empty parent path; the absolute form gives the folder to list.
    fs::path named = fs::absolute(executable, ec);
    if (ec) {
        named = executable;
    }
    const fs::path folder = named.parent_path();
    for (const fs::path& candidate : Candidates(folder)) {
        if (!SameFile(candidate, named) && IsKnownGame(candidate)) {
            const fs::path relative =
                candidate.parent_path() == folder
                    ? candidate.filename()
                    : candidate.parent_path().filename() / candidate.filename();
            std::string shown = PathText(relative);
            // The shown name gets Windows separators on each platform ("bin/game.exe" becomes
            // "bin\game.exe"); `path` below keeps its own, so that it can still be opened.
            std::replace(shown.begin(), shown.end(), '/', '\\');
            return GameBeside{shown, PathText(candidate)};
        }
    }
    return std::nullopt;
}

std::string LauncherAdvice(const GameBeside& game)
{
    // The path is put in quotes so that one with spaces stays a single argument.
    return "this looks like a launcher; the game is `" + game.relative + "`: run `--install \"" +
           game.path + "\"`";
}

std::string NoGameCodeText()
{
    return "this executable does not hold the game's code in its file: if the game is packed, "
           "the plug-in waits for it to unpack when it starts; if this is a launcher, name the "
           "game's own .exe instead";
}

}  // namespace aa::check
