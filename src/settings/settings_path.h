// Where the settings file lies, from the plug-in's module path and the file name asked for.
// Generic over the character type: the Windows build resolves wide paths, tests use bytes.
#pragma once

#include <string>
#include <string_view>

namespace aa {

// - A file name holding ':' anywhere is the path as it stands.
// - Another non-empty file name joins the module's folder (the module path up to and
//   including its last '\'), or stands alone when the module path holds no '\'.
// - The empty file name gives the module path cut before its last '.' (sought in the whole
//   path) followed by ".ini", or the whole module path followed by ".ini" when it holds no '.'.
template <class Char>
std::basic_string<Char> ResolveSettingsPath(std::basic_string_view<Char> modulePath,
                                            std::basic_string_view<Char> fileName)
{
    using String = std::basic_string<Char>;
    if (fileName.find(Char(':')) != fileName.npos) {
        return String(fileName);
    }
    if (!fileName.empty()) {
        const size_t separator = modulePath.rfind(Char('\\'));
        if (separator == modulePath.npos) {
            return String(fileName);
        }
        return String(modulePath.substr(0, separator + 1)).append(fileName);
    }
    const Char extension[] = {Char('.'), Char('i'), Char('n'), Char('i'), Char(0)};
    return String(modulePath.substr(0, modulePath.rfind(Char('.')))).append(extension);
}

}  // namespace aa
