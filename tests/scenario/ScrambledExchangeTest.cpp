#include <gtest/gtest.h>

#include <random>

#include "link/session/StartScrambling.h"
#include "programming/run/CommandWithAck.h"
#include "support/BootLoaderFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;

TEST(ScrambledExchangeScenario, ToolAndBootLoaderStayInStepOverThousandsOfCommands) {
    test::BootLoaderFixture f;
    std::mt19937 random(11);
    std::vector<Bytes> sent;
    for (int n = 0; n < 3000; ++n) {
        // A new agreement now and then, as the runs make at each phase.
        if (n % 700 == 0) StartScrambling(f.tool);
        // Up to 255 bytes, many of them zero, so packets are stuffed and sent in pieces.
        Bytes payload(random() % 256);
        for (auto& b : payload) b = random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(random());
        CommandWithAck(f.tool, payload, false, 0);
        ASSERT_FALSE(f.tool.run.timedOut) << "command " << n;
        sent.push_back(std::move(payload));
    }
    EXPECT_EQ(f.loader.count(sim::Heard::BadPacket), 0u);
    EXPECT_EQ(f.loader.count(sim::Heard::Agree), 5u);
    EXPECT_TRUE(f.loader.commands() == sent);
    EXPECT_EQ(f.loader.scrambler().state, f.tool.run.scrambleState);
    EXPECT_TRUE(f.op.questions.empty());
}

} // namespace
} // namespace isp
