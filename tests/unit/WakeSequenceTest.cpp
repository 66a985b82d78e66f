/*
 * Records when the simulated device hears each byte of the wake sequence, then checks the count,
 * the spacing and that input arriving meanwhile is dropped.
 */
#include <gtest/gtest.h>

#include "link/session/WakeSequence.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;

TEST(WakeSequence, EightFFWithThePauseBeforeTheLastDiscardingWhatArrives) {
    test::LinkFixture f(1);
    std::vector<std::uint32_t> heardAt;
    f.line.device().onReceive = [&](std::uint8_t, const sim::LineSettings&) {
        heardAt.push_back(f.host.tickMs());
        // Answers after the seventh byte, so the text arrives during the pause before the eighth.
        if (heardAt.size() == 7) f.line.device().send("xyz");
    };
    WakeSequence(f.tool);
    f.host.sleepMs(5);
    EXPECT_EQ(f.written(), Bytes(8, 0xFF));
    ASSERT_EQ(heardAt.size(), 8u);
    EXPECT_GE(heardAt[7] - heardAt[6], 200u);
    EXPECT_LE(heardAt[6] - heardAt[0], 1u);
    EXPECT_TRUE(f.receive(10).empty()) << "the answer during the pause was discarded";
}

} // namespace
} // namespace isp
