// The summary at the end of a bus run: which lines go to which box, and the exit code.
#include <gtest/gtest.h>

#include "devices/DeviceCatalogue.h"
#include "programming/bus/BusSummary.h"
#include "support/BusFixture.h"

namespace isp::test {
namespace ISP_TEST_FILE {

// Builds the state that a bus run leaves behind, so that the summary can be tested without an
// update being run.
struct SummaryFixture : BusFixture {
    SummaryFixture() : BusFixture(193, {}) {}
    /// A chosen expander of type 193 at `address` whose update ended with `result`.
    void chosen(std::uint16_t address, std::uint8_t result, bool enabled = true, bool ticked = true) {
        // The address is the index into both entries and busResults, while items grows in the
        // order of the calls.
        tool.expanders.entries[address].type = 193;
        tool.expanders.items.push_back({address, "", enabled, ticked});
        // The results used here are 4 for not updated, 5 for the same and 6 for updated; the same
        // numbers come back as exit classes.
        tool.marks.busResults[address] = result;
    }
    std::vector<ScriptedOperator::Message> boxes() const { return op.messages; }
};

// Builds the exact text expected for one expander, line end included, so that lines can be joined
// into a whole box: address 0x11 starts with "0x0011: ".
std::string line(std::uint16_t address, const std::string& outcome) {
    // Four hex digits and the closing zero, enough for the largest 16-bit address, FFFF.
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", address);
    return "0x" + std::string(hex) + ": " + std::string(DeviceCatalogue::find(193)->name) + " - " + outcome + "\r\n";
}

TEST(BusSummary, OneFailureOfThreeShowsBothBoxesErrorFirstAndEndsWith4) {
    SummaryFixture f;
    f.tool.run.request.optionLetter = 'B';
    f.chosen(0x10, 5);
    f.chosen(0x11, 4);
    f.chosen(0x2A, 6);
    f.chosen(0x30, 6, true, false); // not chosen
    f.chosen(0x31, 6, false, true); // cannot be chosen
    BusSummary(f.tool);
    const auto boxes = f.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(boxes[0].text, line(0x11, "error, not updated"));
    EXPECT_EQ(boxes[1].kind, MessageKind::Information);
    EXPECT_EQ(boxes[1].text, line(0x10, "the same") + line(0x2A, "updated"));
    // One failure outweighs the results 5 and 6, and the 4 comes without the option letter
    // although 'B' is set.
    EXPECT_EQ(f.tool.run.exitCode, 4u);
}

TEST(BusSummary, WithoutFailuresTheRunIsUpdatedWhenAnyWasAndTheSameWhenAllWereWithTheOptionLetter) {
    struct Case {
        std::vector<std::uint8_t> results;
        std::uint32_t exitClass;
    };
    // A single updated expander is enough: {5, 6} ends with 6, not 5.
    const Case cases[] = {{{5, 5}, 5}, {{5, 6}, 6}, {{6, 6}, 6}};
    for (const Case& c : cases) {
        SummaryFixture f;
        f.tool.run.request.optionLetter = 'B';
        std::string information;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            f.chosen(static_cast<std::uint16_t>(i + 1), c.results[i]);
            information += line(static_cast<std::uint16_t>(i + 1), c.results[i] == 5 ? "the same" : "updated");
        }
        BusSummary(f.tool);
        ASSERT_EQ(f.boxes().size(), 1u);
        EXPECT_EQ(f.boxes()[0].kind, MessageKind::Information);
        EXPECT_EQ(f.boxes()[0].text, information);
        // 'B' is 66, so class 5 becomes 5 + 256 x 66 = 16,901.
        EXPECT_EQ(f.tool.run.exitCode, c.exitClass + 256u * 'B') << c.results.size();
    }
}

TEST(BusSummary, NothingChosenBecauseEveryExpanderIsCurrentListsEachAsTheSame) {
    SummaryFixture f;
    f.tool.run.request.optionLetter = 'B';
    // Enabled but not ticked, and with no result: the summary has to conclude from this state
    // alone that the expander is current.
    f.chosen(3, 0, true, false);
    f.chosen(8, 0, true, false);
    BusSummary(f.tool);
    ASSERT_EQ(f.boxes().size(), 1u);
    EXPECT_EQ(f.boxes()[0].kind, MessageKind::Information);
    EXPECT_EQ(f.boxes()[0].text, line(3, "the same") + line(8, "the same"));
    EXPECT_EQ(f.tool.run.exitCode, 5u + 256u * 'B');

    // One that cannot be chosen (no firmware for it, a conflict): not every one is current.
    SummaryFixture g;
    g.chosen(3, 0, true, false);
    g.chosen(8, 0, false, false);
    BusSummary(g.tool);
    EXPECT_TRUE(g.boxes().empty());
    EXPECT_EQ(g.tool.run.exitCode, 4u);
}

TEST(BusSummary, NothingChosenEndsWith4AndAStopShowsNothing) {
    SummaryFixture f;
    // A code left over from earlier must be overwritten, not kept.
    f.tool.run.exitCode = 6;
    BusSummary(f.tool);
    EXPECT_TRUE(f.boxes().empty());
    EXPECT_EQ(f.tool.run.exitCode, 4u);

    SummaryFixture g;
    // Result 4 would open the error box in a run that was not stopped. After the stop no box may
    // appear and the earlier code 3 must survive.
    g.chosen(1, 4);
    g.tool.run.exitCode = 3;
    g.tool.run.requestStop();
    BusSummary(g.tool);
    EXPECT_TRUE(g.boxes().empty());
    EXPECT_EQ(g.tool.run.exitCode, 3u);
}

} // namespace
} // namespace isp::test
