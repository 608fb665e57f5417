// Valve's text KeyValues format, as Steam writes its .vdf and .acf files: quoted keys and
// values ("key" "value"), nested blocks ("key" { ... }), the escapes \\ \" \n \t inside quotes,
// // comments, a UTF-8 byte-order mark. Keys are looked up ignoring ASCII case. The reader is
// bounded (size and depth caps) and gives all or nothing: a file it cannot read is an error
// that names the line where reading stopped. Platform-neutral.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace aa::check {

struct KeyValue;

// One block: its entries in file order.
struct KeyValueBlock {
    std::vector<KeyValue> entries;

    // The first entry named `key` (ASCII case aside), or nullptr.
    const KeyValue* Find(std::string_view key) const;
    // The entry at a path of keys from this block ("Software", "Valve", ...), or nullptr.
    const KeyValue* FindPath(std::initializer_list<std::string_view> path) const;
    // The text value at a path, when the entry is there and holds text (not a block).
    std::optional<std::string> Text(std::initializer_list<std::string_view> path) const;
    // The block at a path, or nullptr.
    const KeyValueBlock* Block(std::initializer_list<std::string_view> path) const;
};

struct KeyValue {
    std::string key;
    std::variant<std::string, KeyValueBlock> value;
    int line = 0;  // where the key stands, from 1

    const std::string* AsText() const { return std::get_if<std::string>(&value); }
    const KeyValueBlock* AsBlock() const { return std::get_if<KeyValueBlock>(&value); }
};

inline constexpr size_t kKeyValuesMaxBytes = 64u << 20;  // Steam's localconfig.vdf: a few MiB
inline constexpr int kKeyValuesMaxDepth = 64;            // Steam's files nest about ten deep

struct KeyValuesRead {
    std::optional<KeyValueBlock> root;  // the top-level entries; absent on an error
    std::string error;                  // "line 12: the file ends inside a quoted text"
    int errorLine = 0;
};

// Reads a whole file's text.
KeyValuesRead ReadKeyValues(std::string_view text);

}  // namespace aa::check
