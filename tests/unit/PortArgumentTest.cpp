/*
 * Checks how a port argument is recognised: either as a whole decimal number from 1 to 256 or as
 * an absolute device path.
 */
#include <gtest/gtest.h>

#include "app/Startup.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(PortArgument, NumberFrom1To256ParsedWhole) {
    struct Case {
        const char* text;
        bool valid;
        int value;
    };
    const Case cases[] = {
        {"1", true, 1},     {"5", true, 5},     {"256", true, 256}, {"0", false, 0},    {"257", false, 257},
        {"300", false, 300}, {"-5", false, -5}, {"5a", false, 0},   {"5 ", false, 0},   {"", false, 0},
        {"COM5", false, 0}, {"OVERWRITE", false, 0},
    };
    for (const Case& c : cases) {
        // The start value lies outside the valid range, so a parser that accepts without storing
        // is caught. After a refusal the stored value is not compared.
        int value = -1;
        EXPECT_EQ(parsePortNumber(c.text, value), c.valid) << c.text;
        if (c.valid) EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(PortArgument, AbsoluteDevicePathsNameTheDevice) {
    EXPECT_TRUE(isDevicePath("/dev/ttyUSB0"));
    EXPECT_TRUE(isDevicePath("/tmp/isp-pty"));
    EXPECT_FALSE(isDevicePath("dev/ttyUSB0"));
    // A lone slash is absolute but names nothing below the root.
    EXPECT_FALSE(isDevicePath("/"));
    EXPECT_FALSE(isDevicePath("5"));
}

} // namespace
} // namespace isp
