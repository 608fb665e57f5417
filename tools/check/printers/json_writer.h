// A JSON document written as it is built: the writer places every comma, colon, line break and
// indent and escapes every string, so a printer only names members and gives values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace aa::check {

class JsonWriter {
public:
    // Lines: each member or element on a line of its own, indented by its depth; Inline: all on
    // the container's line, separated by ", ". A container inside an inline one is inline.
    enum class Layout : uint8_t { Lines, Inline };

    void BeginObject(Layout layout = Layout::Inline) { Open('{', layout); }
    void EndObject() { Close('}'); }
    void BeginArray(Layout layout = Layout::Inline) { Open('[', layout); }
    void EndArray() { Close(']'); }

    // The name of the next value, inside an object.
    JsonWriter& Key(std::string_view name);

    void String(std::string_view text);
    void Integer(int64_t value);
    // The shortest text that reads back as `value`; null for a value that is not finite (the
    // caller decides how to carry one).
    void Number(float value);
    void Bool(bool value);
    void Null();

    // A string, or null when `text` is null.
    void StringOrNull(const char* text);

    // The document so far; after the outermost container closes, it ends with a newline.
    const std::string& Text() const { return out_; }

private:
    struct Container {
        char close;
        bool lines;
        bool empty;
    };

    void Open(char bracket, Layout layout);
    void Close(char bracket);
    void BeforeValue();
    void Raw(std::string_view text);

    std::string out_;
    std::vector<Container> open_;
    bool afterKey_ = false;
};

// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

}  // namespace aa::check
