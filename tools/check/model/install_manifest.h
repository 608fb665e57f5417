// The install manifest (the install record): what `anyaspect-check --install` did to a game's
// folder and the registry, one entry a line, each written before its step, so that
// --uninstall (or a repair) can undo an install that stopped at any point. Where it lies and
// what it may name: install_record.h. Plain text, UTF-8, CR LF; the fields of a line are
// separated by a tab (no Windows path or registry name holds one):
//   AnyAspect install manifest 2                           first line (1: written by 1.0.0,
//                                                          without the executable line)
//   executable <name>                                      the game's executable ("game.exe")
//   # ...                                                  comment
//   folder  <path>                                         a folder created
//   created <path>  <hash>                                 a file created, its content's hash
//   renamed <from>  <to>                                   a file renamed or moved
//   key     <key>                                          a registry key created (under HKCU)
//   value   <key>  <name>  <previous>                      a registry value set; its content
//                                                          before: "absent" or
//                                                          "<type>:<hex bytes>"
// Paths are relative to the game's folder. Platform-neutral.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aa::check {

enum class ManifestKind { Folder, Created, Renamed, Key, Value };

struct RegistryData {
    uint32_t type = 0;  // REG_SZ is 1
    std::vector<uint8_t> bytes;
    bool operator==(const RegistryData&) const = default;
};

struct ManifestEntry {
    ManifestKind kind = ManifestKind::Folder;
    std::string path;                      // folder, file, rename source or registry key
    std::string target;                    // the rename's target, or the value's name
    std::string hash;                      // created: ContentHash of what was written
    std::optional<RegistryData> previous;  // value: none when it was absent
    bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
    int version = 2;
    std::string executable;  // from the executable line; empty in a version 1 manifest
    std::vector<ManifestEntry> entries;
};

// The first lines of a new manifest (header, executable and comment), CR LF ended.
std::string ManifestHeader(const std::string& executable);

// One entry as its line, CR LF ended.
std::string FormatManifestEntry(const ManifestEntry& entry);

// A whole manifest; none (with the reason in `error`) when its first line is not a header or a
// line is malformed. A last line cut short (no line end: the install stopped while writing it)
// is dropped, as its step was never taken; so a file cut short before any entry line ended,
// an empty one included, is a manifest with no entries: nothing was recorded.
std::optional<Manifest> ParseManifest(const std::string& text, std::string* error = nullptr);

// The hash recorded for a file's content: "fnv1a64:" and 16 hexadecimal digits. It tells a file
// the player changed from the one install wrote; it is no security measure.
std::string ContentHash(const std::string& bytes);

}  // namespace aa::check
