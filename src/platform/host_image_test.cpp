#include "platform/host_image.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "patterns/image_region.h"

namespace aa {
namespace {

// The test executable is itself the process's main module: its base holds an MZ header and
// its search region ends at the end of its own code section.
TEST(HostImageBase, IsTheMainModuleAndItsCodeRegionHoldsThisFunction)
{
    const uint32_t base = HostImageBase();
    ASSERT_NE(base, 0u);
    const auto* image = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(base));
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'Z');
    const uint32_t end = base + SearchRegionEndOffset(image);
    const auto here = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&HostImageBase));
    EXPECT_GT(here, base);
    EXPECT_LT(here, end);
}

}  // namespace
}  // namespace aa
