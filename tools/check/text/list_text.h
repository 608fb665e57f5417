// A list in a sentence: the items joined by ", ", or a word for none. Platform-neutral.
#pragma once

#include <string>
#include <vector>

namespace aa::check {

inline std::string ListText(const std::vector<std::string>& items, const std::string& none)
{
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out.empty() ? none : out;
}

}  // namespace aa::check
