// The second pass of the devices that finish an update by themselves: the tool listens at the
// family's speed for its sign of life, within the family's limit.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "programming/memory/AwaitSelfFinish.h"
#include "support/SerialFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

struct FinishCase {
    std::uint16_t type;
    std::string said;               ///< what the device sends, 2 s into the wait; empty: nothing
    std::uint32_t saidAt;           ///< at this speed
    std::optional<std::uint32_t> givesUpAfterMs; ///< nothing: the wait ends as soon as it is said
};

class SelfFinishWait : public testing::TestWithParam<FinishCase> {};

TEST_P(SelfFinishWait, EndsOnItsSignOrGivesUpAtItsLimit) {
    const FinishCase& c = GetParam();
    test::SerialFixture f;
    f.tool.run.deviceType = c.type;
    f.tool.run.pass.promptPowerCycle = true;
    f.open("COM1", 1, 'N');
    const std::uint32_t start = f.host.tickMs();
    if (!c.said.empty()) {
        f.host.after(2'000, [&] {
            f.line.device().listen({c.saidAt, SerialParity::None});
            f.line.device().send(c.said);
        });
    }

    const SelfFinish result = AwaitSelfFinish(f.tool);

    const std::uint32_t took = f.host.tickMs() - start;
    if (c.givesUpAfterMs) {
        EXPECT_EQ(result, SelfFinish::Stopped);
        EXPECT_TRUE(f.tool.run.timedOut);
        EXPECT_GE(took, *c.givesUpAfterMs);
        EXPECT_LT(took, *c.givesUpAfterMs + 300);
    } else {
        EXPECT_EQ(result, SelfFinish::Done);
        EXPECT_LT(took, 2'500u);
        EXPECT_EQ(f.tool.console.LastStatus(), "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, SelfFinishWait,
    testing::Values(FinishCase{28, "", 0, 15'000},             // a wireless keypad that never says "rdy"
                    FinishCase{28, "rdy", 4'800, std::nullopt},
                    FinishCase{26, "rdy", 9'600, 32'000},      // said at a speed the tool does not listen at
                    FinishCase{26, "xxrdy", 115'200, std::nullopt},
                    FinishCase{119, "run", 115'200, std::nullopt},
                    FinishCase{119, "rdy", 115'200, 75'000},   // "run" is its sign, not "rdy"
                    FinishCase{29, "?", 19'200, std::nullopt}, FinishCase{29, "", 0, 45'000},
                    FinishCase{160, "", 0, 50'000}),
    [](const testing::TestParamInfo<FinishCase>& info) {
        const FinishCase& c = info.param;
        std::string said;
        for (const char ch : c.said)
            if (std::isalpha(static_cast<unsigned char>(ch))) said += ch;
        return "Type" + std::to_string(c.type) + (c.said.empty() ? "Silent" : "Says" + said + "At" + std::to_string(c.saidAt)) +
               (c.said == "?" ? "Prompt" : "");
    });

TEST(SelfFinishWait, ReadyDecidesTheEntryOfTheNextPass) {
    struct Case {
        std::uint16_t type;
        std::uint32_t baud;
        bool restartEntry; ///< as the next pass enters
    };
    for (const Case c : {Case{28, 4'800, false}, Case{176, 4'800, false}, Case{157, 115'200, true}, Case{241, 115'200, true}}) {
        SCOPED_TRACE(c.type);
        test::SerialFixture f;
        f.tool.run.deviceType = c.type;
        f.tool.run.entry.restartEntry = !c.restartEntry;
        f.tool.run.pass.promptPowerCycle = true;
        f.open("COM1", 1, 'N');
        f.host.after(1'000, [&] {
            f.line.device().listen({c.baud, SerialParity::None});
            f.line.device().send("rdy");
        });
        EXPECT_EQ(AwaitSelfFinish(f.tool), SelfFinish::Done);
        EXPECT_EQ(f.tool.run.entry.restartEntry, c.restartEntry);
        EXPECT_FALSE(f.tool.run.pass.promptPowerCycle); // "Restarting" rather than asking for a power cycle
    }
}

TEST(SelfFinishWait, OthersWaitForTheirPortToComeBackAndOpen) {
    test::SerialFixture f;
    f.tool.run.deviceType = 116;
    f.open("COM1", 1, 'N');
    f.tool.serial.RSdone(); // as the restart before the second pass leaves it
    f.host.after(300, [&] { f.line.host().setPresent("COM1", false); });
    f.host.after(5'000, [&] { f.line.host().setPresent("COM1", true); });
    const std::uint32_t start = f.host.tickMs();

    EXPECT_EQ(AwaitSelfFinish(f.tool), SelfFinish::Done);

    // Four polls with the port there, then two that also open it, 250 ms apart.
    const std::uint32_t took = f.host.tickMs() - start;
    EXPECT_GE(took, 5'000u + 5 * 250u);
    EXPECT_LT(took, 5'000u + 7 * 250u);
    EXPECT_TRUE(f.line.host().isOpen());
}

TEST(SelfFinishWait, AStopEndsIt) {
    test::SerialFixture f;
    f.tool.run.deviceType = 28;
    f.open("COM1", 1, 'N');
    f.host.after(3'000, [&] { f.tool.run.requestStop(); });
    EXPECT_EQ(AwaitSelfFinish(f.tool), SelfFinish::Stopped);
    EXPECT_TRUE(f.tool.run.stopRequested);
}

} // namespace
} // namespace isp
