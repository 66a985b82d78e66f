/*
 * Runs ReadFiles over containers of generated firmware images and checks what it leaves in the
 * tool: the numbered lines, the presence set, the flags of the choice and the warning about
 * incomplete sets. The container has to be in place before the scan, because ReadFiles finds it
 * through the tool's executable path. Depending on the types found, the scan leaves the choice to
 * the operator, ends it, or reduces a set to one member.
 */
#include <gtest/gtest.h>

#include "firmware/FirmwareTexts.h"
#include "programming/run/FirmwareLoader.h"
#include "programming/run/LibraryScan.h"
#include "support/LoaderFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

class LibraryScan : public test::LoaderFixture {
protected:
    // Looks for this one warning text, so other messages to the operator do not count.
    bool warned() const {
        for (const auto& m : op.messages)
            if (m.kind == MessageKind::Warning && m.text == texts::kIncompleteSet) return true;
        return false;
    }
};

TEST_F(LibraryScan, OneFirmware) {
    useTypes({26});
    ReadFiles(tool);
    ASSERT_EQ(tool.firmware.lines.size(), 1u);
    EXPECT_EQ(tool.firmware.lines[0].substr(0, 4), " 1: ");
    EXPECT_TRUE(tool.run.choice.libraryScanned);
    EXPECT_EQ(tool.run.choice.firmwareIndex, 0);
    EXPECT_FALSE(tool.run.choice.multiFirmware);
    EXPECT_TRUE(warned()); // 26 without its partner 137
}

TEST_F(LibraryScan, SingleFirmwaresLetTheOperatorChoose) {
    useTypes({159, 189, 217});
    ReadFiles(tool);
    ASSERT_EQ(tool.firmware.lines.size(), 3u);
    EXPECT_EQ(tool.firmware.lines[2], " 3: Bus module BM-217 v1.00 2026-01-01");
    EXPECT_TRUE(tool.run.choice.multiFirmware);
    EXPECT_FALSE(warned());
}

TEST_F(LibraryScan, LinesCarryTheChipSuffix) {
    useTypes({36, 300});
    ReadFiles(tool);
    EXPECT_EQ(tool.firmware.lines.at(0), " 1: GSM module GM-036 v1.00 2026-01-01 (W78E365)");
    EXPECT_EQ(tool.firmware.lines.at(1), " 2: ??? v1.00 2026-01-01");
}

TEST_F(LibraryScan, IncompleteSetsWarnAndEndTheChoice) {
    // A false multi does not mean that the set is incomplete: the complete set 131, 154, 191 ends
    // the choice too, but without a warning. Both flags are needed to tell the outcomes apart.
    struct Case {
        std::vector<std::uint16_t> types;
        bool multi;
        bool warning;
    } cases[] = {
        {{131, 154}, false, true},
        {{131, 154, 191}, false, false},
        {{193, 194, 195, 196, 197, 198, 200, 201, 202, 203, 204, 205, 206, 207}, false, true}, // all but 199
        {{199, 12}, true, false}, // 199 alone is no set
        {{157, 158, 218}, false, true},
        {{39, 41, 100, 105}, false, false},
        {{28, 176, 26, 137}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.types));
        // Every case gets its own operator and tool, as messages, lines and presence from the case
        // before would otherwise still be there.
        test::ScriptedOperator fresh;
        Tool t(host, fresh, loadSettings());
        std::vector<std::vector<std::uint8_t>> entries;
        for (auto type : c.types) entries.push_back(test::entry(test::sizedImage(type)));
        t.executablePath = test::writeContainer(dir / "isp", entries);
        ReadFiles(t);
        EXPECT_EQ(t.run.choice.multiFirmware, c.multi);
        // Any message counts here, so a case without a warning must leave the operator undisturbed
        // altogether.
        EXPECT_EQ(!fresh.messages.empty(), c.warning);
        EXPECT_EQ(t.firmware.lines.size(), c.types.size());
    }
}

TEST_F(LibraryScan, PanelSetWithout174And175IsComplete) {
    // 174 and 175 are optional only as a pair. With neither the set is complete, while the next
    // test has 174 alone and gets the warning.
    useTypes({146, 147, 148, 152, 153, 169, 170, 171, 172, 173, 241, 242, 243, 244, 245, 246, 247, 248});
    ReadFiles(tool);
    EXPECT_FALSE(warned());
    for (std::uint16_t t : groupMembers(PresenceGroup::B)) EXPECT_EQ(tool.firmware.presence.isSet(t), t != 174 && t != 175) << t;
}

TEST_F(LibraryScan, IncompletePanelSetFallsBackToOneMember) {
    // 174 without 175: the last member in the fallback order (247) remains alone.
    useTypes({146, 147, 148, 152, 153, 169, 170, 171, 172, 173, 174, 241, 242, 243, 244, 245, 246, 247, 248});
    ReadFiles(tool);
    EXPECT_TRUE(warned());
    // The container holds nineteen members, yet only the bit of 247 stays set. Presence after the
    // scan therefore tells what may be used, not what the container holds.
    for (std::uint16_t t : groupMembers(PresenceGroup::B)) EXPECT_EQ(tool.firmware.presence.isSet(t), t == 247) << t;
    EXPECT_EQ(tool.run.deviceType, 247);
    EXPECT_EQ(label(), "Control panel CP-247\r\n v1.00 2026-01-01"); // a stored image shows its own name
    EXPECT_FALSE(tool.run.choice.multiFirmware);
    OpenFile(tool, "", 0, 0); // the default is now that one panel
    EXPECT_EQ(tool.run.deviceType, 247);
}

TEST_F(LibraryScan, ReadErrorEndsTheScanAtThatEntry) {
    auto bad = test::entry(test::sizedImage(159));
    // One flipped bit makes the second of three entries unreadable. The line of 189 is kept, but
    // 217 is not reached although its entry is intact, so the scan does not skip over a bad entry.
    bad[300] ^= 1;
    useContainer({test::entry(test::sizedImage(189)), bad, test::entry(test::sizedImage(217))});
    ReadFiles(tool);
    ASSERT_EQ(tool.firmware.lines.size(), 1u);
    EXPECT_EQ(label(), texts::kFileReadError);
    EXPECT_EQ(tool.run.choice.firmwareIndex, 0);
}

TEST_F(LibraryScan, CancelledDeviceChoiceStillGetsALine) {
    auto image = test::sizedImage(1);
    // Without a valid record the device has to be asked for, and the operator is set to cancel
    // before the scan starts. The entry keeps its numbered line with no name, so lines and entries
    // still correspond.
    image[6'400] = 9; // no valid record
    useContainer({test::entry(image)});
    op.cancel();
    ReadFiles(tool);
    ASSERT_EQ(tool.firmware.lines.size(), 1u);
    EXPECT_EQ(tool.firmware.lines[0], " 1: ");
}

} // namespace
} // namespace isp
