#include "tools/check/model/wine_overrides.h"

#include "tools/check/model/dll_identity.h"
#include "text/ascii_case.h"

namespace aa::check {
namespace {

bool IsSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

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

}  // namespace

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
    std::optional<std::string> found;
    while (!variable.empty()) {
        const size_t semicolon = variable.find(';');
        const std::string_view entry = variable.substr(0, semicolon);
        variable = semicolon == std::string_view::npos ? std::string_view()
                                                       : variable.substr(semicolon + 1);
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        std::string_view names = entry.substr(0, equals);
        while (!names.empty()) {
            const size_t comma = names.find(',');
            const std::string_view name = Trimmed(names.substr(0, comma));
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
            if (AsciiLowered(std::string(name)) == wanted) {
                found = std::string(Trimmed(entry.substr(equals + 1)));
            }
        }
    }
    return found;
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
    for (const std::string& module : {"*" + stem, stem}) {
        if (setting.variable) {
            if (const std::optional<std::string> mode = FindOverride(*setting.variable, module)) {
                const WineLoadOrder order = ParseWineLoadOrder(*mode);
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

}  // namespace aa::check
