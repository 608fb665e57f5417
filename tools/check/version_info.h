// What a PE file says about itself: the strings of its version resource (the names Explorer
// shows under Details) and the DLL name its export directory was built under. Both are read
// from the mapped image and survive any renaming of the file.
#pragma once

#include <string>

#include "tools/check/pe_file.h"

namespace aa::check {

struct VersionStrings {
    bool present = false;  // the image has a readable version resource
    std::string productName;
    std::string fileDescription;
    std::string originalFilename;
    std::string productVersion;
};

// The first string table of the first version resource, as UTF-8. Every offset is checked
// against the image; a malformed resource gives what was read before the fault.
VersionStrings ReadVersionStrings(const MappedImage& image);

// The name stored in the export directory ("dinput8.dll" for a build linked as that DLL);
// empty without one.
std::string ExportDirectoryName(const MappedImage& image);

}  // namespace aa::check
