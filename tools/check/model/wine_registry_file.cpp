/*
 * Reads and edits the text of a Wine registry file, taking the file as a string and giving back a
 * new string, so that reading and writing the disk stay with the caller. Parse splits the text
 * into line offsets and key blocks, FindBlock picks a key's block, BlockValues finds the values in
 * it, and ReadValue or DataOf decodes one. An edit copies the bytes around the changed span as
 * they are, so other keys, comments and line ends come through untouched. Errors travel as text in
 * the result, and an edit that failed leaves its text empty, so the error must be looked at before
 * the text is written anywhere. The second half does the same for raw typed data and for whole
 * keys.
 */
#include "tools/check/model/wine_registry_file.h"

#include <vector>

#include "text/ascii_case.h"
#include "tools/check/text/utf_text.h"

namespace aa::check {
namespace {

// The first line has to equal this exactly, or Parse refuses the file before it looks at a single
// key.
constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
// Added to Unix time in 100 ns units to give the #time value: second 0 is written as
// "#time=19db1ded53e8000".
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 1970 in 100 ns from 1601

// Offsets into the file text rather than views, so they mean something only together with the same
// text that was parsed.
struct Line {
    size_t begin = 0;
    size_t end = 0;   // before the line end ("\n" or "\r\n")
    // Equals `end` only for a last line without a line end; the edits test this to decide whether
    // a line end has to be added or left off.
    size_t next = 0;  // the next line's begin
};

// A key and the half-open range of line indexes (keyLine, endLine) that holds its values, its
// comments and the blank lines after them.
struct Block {
    std::string path;  // unescaped, one backslash between names
    size_t keyLine = 0;
    size_t endLine = 0;  // the next key line, or the number of lines
};

// Where one value lies in the file, from line `first` to line `last` inclusive; they differ when
// hex data continues over several lines.
struct ValueLines {
    // Unescaped; empty for the key's default value, which the file writes as "@".
    std::string name;
    size_t first = 0;
    size_t last = 0;
    // An absolute offset into the file, not into the line. Replacing from here keeps the name as
    // the file spells it.
    size_t dataAt = 0;  // the offset after "name"=
};

struct Parsed {
    std::vector<Line> lines;
    std::vector<Block> blocks;
    // Taken from the header line, so that added lines end the way the file's own do.
    std::string newline = "\n";
    // Set when a line starts with "#time="; new keys get such a line only in a file that already
    // uses them.
    bool hasTime = false;
    // When this is not empty, the lines and blocks may be incomplete and must not be used.
    std::string error;
};

// Key and value names compare without regard to ASCII case; other letters must match byte for
// byte. The sizes are compared first because the comparison takes a single length for both texts.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && EqualIgnoringAsciiCase(a.data(), b.data(), a.size());
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only for a character that IsHex accepts. Setting bit 0x20 lowers a letter, so 'F' and 'f' both
// give 15.
int HexDigit(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Picks the UTF-8 length by range and spreads the bits six to a byte: 0x20AC takes three bytes, E2
// 82 AC.
void AppendCodePoint(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 units to UTF-8, pairing surrogates; a lone surrogate becomes U+FFFD.
class Utf16ToUtf8 {
public:
    explicit Utf16ToUtf8(std::string& out) : out_(out) {}
    // A high surrogate at the very end of the text is still pending here and goes out as U+FFFD.
    // The converter must therefore be gone before the output is read, which returning from
    // Unescape ensures.
    ~Utf16ToUtf8() { Flush(); }
    // A copy would share the output and flush the same pending surrogate a second time.
    Utf16ToUtf8(const Utf16ToUtf8&) = delete;
    Utf16ToUtf8& operator=(const Utf16ToUtf8&) = delete;

    void Unit(uint32_t unit)
    {
        // A low surrogate completes the pending high one: D83D then DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (unit >= 0xDC00 && unit < 0xE000 && high_ != 0) {
            AppendCodePoint(out_, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return;
        }
        // The pending high surrogate found no partner, so its replacement has to go out before
        // this unit to keep the order.
        Flush();
        if (unit >= 0xD800 && unit < 0xDC00) {
            high_ = unit;
        } else {
            // Only a low surrogate without a high one before it reaches this as a surrogate, since
            // high ones were held back above.
            AppendCodePoint(out_, unit >= 0xDC00 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    void Byte(char c)  // a byte of the file's own UTF-8
    {
        // Raw bytes are copied unchecked, but a high surrogate from an earlier escape cannot pair
        // across them and is settled first.
        Flush();
        out_.push_back(c);
    }
    void Flush()
    {
        if (high_ != 0) {
            AppendCodePoint(out_, 0xFFFD);
            high_ = 0;
        }
    }

private:
    std::string& out_;
    // The high surrogate that waits for its partner; 0 means none, which no surrogate can equal.
    uint32_t high_ = 0;
};

// Reads an escaped text from `at` up to the unescaped `end` character, as Wine reads it;
// `at` then stands after `end`. False when the line ends first.
bool Unescape(std::string_view line, size_t& at, char end, std::string& out)
{
    // Cleared first, so a call that returns false leaves only the part read so far, not older
    // text.
    out.clear();
    Utf16ToUtf8 text(out);
    while (at < line.size()) {
        const char c = line[at];
        // Tested before the backslash and only on unescaped characters; an escaped quote or
        // bracket is consumed below and never ends the text.
        if (c == end) {
            ++at;
            return true;
        }
        if (c != '\\') {
            text.Byte(c);
            ++at;
            continue;
        }
        // A lone backslash at the end of the line has nothing to escape, so the text counts as
        // unfinished.
        if (++at >= line.size()) {
            return false;
        }
        const char e = line[at++];
        switch (e) {
            case 'a':
                text.Unit('\a');
                break;
            case 'b':
                text.Unit('\b');
                break;
            case 'e':
                text.Unit(0x1B);
                break;
            case 'f':
                text.Unit('\f');
                break;
            case 'n':
                text.Unit('\n');
                break;
            case 'r':
                text.Unit('\r');
                break;
            case 't':
                text.Unit('\t');
                break;
            case 'v':
                text.Unit('\v');
                break;
            case 'x': {
                uint32_t unit = 0;
                // At most four hex digits, fewer when another character comes first. "\xe9z" reads
                // as U+00E9 and 'z', while "\xe9a" would read as the single unit 0xE9A, which is
                // why the writer pads before a hex digit.
                for (int i = 0; i < 4 && at < line.size() && IsHex(line[at]); ++i) {
                    unit = unit * 16 + static_cast<uint32_t>(HexDigit(line[at++]));
                }
                text.Unit(unit);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    uint32_t unit = static_cast<uint32_t>(e - '0');
                    // Up to two more octal digits after the first: "\101" gives 1*64 + 0*8 + 1 =
                    // 65, 'A'.
                    for (int i = 0; i < 2 && at < line.size() && line[at] >= '0' && line[at] <= '7';
                         ++i) {
                        unit = unit * 8 + static_cast<uint32_t>(line[at++] - '0');
                    }
                    text.Unit(unit);
                } else {
                    // An escape without a meaning of its own stands for the character itself,
                    // which covers the escaped backslash, quote and brackets.
                    text.Byte(e);
                }
        }
    }
    return false;
}

// Lower-case hex without leading zeros, and "0" for zero because the loop runs at least once.
// Callers that need a fixed width pad the result themselves.
std::string HexText(uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::string_view LineText(std::string_view file, const Line& line)
{
    return file.substr(line.begin, line.end - line.begin);
}

// Splits the file into lines and key blocks and stops at the first error. Value lines are not
// looked at here; BlockValues reads them only for the block that is wanted, so a bad value line
// elsewhere does not stop an edit.
Parsed Parse(std::string_view file)
{
    Parsed parsed;
    if (file.size() > kWineRegistryMaxBytes) {
        parsed.error =
            "the file is larger than " + std::to_string(kWineRegistryMaxBytes >> 20) + " MiB";
        return parsed;
    }
    for (size_t at = 0; at < file.size();) {
        const size_t newline = file.find('\n', at);
        Line line;
        line.begin = at;
        line.next = newline == std::string_view::npos ? file.size() : newline + 1;
        line.end = newline == std::string_view::npos ? file.size() : newline;
        // A '\r' is left out of the line only directly before its end, and the test against
        // `begin` keeps an empty line from looking at the previous line's bytes.
        if (line.end > line.begin && file[line.end - 1] == '\r') {
            --line.end;
        }
        parsed.lines.push_back(line);
        at = line.next;
    }
    // An empty file has no lines at all, so it fails here with the same message as a file with
    // another header.
    if (parsed.lines.empty() || LineText(file, parsed.lines[0]) != kHeader) {
        parsed.error = "line 1 is not \"" + std::string(kHeader) + "\"";
        return parsed;
    }
    // The distance is 2 only when the header ends in "\r\n"; with "\n" it is 1, and without a line
    // end 0.
    if (parsed.lines[0].next - parsed.lines[0].end == 2) {
        parsed.newline = "\r\n";
    }
    for (size_t i = 1; i < parsed.lines.size(); ++i) {
        const std::string_view text = LineText(file, parsed.lines[i]);
        if (text.starts_with("#time=")) {
            parsed.hasTime = true;
        }
        if (!text.starts_with("[")) {
            continue;
        }
        Block block;
        size_t at = 1;
        // What follows the ']' on the key line, such as the time, is skipped. The path is compared
        // in its unescaped form, with single backslashes.
        if (!Unescape(text, at, ']', block.path)) {
            parsed.error = "line " + std::to_string(i + 1) + ": a key line without its ']'";
            return parsed;
        }
        // A block's end is known only when the next key line turns up, so the previous block is
        // closed here; the last one keeps the line count as its end.
        if (!parsed.blocks.empty()) {
            parsed.blocks.back().endLine = i;
        }
        block.keyLine = i;
        block.endLine = parsed.lines.size();
        parsed.blocks.push_back(std::move(block));
    }
    return parsed;
}

// The block of `key`: nullptr when absent; an error when the file holds it twice.
const Block* FindBlock(const Parsed& parsed, std::string_view key, std::string& error)
{
    // The result points into `parsed`, which has to outlive it. Null alone does not tell an absent
    // key from a doubled one: callers must look at `error` too.
    const Block* found = nullptr;
    for (const Block& block : parsed.blocks) {
        if (SameName(block.path, key)) {
            // The loop goes on after the first hit to find a second block, as an edit could not
            // tell which of the two to change.
            if (found != nullptr) {
                error = "the key is in the file twice (lines " +
                        std::to_string(found->keyLine + 1) + " and " +
                        std::to_string(block.keyLine + 1) + ")";
                return nullptr;
            }
            found = &block;
        }
    }
    return found;
}

// The values of a block, each over its lines; false with `error` on a line it cannot read.
bool BlockValues(std::string_view file, const Parsed& parsed, const Block& block,
                 std::vector<ValueLines>& values, std::string& error)
{
    for (size_t i = block.keyLine + 1; i < block.endLine; ++i) {
        const std::string_view text = LineText(file, parsed.lines[i]);
        if (text.empty() || text[0] == '#' || text[0] == ';') {
            continue;
        }
        ValueLines value;
        value.first = i;
        // Past the opening quote, or past the '@', which leaves `at` on the '=' in the latter
        // case.
        size_t at = 1;
        if (text[0] == '@') {
            value.name.clear();
        } else if (text[0] != '"' || !Unescape(text, at, '"', value.name)) {
            error = "line " + std::to_string(i + 1) + ": a value line that is not \"name\"=...";
            return false;
        }
        if (at >= text.size() || text[at] != '=') {
            error = "line " + std::to_string(i + 1) + ": a value without '='";
            return false;
        }
        value.dataAt = parsed.lines[i].begin + at + 1;
        value.last = i;
        // A line ending in a backslash continues on the next one. A quoted string ends in its
        // closing quote, so it does not match, and the block's end bounds the run even if the last
        // line ends in a backslash.
        while (value.last + 1 < block.endLine &&
               LineText(file, parsed.lines[value.last]).ends_with("\\")) {
            ++value.last;
        }
        // Continuation lines belong to this value and must not be read as values of their own.
        i = value.last;
        values.push_back(std::move(value));
    }
    return true;
}

RegistryValue ReadValue(std::string_view file, const Parsed& parsed, const ValueLines& lines)
{
    RegistryValue value;
    // The value's lines verbatim, with their line ends; RestoreRegistryValue puts them back as
    // they were, whatever the kind.
    value.lines =
        std::string(file.substr(parsed.lines[lines.first].begin,
                                parsed.lines[lines.last].next - parsed.lines[lines.first].begin));
    // Runs over the continuation lines as well but stops before the last line end, so hex text
    // still holds its backslashes and line breaks.
    const std::string_view data =
        file.substr(lines.dataAt, parsed.lines[lines.last].end - lines.dataAt);
    const struct {
        std::string_view prefix;
        RegistryKind kind;
    } forms[] = {
        {"\"", RegistryKind::String},
        {"str(2):\"", RegistryKind::ExpandString},
        {"str(7):\"", RegistryKind::MultiString},
        {"dword:", RegistryKind::Dword},
        {"hex:", RegistryKind::Binary},
    };
    // Starts as Other with the whole data as text, so forms not listed, such as "hex(2):...", keep
    // their prefix for DataOf to read the type from.
    value.kind = RegistryKind::Other;
    value.text = std::string(data);
    for (const auto& form : forms) {
        if (!data.starts_with(form.prefix)) {
            continue;
        }
        value.kind = form.kind;
        if (form.prefix.ends_with("\"")) {
            size_t at = form.prefix.size();
            std::string text;
            if (Unescape(data, at, '"', text)) {
                value.text = std::move(text);
            } else {
                // No closing quote: the kind falls back to Other, and the text is still the raw
                // data set above.
                value.kind = RegistryKind::Other;
            }
        } else {
            value.text = std::string(data.substr(form.prefix.size()));
        }
        break;
    }
    return value;
}

// The line comes without a line end; the callers add the file's own. An empty name means the key's
// default value, "@".
std::string ValueLine(std::string_view name, std::string_view text)
{
    std::string line;
    if (name.empty()) {
        line = "@";
    } else {
        line.append("\"").append(EscapeRegistryText(name, "\"")).append("\"");
    }
    return line.append("=\"").append(EscapeRegistryText(text, "\"")).append("\"");
}

// The file with `lines` (each ended) after the block's last line that is not blank.
std::string InsertedInBlock(std::string_view file, const Parsed& parsed, const Block& block,
                            std::string_view lines)
{
    // Starting from the key line covers a block without values. A #time or comment line counts as
    // not blank, so new values land after it and before the blank lines that part the blocks.
    size_t after = block.keyLine;
    for (size_t i = block.keyLine + 1; i < block.endLine; ++i) {
        if (!LineText(file, parsed.lines[i]).empty()) {
            after = i;
        }
    }
    const Line& line = parsed.lines[after];
    std::string text(file.substr(0, line.next));
    if (line.next == line.end) {  // the file's last line, without its line end
        text += parsed.newline;
        // The added lines now end the file, so they give up their own line end and the file still
        // ends without one.
        lines.remove_suffix(lines.ends_with(parsed.newline) ? parsed.newline.size() : 0);
    }
    return text + std::string(lines) + std::string(file.substr(line.next));
}

// The file with a new block of `key` at its end (a blank line before it), its key line and
// #time line ended; the caller adds its values.
std::string WithNewKey(std::string_view file, const Parsed& parsed, std::string_view key,
                       uint64_t unixSeconds)
{
    const std::string& nl = parsed.newline;
    std::string text(file);
    // Without this, the blank line meant to part the blocks would only end the last line.
    if (!text.ends_with("\n")) {
        text += nl;
    }
    // Brackets are escaped along with the backslashes, so a ']' in a key name does not end the
    // path when it is read back.
    text += nl + "[" + EscapeRegistryText(key, "[]") + "] " + std::to_string(unixSeconds) + nl;
    if (parsed.hasTime) {
        // Seconds become 100 ns units, then shift from 1970 to 1601. HexText gives no leading
        // zeros.
        text += "#time=" + HexText(unixSeconds * 10000000ull + kUnixEpochAsFileTime) + nl;
    }
    return text;
}

}  // namespace

// The inverse of Unescape: what it writes reads back as the same UTF-16 units. `quote` lists the
// characters that need a backslash in this place, the quote for names and strings, the brackets
// for key paths.
std::string EscapeRegistryText(std::string_view utf8, std::string_view quote)
{
    // The letter of the escape for each control character that has one, by its code; 0 sends it to
    // the octal form.
    static const char named[32] = {0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r', 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   'e', 0,   0,   0, 0};
    const std::u16string units = Utf16FromUtf8(utf8);  // a stray byte as U+FFFD
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t unit = units[i];  // one UTF-16 unit, as Wine's file holds them
        // The next character matters because numeric escapes have no end mark: the reader takes as
        // many digits as it can, up to its limit.
        const bool nextIsAscii = i + 1 < units.size() && units[i + 1] < 128;
        const char next = nextIsAscii ? static_cast<char>(units[i + 1]) : '\0';
        if (unit > 127) {
            // Four digits when a hex digit follows, so that the reader stops where it should.
            std::string digits = HexText(unit);
            if (nextIsAscii && IsHex(next)) {
                // U+00E9 before 'a' becomes "\x00e9" and then "a"; before 'z' the short "\xe9" is
                // enough. A unit has at most four hex digits, so the subtraction cannot go below
                // zero.
                digits.insert(0, 4 - digits.size(), '0');
            }
            out += "\\x" + digits;
        } else if (unit < 32) {
            if (named[unit] != 0) {
                out += '\\';
                out += named[unit];
            } else {
                std::string digits;
                uint32_t rest = unit;
                do {
                    digits.insert(digits.begin(), static_cast<char>('0' + (rest & 7)));
                    rest >>= 3;
                } while (rest != 0);
                // The same for octal: unit 1 before '2' is written "\001" and then "2", since
                // "\12" would read as unit 10. The largest value here is 31, two octal digits, so
                // there is room to pad to three.
                if (nextIsAscii && next >= '0' && next <= '7') {
                    digits.insert(0, 3 - digits.size(), '0');
                }
                out += '\\' + digits;
            }
        } else {
            const char c = static_cast<char>(unit);
            if (c == '\\' || quote.find(c) != std::string_view::npos) {
                out += '\\';
            }
            out += c;
        }
    }
    return out;
}

// An absent key or value is no error: both `value` and `error` are then empty. An unreadable line
// anywhere in the key's block is an error, even when the wanted value stands before it.
RegistryRead ReadRegistryValue(std::string_view file, std::string_view key, std::string_view name)
{
    RegistryRead read;
    const Parsed parsed = Parse(file);
    if (!parsed.error.empty()) {
        read.error = parsed.error;
        return read;
    }
    const Block* block = FindBlock(parsed, key, read.error);
    std::vector<ValueLines> values;
    if (block == nullptr || !BlockValues(file, parsed, *block, values, read.error)) {
        return read;
    }
    for (const ValueLines& value : values) {
        if (SameName(value.name, name)) {
            read.value = ReadValue(file, parsed, value);
        }
    }
    return read;
}

// Checks what Parse checks: the size, the header and that each key line has its ']'. An empty
// result says nothing about the value lines.
std::string CheckRegistryFile(std::string_view file)
{
    return Parse(file).error;
}

// Errors and an absent key both give an empty map, so a caller that must tell them apart needs
// CheckRegistryFile or ReadRegistryValue.
std::map<std::string, std::string> ReadRegistryStrings(std::string_view file, std::string_view key)
{
    std::map<std::string, std::string> strings;
    const Parsed parsed = Parse(file);
    std::string error = parsed.error;
    const Block* block = error.empty() ? FindBlock(parsed, key, error) : nullptr;
    std::vector<ValueLines> values;
    if (block == nullptr || !BlockValues(file, parsed, *block, values, error)) {
        return strings;
    }
    for (const ValueLines& lines : values) {
        RegistryValue value = ReadValue(file, parsed, lines);
        // Only plain strings are taken; expandable strings, numbers and binary data are left out.
        // Names are lowered so that lookups can use one spelling.
        if (value.kind == RegistryKind::String) {
            strings[AsciiLowered(lines.name)] = std::move(value.text);
        }
    }
    return strings;
}

// Three cases: a missing key is added at the file's end with the value, a present value has only
// its data replaced, and a missing value joins the end of its block. `unixSeconds` is used only
// for a new key; an existing key line keeps its time.
RegistryEdit SetRegistryString(std::string_view file, std::string_view key, std::string_view name,
                               std::string_view text, uint64_t unixSeconds)
{
    RegistryEdit edit;
    const Parsed parsed = Parse(file);
    edit.error = parsed.error;
    const Block* block = edit.error.empty() ? FindBlock(parsed, key, edit.error) : nullptr;
    // A null block with no error means the key is absent, and one is created below; with an error,
    // nothing may be changed.
    if (!edit.error.empty()) {
        return edit;
    }
    const std::string& nl = parsed.newline;
    if (block == nullptr) {
        edit.keyCreated = true;
        edit.text = WithNewKey(file, parsed, key, unixSeconds) + ValueLine(name, text) + nl;
        return edit;
    }
    std::vector<ValueLines> values;
    if (!BlockValues(file, parsed, *block, values, edit.error)) {
        return edit;
    }
    for (const ValueLines& value : values) {
        if (!SameName(value.name, name)) {
            continue;
        }
        // The old value with its verbatim lines, which is what RestoreRegistryValue needs to undo
        // this edit.
        edit.previous = ReadValue(file, parsed, value);
        const Line& last = parsed.lines[value.last];
        // Keeps everything up to the '=' and everything from the last line's end, so the name's
        // spelling and the line end stay. Old data over several lines is replaced as a whole.
        edit.text = std::string(file.substr(0, value.dataAt)) + "\"" +
                    EscapeRegistryText(text, "\"") + "\"" + std::string(file.substr(last.end));
        return edit;
    }
    edit.text = InsertedInBlock(file, parsed, *block, ValueLine(name, text) + nl);
    return edit;
}

// An absent key or value succeeds with the text unchanged and no `previous`. With
// `removeEmptyKey`, taking the key's only value takes its block as well.
RegistryEdit RemoveRegistryValue(std::string_view file, std::string_view key, std::string_view name,
                                 bool removeEmptyKey)
{
    RegistryEdit edit;
    const Parsed parsed = Parse(file);
    edit.error = parsed.error;
    const Block* block = edit.error.empty() ? FindBlock(parsed, key, edit.error) : nullptr;
    std::vector<ValueLines> values;
    if (!edit.error.empty() ||
        (block != nullptr && !BlockValues(file, parsed, *block, values, edit.error))) {
        return edit;
    }
    // Set before the search so that the not-found path returns the whole file rather than an empty
    // text.
    edit.text = std::string(file);
    for (const ValueLines& value : values) {
        if (!SameName(value.name, name)) {
            continue;
        }
        edit.previous = ReadValue(file, parsed, value);
        size_t begin = parsed.lines[value.first].begin;
        size_t end = parsed.lines[value.last].next;
        if (removeEmptyKey && values.size() == 1) {
            // The key's block from the blank line before it to its last line that is not blank.
            edit.keyRemoved = true;
            const size_t keyLine = block->keyLine;
            // Index 0 is the header, so only a blank line after it can be taken. The blank lines
            // after the block stay and part its neighbours.
            begin = keyLine > 1 && LineText(file, parsed.lines[keyLine - 1]).empty()
                        ? parsed.lines[keyLine - 1].begin
                        : parsed.lines[keyLine].begin;
            for (size_t i = keyLine; i < block->endLine; ++i) {
                if (!LineText(file, parsed.lines[i]).empty()) {
                    end = parsed.lines[i].next;
                }
            }
        }
        edit.text = std::string(file.substr(0, begin)) + std::string(file.substr(end));
        return edit;
    }
    return edit;
}

}  // namespace aa::check

namespace aa::check {

// Undoes an edit from the `previous` it returned. None means the value was not there before, so it
// is removed; otherwise the old lines go back verbatim, in the place of the present value or at
// the block's end.
RegistryEdit RestoreRegistryValue(std::string_view file, std::string_view key,
                                  std::string_view name,
                                  const std::optional<RegistryValue>& previous, bool removeEmptyKey)
{
    if (!previous) {
        return RemoveRegistryValue(file, key, name, removeEmptyKey);
    }
    RegistryEdit edit;
    const Parsed parsed = Parse(file);
    edit.error = parsed.error;
    const Block* block = edit.error.empty() ? FindBlock(parsed, key, edit.error) : nullptr;
    std::vector<ValueLines> values;
    if (edit.error.empty() && block == nullptr) {
        // Unlike SetRegistryString, this does not create the key: it has no time to write on a key
        // line.
        edit.error = "the key is not in the file";
    }
    if (!edit.error.empty() || !BlockValues(file, parsed, *block, values, edit.error)) {
        return edit;
    }
    // Lines that were the file's last without a line end get one where more lines follow.
    std::string lines = previous->lines;
    if (!lines.ends_with("\n")) {
        lines += parsed.newline;
    }
    for (const ValueLines& value : values) {
        if (SameName(value.name, name)) {
            edit.previous = ReadValue(file, parsed, value);
            const Line& last = parsed.lines[value.last];
            // The value being replaced ends the file without a line end, so the one on the
            // restored lines is dropped again.
            if (last.next == last.end) {
                lines.resize(lines.size() - parsed.newline.size());
            }
            edit.text = std::string(file.substr(0, parsed.lines[value.first].begin)) + lines +
                        std::string(file.substr(last.next));
            return edit;
        }
    }
    edit.text = InsertedInBlock(file, parsed, *block, lines);
    return edit;
}

}  // namespace aa::check

namespace aa::check {
namespace {

// The registry's standard type numbers, as the registry API gives them and as the "str(n)" and
// "hex(n)" forms write them.
constexpr uint32_t kString = 1, kExpandString = 2, kBinary = 3, kDword = 4, kMultiString = 7;

// Little-endian units with a closing NUL, as the registry API holds strings. In a multi-string the
// NULs between the parts are already in the text, so the one added here is only the last.
std::vector<uint8_t> Utf16Bytes(const std::string& utf8)
{
    const std::u16string units = Utf16FromUtf8(utf8);
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2 + 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The bytes of hex data ("f5,ff,\\\n  00"); none when a character is not one of it.
std::optional<std::vector<uint8_t>> HexData(std::string_view text)
{
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        // Commas, continuation backslashes and white space are skipped wherever they stand, so
        // wrapped data reads like a single line. Empty text gives no bytes, which is valid empty
        // data and not a failure.
        if (c == ',' || c == '\\' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
            continue;
        }
        if (at + 1 >= text.size() || !IsHex(c) || !IsHex(text[at + 1])) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(HexDigit(c) * 16 + HexDigit(text[at + 1])));
        at += 2;
    }
    return bytes;
}

// The data of a value read from the file as the registry API gives it; none for a form that
// does not read.
std::optional<RegistryData> DataOf(const RegistryValue& value)
{
    switch (value.kind) {
        case RegistryKind::String:
            return RegistryData{kString, Utf16Bytes(value.text)};
        case RegistryKind::ExpandString:
            return RegistryData{kExpandString, Utf16Bytes(value.text)};
        case RegistryKind::MultiString:
            return RegistryData{kMultiString, Utf16Bytes(value.text)};
        case RegistryKind::Dword: {
            uint32_t dword = 0;
            size_t digits = 0;
            // Stops after eight digits, so the 32-bit number cannot overflow. "0000002a" gives 42,
            // stored low byte first as 2a 00 00 00.
            for (; digits < value.text.size() && IsHex(value.text[digits]) && digits < 8;
                 ++digits) {
                dword = dword * 16 + static_cast<uint32_t>(HexDigit(value.text[digits]));
            }
            if (digits == 0) {
                return std::nullopt;
            }
            return RegistryData{
                kDword,
                {static_cast<uint8_t>(dword), static_cast<uint8_t>(dword >> 8),
                 static_cast<uint8_t>(dword >> 16), static_cast<uint8_t>(dword >> 24)}};
        }
        case RegistryKind::Binary: {
            auto bytes = HexData(value.text);
            return bytes ? std::optional<RegistryData>(RegistryData{kBinary, std::move(*bytes)})
                         : std::nullopt;
        }
        case RegistryKind::Other: {
            const std::string_view text = value.text;
            if (!text.starts_with("hex(")) {
                return std::nullopt;
            }
            const size_t close = text.find("):");
            uint32_t type = 0;
            // The type's digits start at index 4. A close at 4 means there are none, and one
            // beyond 12 means more than eight, which would not fit in 32 bits.
            if (close == std::string_view::npos || close == 4 || close > 12) {
                return std::nullopt;
            }
            for (size_t i = 4; i < close; ++i) {
                if (!IsHex(text[i])) {
                    return std::nullopt;
                }
                type = type * 16 + static_cast<uint32_t>(HexDigit(text[i]));
            }
            auto bytes = HexData(text.substr(close + 2));
            return bytes ? std::optional<RegistryData>(RegistryData{type, std::move(*bytes)})
                         : std::nullopt;
        }
    }
    // Reached only for a kind outside the cases above, as each of them returns.
    return std::nullopt;
}

// A string type's data that Wine writes as text: whole UTF-16 units ending in a NUL.
bool WellFormedText(const RegistryData& data)
{
    return (data.type == kString || data.type == kExpandString || data.type == kMultiString) &&
           data.bytes.size() >= 2 && data.bytes.size() % 2 == 0 &&
           data.bytes[data.bytes.size() - 2] == 0 && data.bytes.back() == 0;
}

// The block of `key` and whether a key below it has a block; an error for an unreadable file.
struct KeyPlace {
    std::string error;
    // Points into the Parsed that was given to FindKey, so it may be followed only while that
    // lives. Null when the key has no block or when `error` is set.
    const Block* block = nullptr;
    bool below = false;
};

KeyPlace FindKey(const Parsed& parsed, std::string_view key)
{
    KeyPlace place;
    place.error = parsed.error;
    if (!place.error.empty()) {
        return place;
    }
    place.block = FindBlock(parsed, key, place.error);
    for (const Block& block : parsed.blocks) {
        // The backslash right after the prefix marks a true child: for "Software\Wine", the block
        // "Software\Wine\DllOverrides" counts and "Software\WineX" does not.
        if (block.path.size() > key.size() && block.path[key.size()] == '\\' &&
            SameName(std::string_view(block.path).substr(0, key.size()), key)) {
            place.below = true;
        }
    }
    return place;
}

}  // namespace

// Writes data in the form that DataOf reads back to the same type and bytes. `used` is how many
// characters the line already holds before the data, which decides where hex data wraps.
std::string FormatRegistryData(const RegistryData& data, size_t used, std::string_view newline)
{
    // Text that is not well formed, for instance with an odd byte count, goes on to the hex form,
    // where no byte is lost: type 1 is then written as "hex(1):".
    if (WellFormedText(data)) {
        std::u16string units;
        // Stops before the closing NUL, which the reader adds again: the 8 bytes of "abc" give
        // three units.
        for (size_t i = 0; i + 2 < data.bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(data.bytes[i] | (data.bytes[i + 1] << 8)));
        }
        const std::string prefix = data.type == kString ? "" : "str(" + HexText(data.type) + "):";
        return prefix + "\"" + EscapeRegistryText(Utf8FromUtf16(units), "\"") + "\"";
    }
    // A dword of any other size cannot be written as eight digits and takes the "hex(4):" form
    // below.
    if (data.type == kDword && data.bytes.size() == 4) {
        std::string digits = HexText(static_cast<uint32_t>(data.bytes[0]) |
                                     (static_cast<uint32_t>(data.bytes[1]) << 8) |
                                     (static_cast<uint32_t>(data.bytes[2]) << 16) |
                                     (static_cast<uint32_t>(data.bytes[3]) << 24));
        // Padded to eight digits: the bytes 2a 00 00 00 become "dword:0000002a".
        return "dword:" + std::string(8 - digits.size(), '0') + digits;
    }
    static const char digits[] = "0123456789abcdef";
    std::string text = data.type == kBinary ? "hex:" : "hex(" + HexText(data.type) + "):";
    size_t count = used + text.size();
    for (size_t i = 0; i < data.bytes.size(); ++i) {
        text += digits[data.bytes[i] >> 4];
        text += digits[data.bytes[i] & 15];
        count += 2;
        if (i + 1 < data.bytes.size()) {
            text += ',';
            // Counts the comma. After `"a"=hex:` the count starts at 8, each byte adds 3, and the
            // line breaks after 23 bytes at 77. The test sits inside the comma's branch, so the
            // last byte is never followed by a continuation.
            if (++count > 76) {
                text += "\\";
                text += newline;
                text += "  ";
                // The two spaces that start the continuation line; such a line takes 25 bytes, 2 +
                // 25*3 = 77, before it breaks.
                count = 2;
            }
        }
    }
    return text;
}

// Three outcomes: data, an error, or neither when the key or the value is absent. A value that is
// there but does not decode is an error, so it is not mistaken for a missing one.
RegistryDataRead ReadRegistryData(std::string_view file, std::string_view key,
                                  std::string_view name)
{
    RegistryDataRead read;
    const RegistryRead value = ReadRegistryValue(file, key, name);
    read.error = value.error;
    if (value.value) {
        read.data = DataOf(*value.value);
        if (!read.data) {
            read.error = "the value " + std::string(name) + " does not read as Wine writes values";
        }
    }
    return read;
}

// SetRegistryString for data of any type, with the same three cases: new key, replaced data, value
// added to its block.
RegistryEdit SetRegistryData(std::string_view file, std::string_view key, std::string_view name,
                             const RegistryData& data, uint64_t unixSeconds)
{
    RegistryEdit edit;
    const Parsed parsed = Parse(file);
    edit.error = parsed.error;
    const Block* block = edit.error.empty() ? FindBlock(parsed, key, edit.error) : nullptr;
    if (!edit.error.empty()) {
        return edit;
    }
    const std::string& nl = parsed.newline;
    const std::string nameText = name.empty() ? "@" : "\"" + EscapeRegistryText(name, "\"") + "\"";
    // The + 1 is the '=', so the first hex line wraps with the name counted in.
    const std::string line = nameText + "=" + FormatRegistryData(data, nameText.size() + 1, nl);
    if (block == nullptr) {
        edit.keyCreated = true;
        edit.text = WithNewKey(file, parsed, key, unixSeconds) + line + nl;
        return edit;
    }
    std::vector<ValueLines> values;
    if (!BlockValues(file, parsed, *block, values, edit.error)) {
        return edit;
    }
    for (const ValueLines& value : values) {
        if (!SameName(value.name, name)) {
            continue;
        }
        edit.previous = ReadValue(file, parsed, value);
        // Measured from the name as the file spells it, which may differ in case or escapes from
        // `name`; that text stays on the line and sets where the data wraps.
        const size_t used = value.dataAt - parsed.lines[value.first].begin;
        const Line& last = parsed.lines[value.last];
        edit.text = std::string(file.substr(0, value.dataAt)) + FormatRegistryData(data, used, nl) +
                    std::string(file.substr(last.end));
        return edit;
    }
    edit.text = InsertedInBlock(file, parsed, *block, line + nl);
    return edit;
}

// A key counts as existing when it has a block of its own or when a key below it has one. An
// unreadable file gives false.
bool RegistryKeyExists(std::string_view file, std::string_view key)
{
    const KeyPlace place = FindKey(Parse(file), key);
    return place.error.empty() && (place.block != nullptr || place.below);
}

// True for a key without values and without keys below it, and also for a key that is absent. An
// error, in the file or in the key's own value lines, gives false, so a caller that deletes on
// true leaves such a key alone.
bool RegistryKeyEmpty(std::string_view file, std::string_view key)
{
    const Parsed parsed = Parse(file);
    KeyPlace place = FindKey(parsed, key);
    std::vector<ValueLines> values;
    return place.error.empty() && !place.below &&
           (place.block == nullptr ||
            (BlockValues(file, parsed, *place.block, values, place.error) && values.empty()));
}

RegistryEdit CreateRegistryKey(std::string_view file, std::string_view key, uint64_t unixSeconds)
{
    RegistryEdit edit;
    const Parsed parsed = Parse(file);
    const KeyPlace place = FindKey(parsed, key);
    edit.error = place.error;
    if (!edit.error.empty()) {
        return edit;
    }
    // The key is there already, perhaps only as the parent of another block; the file comes back
    // unchanged and `keyCreated` stays false.
    if (place.block != nullptr || place.below) {
        edit.text = std::string(file);
        return edit;
    }
    edit.keyCreated = true;
    edit.text = WithNewKey(file, parsed, key, unixSeconds);
    return edit;
}

// Removes the key's block only when it holds no values and no key below it has a block. In the
// other cases the file comes back unchanged with `keyRemoved` false, which is not an error.
RegistryEdit RemoveEmptyRegistryKey(std::string_view file, std::string_view key)
{
    RegistryEdit edit;
    const Parsed parsed = Parse(file);
    KeyPlace place = FindKey(parsed, key);
    edit.error = place.error;
    std::vector<ValueLines> values;
    if (!edit.error.empty() ||
        (place.block != nullptr && !BlockValues(file, parsed, *place.block, values, edit.error))) {
        return edit;
    }
    edit.text = std::string(file);
    if (place.block == nullptr || place.below || !values.empty()) {
        return edit;
    }
    // The block from the blank line before it to its last line that is not blank.
    const size_t keyLine = place.block->keyLine;
    // Taking the blank line before the block undoes what WithNewKey added, so creating a key and
    // removing it again gives back a file that ended in a line end.
    const size_t begin = keyLine > 1 && LineText(file, parsed.lines[keyLine - 1]).empty()
                             ? parsed.lines[keyLine - 1].begin
                             : parsed.lines[keyLine].begin;
    size_t end = parsed.lines[keyLine].next;
    // Comment and #time lines in the block are not blank and go with it; the blank lines at its
    // end stay for the next block.
    for (size_t i = keyLine; i < place.block->endLine; ++i) {
        if (!LineText(file, parsed.lines[i]).empty()) {
            end = parsed.lines[i].next;
        }
    }
    edit.keyRemoved = true;
    edit.text = std::string(file.substr(0, begin)) + std::string(file.substr(end));
    return edit;
}

}  // namespace aa::check
