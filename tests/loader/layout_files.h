// The loader tests' build files by name (the generated loader_files.h) and the small text
// helpers their folder layouts use. Windows only.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "loader_files.h"

namespace aa::test {

// A whole file's bytes (a build file or a committed text).
inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ASCII text as a wide string.
inline std::wstring Wide(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The path of name's file among files (the hosts or the proxy builds).
template <size_t N>
const char* BuildOf(const LoaderFile (&files)[N], const std::string& name)
{
    for (const LoaderFile& file : files) {
        if (name == file.name) {
            return file.path;
        }
    }
    ADD_FAILURE() << "no build for " << name;
    return "";
}

inline const char* HostOf(const std::string& name)
{
    return BuildOf(kLoaderHosts, name);
}

inline const char* ProxyOf(const std::string& name)
{
    return BuildOf(kProxies, name);
}

}  // namespace aa::test
