// Bytes as the reports show them: two upper-case hexadecimal digits each, separated by a space
// ("75 05"). Platform-neutral.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace aa::check {

std::string HexBytes(std::span<const uint8_t> bytes);

}  // namespace aa::check
