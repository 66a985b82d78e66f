// The expander list: its texts, which lines may be chosen and which are ticked, and the
// choice with All, None, Ok and Cancel.
#include <gtest/gtest.h>

#include "devices/DeviceCatalogue.h"
#include "programming/bus/ExpanderList.h"
#include "support/BusFixture.h"

namespace isp::test {
namespace ISP_TEST_FILE {

// The result of find is used without a check, so the type must exist in the catalogue.
std::string name(std::uint16_t type) { return std::string(DeviceCatalogue::find(type)->name); }

/// A version record as the scan keeps it: type, mark (3 complete), text.
std::string record(const std::string& text, char mark = 3) { return std::string{'\x01', mark} + text; }

// Holds the two sides that the list compares: slot records what the scan found at a bus address,
// and carry adds firmware the program brings along.
struct ListFixture : BusFixture {
    ListFixture() : BusFixture(190, {}) {}
    void slot(std::uint16_t address, std::uint16_t type, const std::string& info = {}, const std::string& tag = {}) {
        tool.expanders.entries[address].type = type;
        tool.expanders.entries[address].info = info;
        tool.expanders.entries[address].tag = tag;
    }
    // Presence and list are filled together: the first says that a type has firmware, the second
    // holds its version inside the text "name vVersion".
    void carry(std::uint16_t type, const std::string& version, const std::string& tag = {}) {
        tool.firmware.presence.set(type);
        tool.firmware.list.push_back({name(type) + " v" + version, tag});
    }
    const ExpanderItem& item(std::size_t i) { return tool.expanders.items.at(i); }
};

TEST(ExpanderList, PadsEveryProductNameToTheLongestOne) {
    ListFixture f;
    f.slot(1, 190, record("1.00 2026-01-01"));
    f.slot(2, 159, record("1.00 2026-01-01"));
    f.slot(3, 190, record("bad", 1));
    BuildExpanderList(f.tool);
    ASSERT_EQ(f.tool.expanders.items.size(), 3u);
    const std::size_t width = name(159).size();
    // Makes sure the two names differ in length; with equal ones the padding would not be tested.
    ASSERT_GT(width, name(190).size());
    // "0x0001 (" takes 8 characters, so the closing bracket stands at 8 plus the longest name on
    // every line.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.item(i).text.find("): "), 8 + width) << f.item(i).text;
    EXPECT_EQ(f.item(0).text, "0x0001 (" + name(190) + std::string(width - name(190).size(), ' ') + "):  v1.00 2026-01-01");
    EXPECT_TRUE(f.item(2).text.ends_with("):  ???")) << f.item(2).text;
}

TEST(ExpanderList, ShortAndLongVersionFormsOfOneVersionCompareEqual) {
    struct Case {
        std::string device;
        std::string carried;
        bool ticked;
    };
    // A missing third part counts as 000, and text after the date is ignored. A difference in
    // version or date ticks the line, even where the device holds the higher version, as with
    // 1.05.001 against 1.05.
    const Case cases[] = {
        {"1.05 2019-03-01", "1.05.000 2019-03-01", false},
        {"1.05.000 2019-03-01", "1.05 2019-03-01", false},
        {"1.05 2019-03-01", "1.05 2019-03-01 (extra)", false},
        {"1.05 2019-03-01", "1.06 2019-03-01", true},
        {"1.05 2019-03-01", "1.05 2019-03-02", true},
        {"1.05.001 2019-03-01", "1.05 2019-03-01", true},
    };
    for (const Case& c : cases) {
        ListFixture f;
        f.slot(4, 190, record(c.device));
        f.carry(190, c.carried);
        BuildExpanderList(f.tool);
        // An equal version takes away the tick but not the choice, so the operator can still
        // program the device again.
        EXPECT_TRUE(f.item(0).enabled);
        EXPECT_EQ(f.item(0).ticked, c.ticked) << c.device << " / " << c.carried;
    }
}

TEST(ExpanderList, BlockImagesAlsoCompareTheTag) {
    ListFixture f;
    // For a block image equal versions are not enough: slot 5 differs from the carried firmware in
    // the last letter of its tag and is ticked.
    f.tool.firmware.image.kind = EntryKind::Block;
    f.slot(4, 190, record("1.05 2019-03-01"), "ABCD");
    f.slot(5, 190, record("1.05 2019-03-01"), "ABCE");
    f.carry(190, "1.05 2019-03-01", "ABCD");
    BuildExpanderList(f.tool);
    EXPECT_FALSE(f.item(0).ticked);
    EXPECT_TRUE(f.item(1).ticked);
}

TEST(ExpanderList, TypesWithoutCarriedFirmwareCannotBeChosen) {
    ListFixture f;
    f.slot(4, 190, record("1.00 2019-03-01"));
    // The second device has a complete record, but nothing is carried for its type, so there is
    // nothing to program into it.
    f.slot(5, 217, record("1.00 2019-03-01"));
    f.carry(190, "1.05 2019-03-01");
    BuildExpanderList(f.tool);
    EXPECT_TRUE(f.item(0).enabled);
    EXPECT_TRUE(f.item(0).ticked);
    EXPECT_FALSE(f.item(1).enabled);
    EXPECT_FALSE(f.item(1).ticked);
}

/// Three lines: chosen, not chosen, not choosable but (say) ticked.
struct ChoiceFixture : ListFixture {
    ChoiceFixture() {
        // The two flags are enabled and ticked. The third line carries a tick it could not be
        // given by the operator, so a change to it shows up.
        tool.expanders.items = {{1, "a", true, true}, {2, "b", true, false}, {3, "c", false, true}};
    }
    std::vector<bool> ticks() {
        std::vector<bool> out;
        for (const auto& i : tool.expanders.items) out.push_back(i.ticked);
        return out;
    }
};

TEST(ChooseExpanders, AllAndNoneLeaveLinesThatCannotBeChosenAlone) {
    ChoiceFixture f;
    f.op.allThenOk(true);
    ASSERT_TRUE(ChooseExpanders(f.tool));
    EXPECT_EQ(f.ticks(), (std::vector<bool>{true, true, true}));

    ChoiceFixture g;
    // None clears the first two lines. The tick left on the third does not count as a choice,
    // because that line is not enabled.
    g.op.allThenOk(false); // nothing chosen: asked again
    g.op.allThenOk(true);
    ASSERT_TRUE(ChooseExpanders(g.tool));
    EXPECT_EQ(g.op.checkLists.size(), 2u);
    EXPECT_EQ(g.ticks(), (std::vector<bool>{true, true, true}));
}

TEST(ChooseExpanders, AFrontEndCannotTickALineThatCannotBeChosen) {
    ChoiceFixture f;
    // The answer also clears the third line, and that is ignored as well: a line that is not
    // enabled keeps its tick in both directions.
    f.op.checkAnswers.push_back([](const CheckListRequest&) { return CheckListAnswer{true, {false, true, false}}; });
    ASSERT_TRUE(ChooseExpanders(f.tool));
    EXPECT_EQ(f.ticks(), (std::vector<bool>{false, true, true}));
}

TEST(ChooseExpanders, OkWithNothingChoosableGoesOnAndCancelStops) {
    ListFixture f;
    // With no enabled line an empty choice is accepted at once; asking again, as above, could
    // never end.
    f.tool.expanders.items = {{3, "c", false, false}};
    f.op.okAsTicked();
    EXPECT_TRUE(ChooseExpanders(f.tool));
    EXPECT_FALSE(f.tool.run.timedOut);

    ChoiceFixture g;
    g.op.cancelCheckList();
    EXPECT_FALSE(ChooseExpanders(g.tool));
    // Cancel sets the same flag as a time limit, and so tells the rest of the run to stop.
    EXPECT_TRUE(g.tool.run.timedOut);
}

} // namespace
} // namespace isp::test
