// The next DLL of a chain: "<name>.next.dll" beside the loader "<name>.dll" (another mod that
// wants the same name), to which the loader forwards every export it has. What its file holds
// decides whether the loader takes it: only a sound 32-bit DLL (as pe/image_judgement.h judges
// an image) that is not a copy of the project's loader, so that loading it cannot fault inside
// the game's start and a chain can never loop. Platform-neutral and C-runtime free (the loader
// links it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pe/image_judgement.h"

namespace aa::loader {

enum class NextDllKind {
    Usable,     // a sound PE32 i386 DLL of someone else
    NotDll32,   // not a PE file, a 64-bit or other-machine image, or an executable
    Malformed,  // a PE32 i386 file whose headers or directories reach outside it or its image
    OwnLoader,  // carries the project loader's marker: a copy of this loader
};

// Judges the whole file's bytes; `image`, where given, receives the image's judgement (the
// fault that made it NotDll32 or Malformed, or none).
NextDllKind JudgeNextDll(const uint8_t* file, size_t size, aa::pe::ImageJudgement* image = nullptr);

// The next DLL's file name for the loader's own file name: "d3d9.dll" -> "d3d9.next.dll" (the
// last extension replaced; a name without one gets ".next.dll" appended). Writes at most
// `capacity` units including the terminating 0; false when it does not fit.
bool NextDllName(const char16_t* loaderName, char16_t* out, size_t capacity);

}  // namespace aa::loader
