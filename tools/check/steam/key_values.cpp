/*
 * Parses key-value text into a tree of blocks and looks entries up in that tree by key or by a
 * path of keys. A Reader makes one pass over the text: Next cuts it into tokens, and ReadEntries
 * pairs keys with values, calling itself for each nested block. Both share the read position, the
 * line counter and the error text, so tokens must be taken strictly in order. The tree is handed
 * out after the whole text has been read without an error. Lookups return pointers into the tree,
 * which stay good while it lives unchanged.
 */
#include "tools/check/steam/key_values.h"

#include "text/ascii_case.h"

namespace aa::check {
namespace {

// The sizes are compared first because the second call reads a.size() characters from both views.
bool EqualKeys(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && EqualIgnoringAsciiCase(a.data(), b.data(), a.size());
}

// Serves one read: the position and line counter are never reset, so each text needs its own
// Reader. It holds a view, so the text must stay alive until Run returns.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    KeyValuesRead Run()
    {
        KeyValuesRead result;
        // This error has no line prefix and leaves errorLine at 0, since nothing was read. The
        // shift turns bytes into MiB: 64 << 20 bytes prints as 64.
        if (text_.size() > kKeyValuesMaxBytes) {
            result.error =
                "the file is larger than " + std::to_string(kKeyValuesMaxBytes >> 20) + " MiB";
            return result;
        }
        // On a text shorter than three bytes substr gives what there is, so the comparison fails
        // without reading past the end.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            at_ = 3;
        }
        KeyValueBlock root;
        // The tree is built in a local and moved out on success, which keeps half-read entries
        // from reaching the caller.
        if (ReadEntries(root, 0, 0)) {
            result.root = std::move(root);
        } else {
            result.error = "line " + std::to_string(line_) + ": " + error_;
            result.errorLine = line_;
        }
        return result;
    }

private:
    // Bad means Next has already set error_. End is no error by itself: ReadEntries accepts it at
    // depth 0 and rejects it inside a block.
    enum class Token { End, Text, Open, Close, Bad };

    bool Fail(const std::string& why)
    {
        error_ = why;
        return false;
    }

    // Skips white space and comments.
    void SkipSpace()
    {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
                while (at_ < text_.size() && text_[at_] != '\n') {
                    ++at_;
                }
            } else {
                break;
            }
        }
    }

    // Fills `word` for Text; Open, Close and End leave its old content, so callers must look at
    // the token first.
    Token Next(std::string& word)
    {
        SkipSpace();
        if (at_ >= text_.size()) {
            return Token::End;
        }
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            return Token::Open;
        }
        if (c == '}') {
            ++at_;
            return Token::Close;
        }
        word.clear();
        if (c == '"') {
            ++at_;
            while (at_ < text_.size() && text_[at_] != '"') {
                char d = text_[at_++];
                if (d == '\n') {
                    // Line breaks inside quotes count too, or the lines reported further down
                    // would be too small.
                    ++line_;
                } else if (d == '\\' && at_ < text_.size()) {
                    const char e = text_[at_];
                    // Taking the escaped quote here keeps the loop from seeing it as the closing
                    // one. With an unknown escape the backslash stays and the next character is
                    // read normally, so a\qb comes out unchanged.
                    if (e == '\\' || e == '"') {
                        d = e;
                        ++at_;
                    } else if (e == 'n') {
                        d = '\n';
                        ++at_;
                    } else if (e == 't') {
                        d = '\t';
                        ++at_;
                    }
                }
                word.push_back(d);
            }
            if (at_ >= text_.size()) {
                error_ = "the file ends inside a quoted text";
                return Token::Bad;
            }
            ++at_;
            return Token::Text;
        }
        // A word without quotes runs to white space, a brace or a quote.
        while (at_ < text_.size()) {
            // The first character is already known not to be a stop character, so at least one is
            // consumed and the reader always advances. A // in the middle of a word does not end
            // it: a//b is one word.
            const char d = text_[at_];
            if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == '{' || d == '}' ||
                d == '"') {
                break;
            }
            word.push_back(d);
            ++at_;
        }
        return Token::Text;
    }

    // Reads entries into `block` up to its closing brace (depth > 0) or the file's end.
    bool ReadEntries(KeyValueBlock& block, int depth, int openedOn)
    {
        std::string word;
        for (;;) {
            const Token token = Next(word);
            if (token == Token::Bad) {
                return false;
            }
            if (token == Token::End) {
                if (depth == 0) {
                    return true;
                }
                return Fail("the file ends before the '}' of the block opened on line " +
                            std::to_string(openedOn));
            }
            if (token == Token::Close) {
                if (depth == 0) {
                    return Fail("a '}' that closes no block");
                }
                return true;
            }
            if (token == Token::Open) {
                return Fail("a '{' where a key was expected");
            }
            KeyValue entry;
            // The moved-from `word` can be reused because Next clears it before adding text.
            entry.key = std::move(word);
            // Saved before the value is read, since finding the value may cross line breaks and
            // move line_ on.
            entry.line = line_;
            const Token value = Next(word);
            if (value == Token::Bad) {
                return false;
            }
            if (value == Token::Text) {
                entry.value = std::move(word);
            } else if (value == Token::Open) {
                // Limits the recursion. The top level is depth 0, so the 64th nested block passes
                // (64 > 64 is false) and the 65th fails.
                if (depth + 1 > kKeyValuesMaxDepth) {
                    return Fail("blocks nested more than " + std::to_string(kKeyValuesMaxDepth) +
                                " deep");
                }
                KeyValueBlock inner;
                // line_ is still the line of the '{' here, which may be below the key's line; the
                // "opened on line" error reports it.
                if (!ReadEntries(inner, depth + 1, line_)) {
                    return false;
                }
                entry.value = std::move(inner);
            } else if (value == Token::End) {
                return Fail("the file ends after the key \"" + entry.key + "\"");
            } else {
                return Fail("a '}' where the value of \"" + entry.key + "\" was expected");
            }
            block.entries.push_back(std::move(entry));
        }
    }

    std::string_view text_;
    size_t at_ = 0;
    // One more than the number of '\n' passed so far; "\r\n" therefore counts once.
    int line_ = 1;
    std::string error_;
};

}  // namespace

const KeyValue* KeyValueBlock::Find(std::string_view key) const
{
    for (const KeyValue& entry : entries) {
        if (EqualKeys(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

// Follows the first match at each level and never goes back to a later entry with the same key. A
// text value sets `block` to null, so one more key after it gives nullptr, as does an empty path.
const KeyValue* KeyValueBlock::FindPath(std::initializer_list<std::string_view> path) const
{
    const KeyValueBlock* block = this;
    const KeyValue* found = nullptr;
    for (const std::string_view key : path) {
        if (block == nullptr) {
            return nullptr;
        }
        found = block->Find(key);
        if (found == nullptr) {
            return nullptr;
        }
        block = found->AsBlock();
    }
    return found;
}

// Returns a copy, which may outlive the tree. An empty text is a value and differs from nullopt.
std::optional<std::string> KeyValueBlock::Text(std::initializer_list<std::string_view> path) const
{
    const KeyValue* found = FindPath(path);
    if (found == nullptr || found->AsText() == nullptr) {
        return std::nullopt;
    }
    return *found->AsText();
}

const KeyValueBlock* KeyValueBlock::Block(std::initializer_list<std::string_view> path) const
{
    const KeyValue* found = FindPath(path);
    return found == nullptr ? nullptr : found->AsBlock();
}

KeyValuesRead ReadKeyValues(std::string_view text)
{
    return Reader(text).Run();
}

}  // namespace aa::check
