// Whole runs ("isp 1 AUTO") of the cards on a panel's module bus and of the testers: the card
// found on the bus (by the address the operator chose, or by trying every address), its boot
// loader's confirmation naming the address, the write and the verification; and the same
// under restart entry, where no card is asked for. Each run must leave the image in memory.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "devices/TypeSet.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 29'632;
constexpr int kAuto = 255;
// Their confirmation names the card address that answered.
constexpr TypeSet kNamedAddress{14, 15, 16, 20};
// It finishes the update by itself after the restart and prompts again.
constexpr std::uint16_t kSelfFinishing = 227;

struct RunCase {
    std::uint16_t type;
    bool restartEntry = false;     ///< "&Restart" ticked; the operator power-cycles the device
    std::uint8_t cardAddress = 0;  ///< where the card answers on the bus
    int chosen = kAuto;            ///< the operator's card-address choice (cards, normal entry)
};

Bytes imageOf(std::uint16_t type, const std::string& version, std::uint32_t seed) {
    return sizedImage(kLayout, type, version, seed);
}

bool isCard(std::uint16_t type) { return type != 17 && type != 31 && type != 32; }

class CardTesterRun : public testing::TestWithParam<RunCase> {};

TEST_P(CardTesterRun, EntersWritesAndVerifies) {
    const RunCase& c = GetParam();
    const Bytes older = imageOf(c.type, "1.00", 1);
    const Bytes newer = imageOf(c.type, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(c.type, older, newer);
    config.cardAddress = c.cardAddress;
    CommandLineRun run(newer, EntryKind::Sized, config);
    const bool asksForCard = isCard(c.type) && !c.restartEntry;
    if (asksForCard) run.op.pickTag(c.chosen);
    if (c.restartEntry) {
        run.tool.options.CBrst = {true, true};
        run.host.after(1'500, [&run] { run.device.powerCycle(); });
    }

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_TRUE(run.device.memory() == newer);
    EXPECT_TRUE(run.device.restarted());
    EXPECT_EQ(run.device.counters().loaderStarts, c.type == kSelfFinishing ? 2u : 1u);
    ASSERT_EQ(run.op.choices.size(), asksForCard ? 1u : 0u);
    if (asksForCard) {
        EXPECT_EQ(run.op.choices[0].caption, "Choose card address");
        EXPECT_EQ(run.op.choices[0].preselected, 0u); // "auto": a fresh firmware knows no address
        // Its second pass starts from the chosen address again.
        if (c.type != kSelfFinishing) {
            EXPECT_EQ(run.tool.run.busAddress, c.cardAddress);
        }
    }
    const std::string named = "ok #" + std::to_string(c.cardAddress);
    EXPECT_EQ(run.showed(named), asksForCard && kNamedAddress.contains(c.type)) << run.console();
    EXPECT_TRUE(run.showed("firmware successfully updated")) << run.console();
}

INSTANTIATE_TEST_SUITE_P(
    Families, CardTesterRun,
    testing::Values(RunCase{14, false, 3}, RunCase{14, false, 7, 7}, RunCase{14, true},   // one command pair
                    RunCase{15, false, 2}, RunCase{15, true},                             // answers the second pair
                    RunCase{16, false, 0}, RunCase{16, false, 15, 15}, RunCase{16, true}, // 28800, restart 9600
                    RunCase{20, false, 1}, RunCase{20, true},
                    RunCase{59, false, 0}, RunCase{59, true}, RunCase{60, false, 4, 4}, RunCase{60, true},
                    RunCase{227, false, 5}, RunCase{227, true},
                    RunCase{17}, RunCase{17, true}, RunCase{31}, RunCase{31, true}, RunCase{32},
                    RunCase{32, true}),
    [](const testing::TestParamInfo<RunCase>& info) {
        const RunCase& c = info.param;
        std::string name = "Type" + std::to_string(c.type) + (c.restartEntry ? "Restart" : "");
        if (isCard(c.type) && !c.restartEntry)
            name += "Card" + std::to_string(c.cardAddress) + (c.chosen == kAuto ? "Searched" : "Chosen");
        return name;
    });

} // namespace
} // namespace isp::test
