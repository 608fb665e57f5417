/*
 * Converts an install manifest between its in-memory form and a text file of CRLF lines with
 * tab-separated fields, and computes the content hash text. The header comes first and names the
 * executable on its second line; one line per entry follows. Formatting and parsing share the
 * kKinds table, so the words and field counts there define the format for both. Parsing accepts a
 * file that ends mid-line and drops the unfinished tail, but a complete malformed line fails the
 * whole parse.
 */
#include "tools/check/model/install_manifest.h"

#include <cstdio>

namespace aa::check {
namespace {

constexpr char kHeaderStem[] = "AnyAspect install manifest ";
// ParseManifest accepts this version and a literal 1. Raising the number makes files of the
// present version fail unless they get a branch of their own there.
constexpr int kVersion = 2;
constexpr char kExecutableWord[] = "executable";

// clang-format off
constexpr struct {
    ManifestKind kind;
    const char* word;
    // Must equal the number of tabs FormatManifestEntry writes for the kind, because ParseManifest
    // rejects a line with any other count.
    size_t fields;  // after the word
} kKinds[] = {
    {ManifestKind::Folder,  "folder",  1},
    {ManifestKind::Created, "created", 2},
    {ManifestKind::Renamed, "renamed", 2},
    {ManifestKind::Key,     "key",     1},
    {ManifestKind::Value,   "value",   3},
};
// clang-format on

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Reads only what Hex writes: uppercase digits and odd lengths give nullopt, while empty text
// gives an empty vector. For example, "4f" becomes 4 * 16 + 15 = 79.
std::optional<std::vector<uint8_t>> Unhex(const std::string& text)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(uint8_t(high * 16 + low));
    }
    return bytes;
}

std::string PreviousText(const std::optional<RegistryData>& previous)
{
    return previous ? std::to_string(previous->type) + ":" + Hex(previous->bytes) : "absent";
}

// The outer optional tells whether the text parsed, the inner one whether there was a previous
// value. "absent" gives a filled outer and an empty inner optional; "1:4100" gives type 1 with
// bytes 0x41 0x00; "3:" gives type 3 with no bytes, which is not the same as absent.
std::optional<std::optional<RegistryData>> ParsePrevious(const std::string& text)
{
    if (text == "absent") {
        return std::optional<RegistryData>();
    }
    const size_t colon = text.find(':');
    // Ten digits are enough for the largest 32-bit type, 4294967295, and keep the uint64_t sum
    // below from overflowing before the range check.
    if (colon == std::string::npos || colon == 0 || colon > 10) {
        return std::nullopt;
    }
    uint64_t type = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        type = type * 10 + uint64_t(text[i] - '0');
    }
    const auto bytes = Unhex(text.substr(colon + 1));
    if (!bytes || type > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return std::optional<RegistryData>(RegistryData{uint32_t(type), *bytes});
}

// Keeps empty fields, so n tabs give n + 1 fields and even an empty line gives one. Callers can
// therefore read fields[0] without a size check.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

// The executable must stay on the second line, where ParseManifest looks for it by number. The
// explanatory line after it starts with '#', so parsing skips it.
std::string ManifestHeader(const std::string& executable)
{
    return std::string(kHeaderStem) + std::to_string(kVersion) + "\r\n" + kExecutableWord + "\t" +
           executable +
           "\r\n# Written by anyaspect-check --install, each line before its step; "
           "anyaspect-check --uninstall undoes them, last first. Paths are relative to the "
           "game's folder, registry keys to HKEY_CURRENT_USER.\r\n";
}

// Fields are written without escaping, so a tab or line break inside a path, target or hash would
// change how the line is split when read back.
std::string FormatManifestEntry(const ManifestEntry& entry)
{
    std::string line;
    for (const auto& k : kKinds) {
        if (k.kind == entry.kind) {
            line = k.word;
        }
    }
    line += "\t" + entry.path;
    switch (entry.kind) {
        case ManifestKind::Folder:
        case ManifestKind::Key:
            break;
        case ManifestKind::Created:
            line += "\t" + entry.hash;
            break;
        case ManifestKind::Renamed:
            line += "\t" + entry.target;
            break;
        case ManifestKind::Value:
            line += "\t" + entry.target + "\t" + PreviousText(entry.previous);
            break;
    }
    return line + "\r\n";
}

// Returns nullopt on failure and then sets error, which may be null. Empty text, or text cut off
// within the header's first words, gives a manifest with no entries.
std::optional<Manifest> ParseManifest(const std::string& text, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    Manifest manifest;
    std::vector<ManifestEntry>& entries = manifest.entries;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;  // cut short while it was written: its step was never taken
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (number == 1) {
            if (line == std::string(kHeaderStem) + "1") {
                manifest.version = 1;
            } else if (line != std::string(kHeaderStem) + std::to_string(kVersion)) {
                return fail("not an AnyAspect install manifest (first line: \"" + line + "\")");
            }
            continue;
        }
        if (number == 2 && manifest.version >= 2) {
            const std::vector<std::string> fields = Split(line);
            if (fields.size() != 2 || fields[0] != kExecutableWord || fields[1].empty()) {
                return fail("line 2 does not name the executable: " + line);
            }
            manifest.executable = fields[1];
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> fields = Split(line);
        // A placeholder that keeps the pointer valid; known decides whether the word matched.
        const auto* kind = &kKinds[0];
        bool known = false;
        for (const auto& k : kKinds) {
            if (fields[0] == k.word) {
                kind = &k;
                known = true;
            }
        }
        // The extra one is the word itself: a "value" line needs 3 + 1 = 4 fields. This check must
        // come before fields[2] and fields[3] are read below.
        if (!known || fields.size() != kind->fields + 1 || fields[1].empty()) {
            return fail("line " + std::to_string(number) + " is malformed: " + line);
        }
        ManifestEntry entry;
        entry.kind = kind->kind;
        entry.path = fields[1];
        if (entry.kind == ManifestKind::Created) {
            entry.hash = fields[2];
        } else if (entry.kind == ManifestKind::Renamed) {
            entry.target = fields[2];
        } else if (entry.kind == ManifestKind::Value) {
            entry.target = fields[2];
            const auto previous = ParsePrevious(fields[3]);
            if (!previous) {
                return fail("line " + std::to_string(number) +
                            ": the previous content is malformed: " + fields[3]);
            }
            entry.previous = *previous;
        }
        entries.push_back(entry);
    }
    // start is still 0 only when no complete line was found. A beginning of the header stem, such
    // as "AnyAsp", then counts as a cut-off manifest, and anything else as a foreign file. The - 1
    // leaves out the terminating NUL.
    if (start == 0 && !text.empty() &&
        !std::string(kHeaderStem).starts_with(text.substr(0, sizeof kHeaderStem - 1))) {
        return fail("not an AnyAspect install manifest (it starts \"" + text.substr(0, 40) + "\")");
    }
    return manifest;
}

// 64-bit FNV-1a, with the algorithm's name as a prefix. Empty input gives the starting value,
// "fnv1a64:cbf29ce484222325".
std::string ContentHash(const std::string& bytes)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : bytes) {
        // The cast stops a signed char of 0x80 or above from being sign-extended and flipping the
        // upper bits of the hash.
        hash = (hash ^ uint8_t(c)) * 0x100000001B3ull;
    }
    char text[32];
    std::snprintf(text, sizeof text, "fnv1a64:%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace aa::check
