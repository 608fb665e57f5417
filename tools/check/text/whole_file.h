// A whole file read into memory with a cap on its size: the checker's one reader for the
// executables, DLLs, release files and settings files it looks at. Each caller gives the cap
// that belongs to what it reads and words the outcome its own way. Never throws for anything
// about the file. Platform-neutral.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace aa::check {

enum class FileReadError : uint8_t {
    None,
    Missing,      // nothing at the path, or its state cannot be had
    Folder,       // a folder stands at the path
    NotAFile,     // another entry that is not a regular file
    SizeUnknown,  // its size cannot be had
    TooLarge,     // larger than the cap
    CannotOpen,
    ReadFailed,
};

struct FileRead {
    FileReadError error = FileReadError::None;
    uintmax_t size = 0;          // the file's size (TooLarge: at least this many bytes)
    std::string sizeError;       // SizeUnknown: the system's reason
    std::vector<uint8_t> bytes;  // None: every byte of the file
};

// Reads the regular file at `path` whole when it holds at most `maxSize` bytes; a file that
// grows past the cap while it is read is TooLarge too.
FileRead ReadWholeFile(const std::filesystem::path& path, uintmax_t maxSize);

}  // namespace aa::check
