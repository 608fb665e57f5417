/*
 * Builds JSON text by appending to one string, with a stack of open containers that decides
 * separators and indentation. Values and opening brackets go through BeforeValue, which looks at
 * the innermost container and at whether a key was just written. Begin and end calls must pair up,
 * and in an object Key comes before its value.
 */
#include "tools/check/printers/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace aa::check {

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative
        // and be escaped as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned{byte});
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

JsonWriter& JsonWriter::Key(std::string_view name)
{
    // The separator goes before the key; afterKey_ then makes the value's own BeforeValue add
    // nothing, so the value follows ": " directly.
    BeforeValue();
    out_ += JsonString(name);
    out_ += ": ";
    afterKey_ = true;
    return *this;
}

void JsonWriter::BeforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty()) {
        return;
    }
    Container& container = open_.back();
    if (!container.empty) {
        out_ += container.lines ? "," : ", ";
    }
    if (container.lines) {
        out_ += '\n';
        out_.append(2 * open_.size(), ' ');
    }
    container.empty = false;
}

void JsonWriter::Raw(std::string_view text)
{
    BeforeValue();
    out_ += text;
}

void JsonWriter::Open(char bracket, Layout layout)
{
    // Must run before the push, so that the comma and indent are those of the parent, not of the
    // new container.
    BeforeValue();
    out_ += bracket;
    const bool insideInline = !open_.empty() && !open_.back().lines;
    open_.push_back({bracket == '{' ? '}' : ']', layout == Layout::Lines && !insideInline, true});
}

void JsonWriter::Close(char bracket)
{
    if (open_.empty() || open_.back().close != bracket) {
        return;  // unbalanced: a printer's fault, left visible in the text
    }
    const Container container = open_.back();
    open_.pop_back();
    // The container is already popped, so the bracket lines up with the line that opened it. An
    // empty one closes at once, as "[]".
    if (container.lines && !container.empty) {
        out_ += '\n';
        out_.append(2 * open_.size(), ' ');
    }
    out_ += bracket;
    if (open_.empty()) {
        out_ += '\n';
    }
}

void JsonWriter::String(std::string_view text)
{
    Raw(JsonString(text));
}

void JsonWriter::StringOrNull(const char* text)
{
    if (text == nullptr) {
        Null();
    } else {
        String(text);
    }
}

void JsonWriter::Integer(int64_t value)
{
    Raw(std::to_string(value));
}

void JsonWriter::Number(float value)
{
    if (!std::isfinite(value)) {
        Null();
        return;
    }
    char text[32];
    // to_chars ignores the locale, so the decimal separator is a point everywhere; 32 characters
    // hold any float in its shortest form.
    const auto result = std::to_chars(text, text + sizeof text, value);
    Raw(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

void JsonWriter::Bool(bool value)
{
    Raw(value ? "true" : "false");
}

void JsonWriter::Null()
{
    Raw("null");
}

}  // namespace aa::check
