// The settings file that the release ships holds every setting at its default.
#include <gtest/gtest.h>

#include "settings/ini_reader.h"
#include "settings/setting_value.h"

namespace aa {
namespace {

TEST(ShippedSettings, HoldEverySettingAtItsDefault)
{
    IniReader reader;
    ASSERT_TRUE(reader.LoadFromFile(ANYASPECT_SHIPPED_INI));
    const IniReader::SectionMap expected = {{"MAIN", {{"SkipIntro", "1"}, {"FOVFactor", "1.0"}}}};
    EXPECT_EQ(reader.Sections(), expected);
    EXPECT_EQ(ReadIntegerSetting(reader, "MAIN", "SkipIntro", -5), 1);
    EXPECT_EQ(ReadFloatSetting(reader, "MAIN", "FOVFactor", 7.5f), 1.0f);
}

}  // namespace
}  // namespace aa
