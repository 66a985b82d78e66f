/*
 * Puts the built-in image bytes into a resource set under one name, opens that name through the
 * loader and checks the decoded image, its version record and the device type.
 */
#include <gtest/gtest.h>

#include "app/BuiltinImages.h"
#include "app/EmbeddedResources.h"
#include "programming/run/FirmwareLoader.h"
#include "support/LoaderFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

class BuiltinImages : public test::LoaderFixture {};

TEST_F(BuiltinImages, TheLegacyImageReadsWithTheDefaultSeedsAsA32KbImageOfNoType) {
    EmbeddedResources resources({{"PELIX7", builtinPelix7()}});
    tool.resources = &resources;
    op.pickTag(40); // the image names no device
    OpenFile(tool, "pelix7", 32'772, 0);
    const FirmwareImage& image = tool.firmware.image;
    ASSERT_EQ(image.data.size(), 32'768u) << "the stored bytes decipher and check";
    EXPECT_EQ(image.layout, 32'768u);
    // The record begins with a zero byte, so its length 2 is passed along; taken as a plain
    // literal, the string would end at that zero and be empty.
    EXPECT_EQ(image.versionRecord, std::string("\x00\x02", 2) + "2.01 24MHz");
    EXPECT_TRUE(image.clock24MHz);
    EXPECT_EQ(tool.run.deviceType, 40);
    EXPECT_EQ(op.choices.size(), 1u);
    EXPECT_FALSE(resources.find("PELIX8").has_value());
}

} // namespace
} // namespace isp
