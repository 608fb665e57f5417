// The plug-in's patterns search the host executable.
#include "patterns/byte_pattern.h"
#include "platform/host_image.h"

namespace aa {

ImageView HostImageView()
{
    const uint32_t base = HostImageBase();
    return {reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(base)), base};
}

BytePattern::BytePattern(const char* text) : BytePattern(text, HostImageView()) {}

BytePattern::BytePattern(const std::string& text) : BytePattern(text, HostImageView()) {}

}  // namespace aa
