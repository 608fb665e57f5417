/*
 * Reads a launch options line for the environment variables set before %command%, and rewrites
 * such a line without a given variable. Both jobs first split the line into words and find the
 * %command% word. Reading then walks the words before it and gives up with a reason in `unclear`
 * when it meets something it does not evaluate, such as an operator or an expansion. Rewriting
 * uses the word positions to cut pieces out of the original text, so the quoting of what remains
 * is untouched.
 */
#include "tools/check/steam/launch_options.h"

namespace aa::check {
namespace {

// Carries two views of a word: `begin` and `end` index the raw line, quotes included, while `text`
// has them removed, so their lengths may differ. When nameLength is above 0, text[nameLength] is
// the '=', which makes the value start at nameLength + 1.
struct Word {
    size_t begin = 0, end = 0;  // where it stands in the line
    std::string text;           // after quote removal
    size_t nameLength = 0;      // an assignment's unquoted "NAME" before '=', else 0
    bool expands = false;       // holds $ or ` outside single quotes
    bool operatorAt = false;    // the word is a shell operator (; & | < > ( ))
};

// A digit is refused as the first character, so 1A=x is an ordinary word while A1=x is an
// assignment.
bool IsNameChar(char c, bool first)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (!first && c >= '0' && c <= '9');
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsOperator(char c)
{
    return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}

// Splits the line into words as the shell does; false with `why` on an unclosed quote.
bool SplitWords(std::string_view line, std::vector<Word>& words, std::string& why)
{
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
        if (at >= line.size()) {
            break;
        }
        Word word;
        word.begin = at;
        // Each operator character becomes a word of its own, even without blanks around it: a&&b
        // gives four words.
        if (IsOperator(line[at])) {
            word.text = std::string(1, line[at++]);
            word.end = at;
            word.operatorAt = true;
            words.push_back(std::move(word));
            continue;
        }
        bool quotedYet = false;  // a quote seen: the name part of an assignment has ended
        while (at < line.size() && !IsBlank(line[at]) && !IsOperator(line[at])) {
            const char c = line[at];
            if (c == '\'') {
                // Nothing is special between single quotes, so the next ' ends them, and a $
                // inside does not set `expands`.
                const size_t end = line.find('\'', at + 1);
                if (end == std::string_view::npos) {
                    why = "a ' that is not closed";
                    return false;
                }
                word.text.append(line.substr(at + 1, end - at - 1));
                at = end + 1;
                quotedYet = true;
            } else if (c == '"') {
                ++at;
                for (;;) {
                    if (at >= line.size()) {
                        why = "a \" that is not closed";
                        return false;
                    }
                    const char d = line[at];
                    if (d == '"') {
                        ++at;
                        break;
                    }
                    // In double quotes a backslash escapes just these four characters; before any
                    // other it stays in the text. An escaped $ skips the check below and so does
                    // not count as an expansion.
                    if (d == '\\' && at + 1 < line.size() &&
                        (line[at + 1] == '"' || line[at + 1] == '\\' || line[at + 1] == '$' ||
                         line[at + 1] == '`')) {
                        word.text.push_back(line[at + 1]);
                        at += 2;
                        continue;
                    }
                    if (d == '$' || d == '`') {
                        word.expands = true;
                    }
                    word.text.push_back(d);
                    ++at;
                }
                quotedYet = true;
            } else if (c == '\\') {
                if (at + 1 < line.size()) {
                    word.text.push_back(line[at + 1]);
                }
                // With a backslash as the last character this steps one past the end of the line,
                // which is why `end` is clamped below.
                at += 2;
                quotedYet = true;
            } else {
                if (c == '$' || c == '`') {
                    word.expands = true;
                }
                // Only the first '=' can end a name: A=b=c gives the name A and the value b=c. A
                // quote or backslash before the '=' rules an assignment out, but one after it is
                // fine, as in A='x y'.
                if (c == '=' && !quotedYet && word.nameLength == 0 && !word.text.empty()) {
                    bool name = true;
                    for (size_t i = 0; i < word.text.size(); ++i) {
                        name = name && IsNameChar(word.text[i], i == 0);
                    }
                    if (name) {
                        word.nameLength = word.text.size();
                    }
                }
                word.text.push_back(c);
                ++at;
            }
        }
        word.end = at < line.size() ? at : line.size();
        words.push_back(std::move(word));
    }
    return true;
}

// The index of the word %command%; words.size() when there is none.
size_t CommandWord(const std::vector<Word>& words)
{
    for (size_t i = 0; i < words.size(); ++i) {
        // Compared after quote removal and as a whole word, so "%command%" in quotes counts and
        // x%command% does not.
        if (!words[i].operatorAt && words[i].text == "%command%") {
            return i;
        }
    }
    return words.size();
}

}  // namespace

std::optional<std::string> LaunchOptions::Variable(std::string_view name) const
{
    std::optional<std::string> value;
    for (const auto& [key, text] : variables) {
        if (key == name) {
            // No early exit, so the last assignment wins: with A=1 A=2 the answer is 2.
            value = text;
        }
    }
    return value;
}

LaunchOptions ReadLaunchOptions(std::string_view line)
{
    LaunchOptions options;
    std::vector<Word> words;
    if (!SplitWords(line, words, options.unclear)) {
        return options;
    }
    const size_t command = CommandWord(words);
    if (command == words.size()) {
        return options;  // the text is the game's arguments
    }
    options.runsCommand = true;
    // Before %command%: the shell's assignments, then at most one command word (env takes
    // more assignments; another program, a wrapper, passes the environment on).
    enum class Place { Assignments, AfterEnv, AfterProgram } place = Place::Assignments;
    std::string program;
    // Collected apart and moved into the result at the end, so an early return with `unclear` set
    // hands out no partial list.
    std::vector<std::pair<std::string, std::string>> variables;
    for (size_t i = 0; i < command; ++i) {
        const Word& word = words[i];
        if (word.operatorAt) {
            options.unclear = "a '" + word.text + "' before %command%";
            return options;
        }
        // The value would depend on the shell's own state, so the line is reported as unclear
        // instead of passing on the raw text.
        if (word.expands) {
            options.unclear = "an expansion ($ or `) in \"" + word.text + "\"";
            return options;
        }
        // For A=1 env B=2 wrap %command%, A is taken as a plain assignment, env switches to
        // AfterEnv, B is taken there, and wrap becomes the program. A NAME=value word after wrap
        // would be an argument to it, so it is reported as unclear.
        if (word.nameLength > 0 && place != Place::AfterProgram) {
            variables.emplace_back(word.text.substr(0, word.nameLength),
                                   word.text.substr(word.nameLength + 1));
        } else if (word.nameLength > 0) {
            options.unclear = "\"" + word.text + "\" after the program \"" + program + "\"";
            return options;
        } else if (place == Place::Assignments && word.text == "env") {
            place = Place::AfterEnv;
        } else if (place == Place::AfterEnv && !word.text.empty() && word.text[0] == '-') {
            options.unclear = "the option \"" + word.text + "\" of env";
            return options;
        } else if (place != Place::AfterProgram) {
            // Further plain words are the program's arguments and match no branch, so they are
            // passed over.
            place = Place::AfterProgram;
            program = word.text;
        }
    }
    options.variables = std::move(variables);
    return options;
}

std::string LaunchLineWithout(std::string_view line, std::string_view name)
{
    std::vector<Word> words;
    std::string why;
    if (!SplitWords(line, words, why)) {
        // With an unclosed quote the word positions are incomplete, so the line comes back
        // unchanged.
        return std::string(line);
    }
    const size_t command = CommandWord(words);
    if (command == words.size()) {
        // Without %command% the text is the game's arguments, so it goes after the added word:
        // -novid becomes %command% -novid.
        return words.empty() ? "%command%" : "%command% " + std::string(line);
    }
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i < command; ++i) {
        const Word& word = words[i];
        if (word.operatorAt || word.nameLength == 0 ||
            word.text.substr(0, word.nameLength) != name) {
            continue;
        }
        // Copies the raw text between cuts. Removing A from A=1 B='x y' %command% copies nothing
        // before A, skips it and its blank, and leaves B='x y' %command% with its quotes.
        out.append(line.substr(copied, word.begin - copied));
        copied = word.end;
        while (copied < line.size() && IsBlank(line[copied])) {
            ++copied;
        }
    }
    // Adds the rest, including %command% and the arguments after it, where a NAME=value word is
    // left alone.
    out.append(line.substr(copied));
    const size_t first = out.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? "" : out.substr(first);
}

}  // namespace aa::check
