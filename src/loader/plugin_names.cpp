/*
 * Both functions fold ASCII case through AsciiUpper, so acceptance and order ignore it alike.
 */
#include "loader/plugin_names.h"

#include "text/ascii_case.h"

namespace aa::loader {

bool IsPluginName(const char16_t* name)
{
    int length = 0;
    while (name[length] != 0) {
        ++length;
    }
    static const char16_t kExtension[] = u".ASI";
    // Rejects a bare ".asi" and keeps the index length - 4 from going negative.
    if (length <= 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (AsciiUpper(name[length - 4 + i]) != kExtension[i]) {
            return false;
        }
    }
    return true;
}

int ComparePluginNames(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        const char16_t x = AsciiUpper(*a);
        const char16_t y = AsciiUpper(*b);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        // Both strings end here; a mere prefix already returned -1 above.
        if (x == 0) {
            return 0;
        }
    }
}

}  // namespace aa::loader
