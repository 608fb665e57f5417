// The values the stand-in patcher gives the host's factor multiplications and FOV site.
#pragma once

namespace aa::test {

inline constexpr float kStandinScale = 0.25f;
inline constexpr float kStandinFov = 0.5f;

}  // namespace aa::test
