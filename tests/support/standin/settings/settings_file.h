// Test-only stand-in for the settings file's interface (see ../patterns/byte_pattern.h):
// every read answers its default.
#pragma once

#include <cstdint>

namespace aa {

class SettingsFile {
public:
    explicit SettingsFile(const char*) {}
    int32_t ReadInteger(const char*, const char*, int32_t fallback) { return fallback; }
    float ReadFloat(const char*, const char*, float fallback) { return fallback; }
};

}  // namespace aa
