/*
 * Works out the load order Wine gives a DLL from the WINEDLLOVERRIDES text and the registry
 * overrides in a WineSetting, and writes command lines that make a DLL load native first.
 * SplitOverrides cuts the text into entries, FindOverride picks the mode for one name, and
 * ParseWineLoadOrder turns a mode into an order. JudgeWineLoad asks the sources in order of
 * precedence with these. MergedOverrides rebuilds the text from the same entries with one name put
 * in, for the Steam and terminal lines. The functions share no state and work on their arguments
 * alone.
 */
#include "tools/check/model/wine_overrides.h"

#include <vector>

#include "tools/check/model/dll_identity.h"
#include "text/ascii_case.h"

namespace aa::check {
namespace {

bool IsSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Disabled and Default both give an empty text, so a disabled module is shown as "dinput8=".
const char* OrderText(WineLoadOrder order)
{
    switch (order) {
        case WineLoadOrder::Native:
            return "n";
        case WineLoadOrder::NativeBuiltin:
            return "n,b";
        case WineLoadOrder::Builtin:
            return "b";
        case WineLoadOrder::BuiltinNative:
            return "b,n";
        case WineLoadOrder::Disabled:
        case WineLoadOrder::Default:
            break;
    }
    return "";
}

// One ';'-separated entry of a WINEDLLOVERRIDES text, as Wine splits it.
struct OverrideEntry {
    bool assignment = false;         // holds '=': Wine ignores an entry without one
    std::string raw;                 // the entry as written, for one without '='
    std::vector<std::string> names;  // before '=', split at ',' and ' '
    std::string mode;                // after '=', trimmed
};

// Entries keep the order of the text, duplicates included, because FindOverride lets the last one
// win. "a,b=n;;c" gives names a and b with mode "n", then "c" as a raw entry; the blank piece is
// dropped.
std::vector<OverrideEntry> SplitOverrides(std::string_view text)
{
    std::vector<OverrideEntry> entries;
    while (!text.empty()) {
        const size_t semicolon = text.find(';');
        const std::string_view piece = text.substr(0, semicolon);
        text =
            semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
        if (Trimmed(piece).empty()) {
            continue;
        }
        OverrideEntry entry;
        const size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            entry.raw = std::string(piece);
            entries.push_back(entry);
            continue;
        }
        entry.assignment = true;
        entry.mode = std::string(Trimmed(piece.substr(equals + 1)));
        std::string_view names = piece.substr(0, equals);
        while (!names.empty()) {
            const size_t end = names.find_first_of(", ");
            const std::string_view name = names.substr(0, end);
            names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
            // Neighbouring separators, as in "a, b", leave an empty name between them.
            if (!name.empty()) {
                entry.names.emplace_back(name);
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

// Only the first letter of each word counts, so "native,builtin" reads like "n,b". Words starting
// with another letter are passed over, and a text with no n or b word, the empty one included, is
// Disabled.
WineLoadOrder ParseWineLoadOrder(std::string_view text)
{
    WineLoadOrder order = WineLoadOrder::Disabled;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsSeparator(text[at])) {
            ++at;
        }
        if (at >= text.size()) {
            break;
        }
        const char c = text[at];
        if (c == 'n' || c == 'N') {
            if (order == WineLoadOrder::Disabled) {
                order = WineLoadOrder::Native;
            } else if (order == WineLoadOrder::Builtin) {
                return WineLoadOrder::BuiltinNative;
            }
        } else if (c == 'b' || c == 'B') {
            if (order == WineLoadOrder::Disabled) {
                order = WineLoadOrder::Builtin;
            } else if (order == WineLoadOrder::Native) {
                return WineLoadOrder::NativeBuiltin;
            }
        }
        // Skips the rest of the word, so "nb" is Native and not NativeBuiltin.
        while (at < text.size() && !IsSeparator(text[at])) {
            ++at;
        }
    }
    return order;
}

std::optional<std::string> FindOverride(std::string_view variable, std::string_view module)
{
    // Wine keeps one entry per name and a later entry replaces an earlier one
    // ("dinput8=n,b;dinput8=b" is "b"), so the last entry that lists the name counts.
    const std::string wanted = AsciiLowered(std::string(module));
    // Null means that no entry lists the name; an empty mode means it is listed and disabled.
    // Callers must keep the two apart.
    std::optional<std::string> mode;
    for (const OverrideEntry& entry : SplitOverrides(variable)) {
        for (const std::string& name : entry.names) {
            if (AsciiLowered(name) == wanted) {
                mode = entry.mode;
            }
        }
    }
    return mode;
}

WineJudgement JudgeWineLoad(const WineSetting& setting, std::string_view dllName)
{
    std::string stem = AsciiLowered(std::string(dllName));
    if (stem.size() > 4 && stem.ends_with(".dll")) {
        stem.resize(stem.size() - 4);
    }
    const std::string appKey =
        "HKCU\\Software\\Wine\\AppDefaults\\" + setting.exeName + "\\DllOverrides";
    const std::string prefixKey = "HKCU\\Software\\Wine\\DllOverrides";
    // The starred name goes through all the sources before the plain one: "*dinput8" in the
    // prefix-wide registry key beats "dinput8" in the variable. For one name, the variable comes
    // before the program's own key, and that before the prefix-wide key.
    for (const std::string& module : {"*" + stem, stem}) {
        if (setting.variable) {
            if (const std::optional<std::string> mode = FindOverride(*setting.variable, module)) {
                const WineLoadOrder order = ParseWineLoadOrder(*mode);
                // Shows the order as parsed, so "native,builtin" appears as "n,b"; the registry's
                // text below is quoted as written.
                return {order, "WINEDLLOVERRIDES", module + "=" + OrderText(order)};
            }
        }
        for (const auto* registry : {&setting.app, &setting.prefixWide}) {
            const auto found = registry->find(module);
            if (found != registry->end()) {
                return {ParseWineLoadOrder(found->second),
                        registry == &setting.app ? appKey : prefixKey,
                        module + " = \"" + found->second + "\""};
            }
        }
    }
    return {WineLoadOrder::Default, "Wine's default", ""};
}

// Gives the text with `stem` listed once, native then builtin, and the other names kept with their
// modes. For dinput8, "dinput8=b;d3d9=n,b" becomes "d3d9,dinput8=n,b": the first entry loses its
// only name and vanishes, and the name joins the second. A null or empty text gives "dinput8=n,b".
std::string MergedOverrides(const std::optional<std::string>& seen, std::string_view stem)
{
    const std::string wanted = AsciiLowered(std::string(stem));
    auto isStem = [&](const std::string& name) {
        const std::string lower = AsciiLowered(name);
        return lower == wanted || lower == "*" + wanted;
    };
    std::vector<OverrideEntry> entries = SplitOverrides(seen ? *seen : "");
    // Starred mentions count too: in "*dinput8=b;dinput8=n,b" the plain entry is right but the
    // starred one would win, so the text must be rebuilt.
    size_t mentions = 0;
    for (const OverrideEntry& entry : entries) {
        for (const std::string& name : entry.names) {
            mentions += isStem(name) ? 1 : 0;
        }
    }
    // Where `stem` goes: its own place in a native-then-builtin entry, else the end of the
    // first such entry, else an entry of its own.
    std::optional<std::pair<size_t, size_t>> place;
    for (size_t e = 0; e < entries.size() && !place; ++e) {
        const OverrideEntry& entry = entries[e];
        if (!entry.assignment || ParseWineLoadOrder(entry.mode) != WineLoadOrder::NativeBuiltin) {
            continue;
        }
        for (size_t n = 0; n < entry.names.size(); ++n) {
            if (AsciiLowered(entry.names[n]) == wanted) {
                place = {e, n};
                break;
            }
        }
    }
    // The text already says what is wanted and goes back untouched, spacing included. `seen`
    // cannot be null here, as a place is found only in its entries.
    if (place && mentions == 1) {
        return *seen;
    }
    std::string name = place ? entries[place->first].names[place->second] : wanted;
    if (!place) {
        for (size_t e = 0; e < entries.size() && !place; ++e) {
            if (entries[e].assignment &&
                ParseWineLoadOrder(entries[e].mode) == WineLoadOrder::NativeBuiltin) {
                // One past the last name means the end of the entry; the rebuilding loop runs to n
                // == names.size() to reach it.
                place = {e, entries[e].names.size()};
            }
        }
    }
    std::string merged;
    bool placed = false;
    for (size_t e = 0; e < entries.size(); ++e) {
        const OverrideEntry& entry = entries[e];
        if (!entry.assignment) {
            merged += (merged.empty() ? "" : ";") + entry.raw;
            continue;
        }
        std::string names;
        for (size_t n = 0; n <= entry.names.size(); ++n) {
            if (place && place->first == e && place->second == n && !placed) {
                names += (names.empty() ? "" : ",") + name;
                placed = true;
            }
            // Drops every mention of the stem, starred or plain; the one to keep was added just
            // above from `name`, in the letter case it was written in.
            if (n < entry.names.size() && !isStem(entry.names[n])) {
                names += (names.empty() ? "" : ",") + entry.names[n];
            }
        }
        if (!names.empty()) {
            merged += (merged.empty() ? "" : ";") + names + "=" + entry.mode;
        }
    }
    if (!placed) {
        merged += (merged.empty() ? "" : ";") + wanted + "=n,b";
    }
    return merged;
}

std::string SteamOverrideLine(const std::string& stem, const WineSetting& wine)
{
    // Launch options already set are extended from their own variable, and what else they hold is
    // kept behind it. Without them, Steam puts the game's command in place of %command%.
    if (wine.launch) {
        return "WINEDLLOVERRIDES=\"" + MergedOverrides(wine.launch->variable, stem) + "\" " +
               wine.launch->rest;
    }
    return "WINEDLLOVERRIDES=\"" + MergedOverrides(wine.variable, stem) + "\" %command%";
}

// Gives the launch options' entry that stops the native DLL from coming first, such as
// "dinput8=b", or null when there is none. The starred name is asked first, as in JudgeWineLoad,
// and the first one found decides.
std::optional<std::string> LaunchOptionsKeepOut(const WineSetting& wine, std::string_view stem)
{
    if (!wine.launch || !wine.launch->variable) {
        return std::nullopt;
    }
    std::string starred = "*";
    starred += stem;
    for (const std::string& module : {starred, std::string(stem)}) {
        const std::optional<std::string> mode = FindOverride(*wine.launch->variable, module);
        if (!mode) {
            continue;
        }
        // The whole setting is judged as well, because a starred registry entry can outrank a
        // plain one in the launch options.
        if (LoadsNativeFirst(ParseWineLoadOrder(*mode)) ||
            LoadsNativeFirst(JudgeWineLoad(wine, std::string(stem) + ".dll").order)) {
            return std::nullopt;
        }
        return module + "=" + *mode;
    }
    return std::nullopt;
}

// Gives no line under Proton or when there are launch options. The program's name is quoted so
// that blanks in it do not split it.
std::optional<std::string> TerminalOverrideLine(const std::string& stem, const WineSetting& wine)
{
    if (wine.proton || wine.launch) {
        return std::nullopt;
    }
    return "WINEDLLOVERRIDES=\"" + MergedOverrides(wine.variable, stem) + "\" wine \"" +
           wine.exeName + "\"";
}

}  // namespace aa::check
