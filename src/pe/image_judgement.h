// Whether a PE32 i386 file can be handed to the system loader: every header field that the
// loader maps by and every data directory that it walks (while it maps the image, relocates it,
// binds its imports, runs its TLS callbacks, finds a manifest and answers GetProcAddress) lies
// inside the file and the image. A file judged sound maps without the loader reading or
// writing outside the image; any other file is refused with the first fault found, named.
// Platform-neutral and free of the C runtime (the loader links it).
#pragma once

#include <cstdint>

#include "pe/pe_image.h"

namespace aa::pe {

enum class ImageFault : uint8_t {
    None,
    // Not a PE32 i386 image at all.
    Empty,
    NoDosHeader,
    TruncatedDosHeader,
    NtOutside,
    NoSignature,
    TruncatedFileHeader,
    Pe32Plus,
    UnknownMagic,
    NotI386,
    // A PE32 i386 image that is malformed.
    TruncatedOptional,
    TooManyDirectories,
    TooManySections,
    SizeOfImageTooLarge,
    SectionTableOutsideFile,
    HeadersPastImage,
    SectionPastImage,    // index: the section's number, from 1
    SectionRawPastFile,  // index: the section's number, from 1
    SectionOverHeaders,  // index: the section's number, from 1
    SectionsOverlap,     // index: the later section's number, from 1
    DirectoryPastImage,  // index: the data directory's index
    ExportsMalformed,
    ImportsMalformed,
    ResourcesMalformed,
    RelocationsMalformed,
    TlsMalformed,
    LoadConfigMalformed,
    DelayImportsMalformed,
};

struct ImageJudgement {
    ImageFault fault = ImageFault::None;
    uint32_t index = 0;  // which section or directory, for the faults that say so

    bool Sound() const { return fault == ImageFault::None; }
};

// True for the faults of a file that is no PE32 i386 image at all (Empty to NotI386).
inline bool IsForeignImage(ImageFault fault)
{
    return fault >= ImageFault::Empty && fault <= ImageFault::NotI386;
}

// The largest SizeOfImage taken: far beyond any game or DLL of the era.
inline constexpr uint32_t kMaxJudgedImageSize = 512u << 20;

// Judges the whole file's bytes as they lie on disk.
ImageJudgement JudgeImageFile(Bytes file, uint32_t maxImageSize = kMaxJudgedImageSize);

// The fault in words, one line without the file's name, e.g. "a section lies outside
// SizeOfImage"; the judgement's index says which section or directory.
const char* ImageFaultText(ImageFault fault);

}  // namespace aa::pe
