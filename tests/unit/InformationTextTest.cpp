#include <gtest/gtest.h>

#include "ui/InformationText.h"

namespace isp {
namespace ISP_TEST_FILE {

const FirmwareImage kNoImage{};

TEST(InformationText, VersionsStartInOneColumn) {
    const std::vector<FirmwareListEntry> list = {{"Abcd v1.00", ""}, {"Abcdefg v2.10 2026-01-01", ""}, {"Nothing", ""}};
    EXPECT_EQ(InformationText(list, kNoImage), "Abcd    v1.00\r\nAbcdefg v2.10 2026-01-01\r\nNothing\r\n");
    EXPECT_EQ(InformationText({}, kNoImage), "");
}

/// A controller image with two valid directory entries (devices 0 and 28); every other entry
/// holds bytes that are not its number.
FirmwareImage controllerImage() {
    FirmwareImage image;
    image.data.assign(411'696 + 28'704 * 20 + 7, 0xEE);
    const auto put = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), image.data.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(411'696, {0, 1, 0x07, 0x20, 0x19, 0x05, 0x31});
    put(320'496, {28, 2, 0x10, 0x20, 0x21, 0x12, 0x01});
    return image;
}

TEST(InformationText, ControllerFirmwareListsItsWirelessDevicesSortedAndAligned) {
    const std::vector<FirmwareListEntry> list = {{"Wireless controller WX-157 v1.02", ""}, {"Keypad KP-021 v3.00", ""}};
    const std::string text = InformationText(list, controllerImage());
    // The list part first, then an empty line, then 23 directory lines.
    ASSERT_EQ(text.rfind("Wireless controller WX-157 v1.02\r\nKeypad KP-021              v3.00\r\n\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n     Motion detector RM-10 v1.07 2019-05-31\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n    Wireless keypad KW-028 v2.10 2021-12-01\r\n"), std::string::npos) << text;
    // Entries whose number byte is wrong show "???" with the bytes found there; lines sort
    // byte-wise by their text without the leading blanks, so "???" comes first.
    EXPECT_NE(text.find("\r\n                       ??? v238.EE EEEE-EE-EE\r\n"), std::string::npos) << text;
    EXPECT_LT(text.find("Motion detector RM-10"), text.find("Wireless keypad KW-028"));
    EXPECT_LT(text.find("???"), text.find("Motion detector RM-10"));
    std::size_t lines = 0;
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 2u + 1u + 23u);
}

TEST(InformationText, OtherFirmwareShowsNoDirectory) {
    const std::vector<FirmwareListEntry> list = {{"Keypad KP-021 v3.00", ""}, {"Wireless controller WX-157 v1.02", ""}};
    EXPECT_EQ(InformationText(list, controllerImage()).find("???"), std::string::npos);
}

TEST(InformationText, WindowFitsTheText) {
    const auto empty = InformationTextSize("");
    EXPECT_EQ(empty.width, 10);
    EXPECT_EQ(empty.height, 27);
    const auto two = InformationTextSize("Abcd v1.00\r\nAb v2\r\n");
    EXPECT_EQ(two.width, 9 * 10 + 10);
    EXPECT_EQ(two.height, 17 * 3 + 10);
}

} // namespace
} // namespace isp
