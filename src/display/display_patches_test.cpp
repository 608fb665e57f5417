// The plan applied in a real Windows process: a synthetic host image copied into memory
// whose code is read-and-execute only, as a host's code section is.
#include "display/display_patches.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/display_sites.h"
#include "support/test_pages.h"
#include "display/display_metrics.h"
#include "display/scaled_item_call.h"

namespace aa {
namespace {

using test::HostLayout;
using test::HostSites;
using test::SiteImage;
using test::TestPages;

uint32_t Address32(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// A synthetic host placed in this process: below the display-object variable (so that its
// section table can span it, as a game's image at its usual base does) or where the system
// chooses.
class ProcessHost {
public:
    explicit ProcessHost(const HostLayout& layout, bool belowDisplayVariable = true)
        : pages_(SiteImage::kSize / TestPages::kPageSize, 0xCC,
                 belowDisplayVariable ? SiteImage::kDisplayVariable : 0),
          memory_(pages_.at(0)),
          image_(Address32(memory_))
    {
        static_assert(SiteImage::kCodeStart % TestPages::kPageSize == 0 &&
                      SiteImage::kDataStart % TestPages::kPageSize == 0 &&
                      SiteImage::kSize % TestPages::kPageSize == 0);
        if (memory_ == nullptr) {
            ADD_FAILURE() << "no room for the host below the display-object variable";
            std::abort();
        }
        sites_ = test::PlaceHost(image_, layout);
        std::memcpy(memory_, image_.memory(), SiteImage::kSize);
        pages_.protect(SiteImage::kCodeStart / TestPages::kPageSize, PAGE_EXECUTE_READ,
                       (SiteImage::kDataStart - SiteImage::kCodeStart) / TestPages::kPageSize);
    }

    ImageView View() const { return {memory_, Address32(memory_)}; }
    uint32_t Word(uint32_t address) const
    {
        uint32_t value;
        std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), 4);
        return value;
    }
    // Where a call at `site` goes.
    uint32_t CallDestination(uint32_t site) const { return site + 5 + Word(site + 1); }
    uint32_t Protection(uint32_t address) const
    {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), &info,
                     sizeof info);
        return info.Protect;
    }
    const HostSites& sites() const { return sites_; }
    const SiteImage& image() const { return image_; }
    bool SameAsPlaced() const
    {
        return std::memcmp(memory_, image_.memory(), SiteImage::kSize) == 0;
    }

private:
    TestPages pages_;
    uint8_t* memory_;
    SiteImage image_;
    HostSites sites_;
};

// Every site names the plug-in's field or routine (the item calls only with `itemCalls`, else
// they keep their own destination); the host constants elsewhere stay.
void ExpectPatched(const ProcessHost& host, bool itemCalls = true)
{
    const HostSites& s = host.sites();
    EXPECT_EQ(host.Word(s.formA + 2), Address32(&DisplayMetrics.WidthF));
    EXPECT_EQ(host.Word(s.formA + 18), Address32(&DisplayMetrics.HeightF));
    EXPECT_EQ(host.Word(s.offset + 2), Address32(&DisplayMetrics.HorizontalOffset));
    EXPECT_EQ(host.Word(s.multiplies[0] + 2), Address32(&DisplayMetrics.HorizontalScale));
    EXPECT_EQ(host.Word(s.multiplies[14] + 2), host.image().HostFactor());
    EXPECT_EQ(host.Word(s.loads[1] + 2), Address32(&DisplayMetrics.HorizontalScale));
    EXPECT_EQ(host.Word(s.loads[2] + 2), host.image().HostFactor());
    const uint32_t itemRoutine = Address32(reinterpret_cast<const void*>(&ScaledItemCall));
    EXPECT_EQ(host.CallDestination(s.firstCall), itemCalls ? itemRoutine : s.firstCall + 5);
    EXPECT_EQ(host.CallDestination(s.secondCall), itemCalls ? itemRoutine : s.secondCall + 5);
    EXPECT_EQ(host.Word(s.fov + 2), Address32(&DisplayMetrics.FovMultiplier));
    EXPECT_EQ(host.Protection(s.offset), uint32_t{PAGE_EXECUTE_READ}) << "protection restored";
}

// One test: the block and FovMultiplier are process-wide, so the runs happen in sequence.
TEST(PlanFillAndWritePatches, RunsInThisProcess)
{
    // Unusable resolution: neither host nor block changes.
    {
        ProcessHost host({.width = 1920, .height = 0});
        const DisplayMetricsBlock before = DisplayMetrics;
        EXPECT_FALSE(PlanFillAndWritePatches(host.View(), 1.0f));
        EXPECT_TRUE(host.SameAsPlaced());
        EXPECT_EQ(std::memcmp(&before, &DisplayMetrics, sizeof before), 0);
    }
    // First usable run.
    ProcessHost host({.width = 1920, .height = 1080, .fovUsesHostFactor = true});
    ASSERT_TRUE(PlanFillAndWritePatches(host.View(), 1.5f));
    EXPECT_EQ(DisplayMetrics.Width, 1920);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.HorizontalScale), 0x3A99999Au);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), 0x3CFD36A2u);
    EXPECT_EQ(DisplayMetrics.ContinuationAddress, host.sites().continuation);
    ExpectPatched(host);

    // Second run at another resolution over the patched host.
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(host.image().WidthVariable())),
                "\x00\x0A\x00\x00\x38\x04\x00\x00", 8);  // 2560 x 1080
    ASSERT_TRUE(PlanFillAndWritePatches(host.View(), 1.0f));
    EXPECT_EQ(DisplayMetrics.Width, 2560);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.HorizontalOffset), 0x4378E390u);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), 0x3CFD36A2u)
        << "first run's value kept";
    ExpectPatched(host);

    // A host placed above the display-object variable cannot hold it: its item calls stay
    // the host's own, every other site is patched.
    ProcessHost above({.width = 1920, .height = 1080, .fovUsesHostFactor = true}, false);
    ASSERT_GT(above.View().base, SiteImage::kDisplayVariable) << "the system placed the host low";
    ASSERT_TRUE(PlanFillAndWritePatches(above.View(), 1.0f));
    ExpectPatched(above, false);

    // Form B gets the current values as immediates.
    ProcessHost formB({.width = 2560, .height = 1080, .form = test::Form::Immediates});
    ASSERT_TRUE(PlanFillAndWritePatches(formB.View(), 1.0f));
    EXPECT_EQ(formB.Word(formB.sites().formB + 10), std::bit_cast<uint32_t>(2560.0f));
    EXPECT_EQ(formB.Word(formB.sites().formB + 39), std::bit_cast<uint32_t>(1080.0f));
}

}  // namespace
}  // namespace aa
