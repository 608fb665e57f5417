// The text that every build of the project's plug-in loader carries in its file, by which the
// loader itself (for a next DLL in a chain) and the install checker tell it from other DLLs
// under the same names. Platform-neutral.
#pragma once

namespace aa::loader {

inline constexpr char kLoaderMarker[] = "AnyAspect plug-in loader";

}  // namespace aa::loader
