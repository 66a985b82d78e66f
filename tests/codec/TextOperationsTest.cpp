/*
 * Holds two text helpers to fixed results: decimal padding on the left, and upper-casing that
 * leaves bytes outside a to z alone.
 */
#include <gtest/gtest.h>

#include "link/TextOperations.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(DecimalText, RightAlignsInTheMinimumWidthAndNeverCuts) {
    struct Case {
        std::int64_t value;
        unsigned width;
        const char* text;
    };
    // The width is a minimum: -120 in width 2 keeps its four characters.
    const Case cases[] = {{5, 3, "  5"}, {0, 0, "0"}, {1234, 2, "1234"}, {1234, 4, "1234"},
                          {-7, 4, "  -7"}, {-120, 2, "-120"}, {4294967295, 11, " 4294967295"}};
    for (const Case& c : cases) EXPECT_EQ(DecimalText(c.value, c.width), c.text) << c.value << " in " << c.width;
}

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(UpperCase("isp ready"), "ISP READY");
    // The length 9 carries the comparison past the embedded zero.
    EXPECT_EQ(UpperCase(std::string("az{`@[\x00\xE4\xFF", 9)), std::string("AZ{`@[\x00\xE4\xFF", 9));
}

} // namespace
} // namespace isp
