#include "loader/plugin_names.h"

namespace aa::loader {
namespace {

// The code unit with a-z folded to A-Z.
char16_t Folded(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

}  // namespace

bool IsPluginName(const char16_t* name)
{
    int length = 0;
    while (name[length] != 0) {
        ++length;
    }
    static const char16_t kExtension[] = u".ASI";
    if (length <= 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (Folded(name[length - 4 + i]) != kExtension[i]) {
            return false;
        }
    }
    return true;
}

int ComparePluginNames(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        const char16_t x = Folded(*a);
        const char16_t y = Folded(*b);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        if (x == 0) {
            return 0;
        }
    }
}

}  // namespace aa::loader
