#include <gtest/gtest.h>

#include "app/InformationText.h"

namespace isp {
namespace {

TEST(InformationText, VersionsStartInOneColumn) {
    const std::vector<FirmwareListEntry> list = {{"Abcd v1.00", ""}, {"Abcdefg v2.10 2026-01-01", ""}, {"Nothing", ""}};
    EXPECT_EQ(InformationText(list), "Abcd    v1.00\r\nAbcdefg v2.10 2026-01-01\r\nNothing\r\n");
    EXPECT_EQ(InformationText({}), "");
}

} // namespace
} // namespace isp
