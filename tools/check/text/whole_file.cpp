/*
 * Loads a regular file into memory piece by piece under a size cap. The path is sorted first by
 * its status and then by its reported size before it is opened, and a failure at any step returns
 * at once with its error set and no bytes. The reported size only rejects early; the bytes really
 * read decide the final size and whether the cap held.
 */
#include "tools/check/text/whole_file.h"

#include <fstream>
#include <system_error>

namespace aa::check {

FileRead ReadWholeFile(const std::filesystem::path& path, uintmax_t maxSize)
{
    FileRead read;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        read.error = FileReadError::Missing;
        return read;
    }
    if (std::filesystem::is_directory(status)) {
        read.error = FileReadError::Folder;
        return read;
    }
    if (!std::filesystem::is_regular_file(status)) {
        read.error = FileReadError::NotAFile;
        return read;
    }
    read.size = std::filesystem::file_size(path, ec);
    if (ec) {
        read.error = FileReadError::SizeUnknown;
        read.sizeError = ec.message();
        read.size = 0;
        return read;
    }
    if (read.size > maxSize) {
        read.error = FileReadError::TooLarge;
        return read;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        read.error = FileReadError::CannotOpen;
        return read;
    }
    // In pieces up to one byte past the cap, whatever the size was a moment ago.
    constexpr size_t kPiece = 1u << 16;
    // The buffer may pass the cap by up to one piece: with a cap of 100,000 it can grow to 65,536
    // and then 131,072 bytes before the loop stops.
    while (in && read.bytes.size() <= maxSize) {
        const size_t at = read.bytes.size();
        read.bytes.resize(at + kPiece);
        in.read(reinterpret_cast<char*>(read.bytes.data() + at), kPiece);
        // A short last read leaves a zero-filled tail, which gcount() trims off.
        read.bytes.resize(at + static_cast<size_t>(in.gcount()));
    }
    // Reaching the end sets the fail bit as well, so only bad() tells a real read error from a
    // normal finish.
    if (in.bad()) {
        read.error = FileReadError::ReadFailed;
        read.bytes.clear();
        return read;
    }
    if (read.bytes.size() > maxSize) {
        read.error = FileReadError::TooLarge;
        read.size = read.bytes.size();
        read.bytes.clear();
        return read;
    }
    read.size = read.bytes.size();
    return read;
}

}  // namespace aa::check
