/*
 * Exercises the list of serial ports: how it is built, sorted, captioned, clicked and probed. A
 * test gives a simulated host some port names, lets AMinit turn them into buttons, then reads the
 * buttons or acts on them through checkButton and CheckAvail. Button 0 is the no-port choice, so
 * the sorted ports begin at index 1. SelectedPort links the list to RSinit: a click sets it, an
 * opening reads it. AMinit clears that selection, so a test that needs a chosen port clicks after
 * building.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/SerialFixture.h"
#include "transport/PortListRules.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::SerialFixture;

// Starts at index 1 to leave out the no-port button. An extra choice counts as a port name here
// and comes last. An empty button list gives an empty result.
std::vector<std::string> portNames(const TAMRS& serial) {
    std::vector<std::string> names;
    for (std::size_t i = 1; i < serial.buttons().size(); ++i) names.push_back(serial.buttons()[i].portName);
    return names;
}

// Unlike portNames, this includes button 0, so expected lists begin with "&none" or "non&e".
std::vector<std::string> captions(const TAMRS& serial) {
    std::vector<std::string> out;
    for (const auto& b : serial.buttons()) out.push_back(b.caption);
    return out;
}

TEST(TAMRSPortList, WithoutPortsOnlyTheNoPortChoiceIsThereAndNothingOpens) {
    SerialFixture f(std::vector<std::string>{});
    f.tool.serial.AMinit(0, 0, 0, true);
    ASSERT_EQ(f.tool.serial.buttons().size(), 1u);
    EXPECT_EQ(f.tool.serial.buttons()[0].caption, "&none");
    EXPECT_TRUE(f.tool.serial.buttons()[0].checked);
    EXPECT_EQ(f.tool.serial.PortCount(), 0u);
    EXPECT_TRUE(f.tool.serial.SelectedPort.empty());
    EXPECT_FALSE(f.tool.serial.RSinit(1, 'N'));
    // Zero openings show that RSinit gives up on an empty SelectedPort before it asks the host for
    // anything.
    EXPECT_EQ(f.line.host().opens(), 0u);

    // With the last argument false the mark moves from "&none" to "non&e", and port captions lose
    // their marked digits, as the accelerator test below shows.
    f.tool.serial.AMinit(0, 0, 0, false);
    EXPECT_EQ(captions(f.tool.serial), std::vector<std::string>{"non&e"});
}

TEST(TAMRSPortList, WithoutABackendThereAreNoPorts) {
    test::VirtualHost host;
    test::ScriptedOperator op;
    Tool tool(host, op, loadSettings());
    tool.serial.AMinit(0, 0, 0, true);
    EXPECT_EQ(tool.serial.PortCount(), 0u);
    // No button exists for COM1, so the name is set by hand. RSinit then has a chosen port and
    // fails for want of a backend, which must leave a reason in lastOpenError.
    tool.serial.SelectedPort = "COM1";
    EXPECT_FALSE(tool.serial.RSinit(1, 'N'));
    EXPECT_FALSE(tool.serial.lastOpenError().empty());
    EXPECT_FALSE(tool.serial.PortExists("COM1"));
}

// By text "COM10" would precede "COM2"; by value 2 comes before 10. Where a name is not capital
// COM plus a number, character order decides: '/' sorts before 'C', "COM" before the longer
// "COM9", '9' before 'A', and small "com2" after the capitals.
TEST(TAMRSPortList, SortsComNumbersByValueAndOtherNamesByText) {
    struct Case {
        std::vector<std::string> listed, shown;
    } cases[] = {
        {{"COM10", "COM2", "COM1"}, {"COM1", "COM2", "COM10"}},
        {{"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB0"}, {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}},
        {{"com2", "COM3", "COM1"}, {"COM1", "COM3", "com2"}}, // "COM" only in capitals; text is case-sensitive
        {{"COM3", "/dev/ttyS1", "COM20"}, {"/dev/ttyS1", "COM3", "COM20"}},
        {{"COMA", "COM9", "COM"}, {"COM", "COM9", "COMA"}},
    };
    for (const auto& c : cases) {
        SerialFixture f(c.listed);
        f.tool.serial.AMinit(0, 0, 0, true);
        EXPECT_EQ(portNames(f.tool.serial), c.shown) << c.listed.front();
    }
}

TEST(TAMRSPortList, KeepsTheFirst255AndTheExtraChoiceTakesTheLastPlaceOfAFullList) {
    std::vector<std::string> many;
    for (int i = 1; i <= 300; ++i) many.push_back("COM" + std::to_string(i));
    // The fixed seed keeps the shuffled order repeatable, so a failure can be reproduced.
    std::shuffle(many.begin(), many.end(), std::mt19937(7));
    SerialFixture f(many);

    f.tool.serial.AMinit(0, 0, 0, true);
    auto names = portNames(f.tool.serial);
    ASSERT_EQ(names.size(), 255u);
    // COM1 to COM255 survive only if sorting comes before the cut. Cutting the shuffled 300 names
    // first would keep an arbitrary 255 of them.
    EXPECT_EQ(names.front(), "COM1");
    EXPECT_EQ(names.back(), "COM255");

    f.tool.serial.ExtraChoice = "&USB";
    f.tool.serial.AMinit(0, 0, 0, true);
    names = portNames(f.tool.serial);
    ASSERT_EQ(names.size(), 255u);
    // The limit of 255 includes the extra choice: index 253 still holds COM254, while COM255 gives
    // up index 254 to "&USB".
    EXPECT_EQ(names[253], "COM254");
    EXPECT_EQ(names[254], "&USB");
}

TEST(TAMRSPortList, TheExtraChoiceFollowsAShortListAndIsEnabledWithoutBeingOpened) {
    SerialFixture f({"COM2", "COM1"});
    f.line.host().refuseOpen("COM2", "Access is denied.");
    f.tool.serial.ExtraChoice = "&USB";
    f.tool.serial.AMinit(0, 0, 0, true);
    EXPECT_EQ(portNames(f.tool.serial), (std::vector<std::string>{"COM1", "COM2", "&USB"}));

    f.tool.serial.AMdisable();
    for (const auto& b : f.tool.serial.buttons()) EXPECT_FALSE(b.enabled);

    // False asks for a real test by opening. The indexes are 0 for no port, 1 for COM1, 2 for the
    // refused COM2 and 3 for "&USB". A port that opened is closed again, so none stays open
    // afterwards.
    f.tool.serial.CheckAvail(false);
    const auto& b = f.tool.serial.buttons();
    EXPECT_TRUE(b[0].enabled);
    EXPECT_TRUE(b[1].enabled);
    EXPECT_FALSE(b[2].enabled);
    EXPECT_TRUE(b[3].enabled);
    EXPECT_EQ(f.line.host().opens(), 1u); // COM1 only: the refusal and "&USB" never opened
    EXPECT_FALSE(f.line.host().isOpen());
    EXPECT_EQ(f.tool.serial.lastOpenError(), "Access is denied.");
}

TEST(TAMRSPortList, CheckAvailWithoutTestingEnablesEveryButtonAndLeavesAnOpenPortAlone) {
    SerialFixture f({"COM1", "COM2"});
    f.line.host().refuseOpen("COM2", "busy");
    // Opened before the list is built, so the count of one opening at the end proves that neither
    // AMinit nor CheckAvail(true) opened a port. The refusing COM2 ends up enabled because it was
    // not tried.
    ASSERT_TRUE(f.open());
    f.tool.serial.AMinit(0, 0, 0, true);
    f.tool.serial.AMdisable();
    f.tool.serial.CheckAvail(true);
    for (const auto& b : f.tool.serial.buttons()) EXPECT_TRUE(b.enabled);
    EXPECT_TRUE(f.line.host().isOpen());
    EXPECT_EQ(f.line.host().opens(), 1u);
}

// The mark goes before a digit that no earlier name has taken. COM1 and COM3 use up 1 and 3, so
// COM13 stays plain. COM12 takes 1 and COM21 takes 2, which leaves nothing for COM22. A name
// without digits gets no mark.
TEST(TAMRSPortList, AcceleratorsTakeEachDigitOnce) {
    struct Case {
        std::vector<std::string> names, captions;
    } cases[] = {
        {{"COM1", "COM3", "COM13"}, {"COM&1", "COM&3", "COM13"}},
        {{"COM12", "COM21", "COM22"}, {"COM&12", "COM&21", "COM22"}},
        {{"/dev/ttyUSB0", "/dev/ttyUSB10"}, {"/dev/ttyUSB&0", "/dev/ttyUSB&10"}},
        {{"COM", "COM5"}, {"COM", "COM&5"}},
    };
    for (const auto& c : cases) EXPECT_EQ(acceleratorCaptions(c.names), c.captions) << c.names.front();

    // Listed in reverse to show that digits are handed out after sorting. In the listed order
    // COM13 would take the 1 and leave COM1 without a mark.
    SerialFixture f({"COM13", "COM3", "COM1"});
    f.tool.serial.AMinit(0, 0, 0, true);
    EXPECT_EQ(captions(f.tool.serial), (std::vector<std::string>{"&none", "COM&1", "COM&3", "COM13"}));
    f.tool.serial.AMinit(0, 0, 0, false);
    EXPECT_EQ(captions(f.tool.serial), (std::vector<std::string>{"non&e", "COM1", "COM3", "COM13"}));
}

TEST(TAMRSPortList, GeometryIsTheDefaultOrTheGivenOne) {
    SerialFixture f({"COM1", "COM2"});
    // Zeros select the defaults: left 8, top 8, height 17. Buttons are spaced by their height plus
    // one, so button 2 is at 2 * 18 + 8 = 44; with height 20 and top 3 it is at 2 * 21 + 3 = 45.
    f.tool.serial.AMinit(0, 0, 0, true);
    EXPECT_EQ(f.tool.serial.boxWidth(), 98);
    EXPECT_EQ(f.tool.serial.boxHeight(), 124);
    const auto& d = f.tool.serial.buttons()[2];
    EXPECT_EQ((std::vector<int>{d.left, d.top, d.width, d.height}), (std::vector<int>{8, 2 * 18 + 8, 64, 17}));

    f.tool.serial.AMinit(4, 3, 20, true);
    // Fetched again after the rebuild, since AMinit may replace the buttons that an earlier
    // reference points to.
    const auto& g = f.tool.serial.buttons()[2];
    EXPECT_EQ((std::vector<int>{g.left, g.top, g.width, g.height}), (std::vector<int>{4, 2 * 21 + 3, 64, 20}));
    EXPECT_EQ(f.tool.serial.boxWidth(), 98); // the box keeps its size
}

TEST(TAMRSPortList, AClickSelectsThePortAndRebuildingForgetsIt) {
    SerialFixture f({"COM1", "COM2"});
    int clicks = 0;
    f.tool.serial.onClick = [&] { ++clicks; };
    f.tool.serial.AMinit(0, 0, 0, true);
    f.tool.serial.checkButton(2);
    EXPECT_EQ(f.tool.serial.SelectedPort, "COM2");
    EXPECT_FALSE(f.tool.serial.buttons()[0].checked);
    EXPECT_TRUE(f.tool.serial.buttons()[2].checked);
    // Choosing the no-port button empties the selection and still counts as a click, hence two
    // clicks in total.
    f.tool.serial.checkButton(0);
    EXPECT_TRUE(f.tool.serial.SelectedPort.empty());
    EXPECT_EQ(clicks, 2);

    f.tool.serial.checkButton(1);
    f.tool.serial.AMinit(0, 0, 0, true);
    EXPECT_TRUE(f.tool.serial.SelectedPort.empty());
    EXPECT_TRUE(f.tool.serial.buttons()[0].checked);
}

TEST(TAMRSPortList, MappedPortsAppearUnderTheirComNameAndOpenTheirDevice) {
    const Settings settings = loadSettings("[ports]\nCOM5 = \"/dev/ttyUSB0\"\nCOM7 = \"/dev/ttyUSB9\"\n", "test");
    SerialFixture f({"/dev/ttyUSB0", "/dev/ttyS0"}, settings);
    f.tool.serial.AMinit(0, 0, 0, true);
    // COM7's device is not there, so COM7 is not offered; /dev/ttyUSB0 shows only as COM5.
    EXPECT_EQ(portNames(f.tool.serial), (std::vector<std::string>{"/dev/ttyS0", "COM5"}));

    // "/dev/ttyS0" sorts before "COM5", so button 2 is the mapped port. The host must be asked for
    // the device, while OpenPortName keeps the name the operator chose.
    f.tool.serial.checkButton(2);
    ASSERT_TRUE(f.tool.serial.RSinit(1, 'N'));
    EXPECT_EQ(f.line.host().openName(), "/dev/ttyUSB0");
    EXPECT_EQ(f.tool.serial.OpenPortName(), "COM5");

    EXPECT_TRUE(f.open("/dev/ttyS0"));
    EXPECT_EQ(f.line.host().openName(), "/dev/ttyS0");
}

TEST(TAMRSPortList, PortExistsFollowsAPortThatVanishesAndComesBack) {
    const Settings settings = loadSettings("[ports]\nCOM5 = \"/dev/ttyUSB0\"\n", "test");
    SerialFixture f({"/dev/ttyUSB0", "COM1"}, settings);
    EXPECT_TRUE(f.tool.serial.PortExists("COM5"));
    EXPECT_TRUE(f.tool.serial.PortExists("COM1"));
    EXPECT_FALSE(f.tool.serial.PortExists("COM2"));
    EXPECT_FALSE(f.tool.serial.PortExists("com1")); // exact names only

    // The mapped name follows the presence of its device. No AMinit runs in this test, so the
    // answer cannot come from a list built earlier.
    f.line.host().setPresent("/dev/ttyUSB0", false);
    EXPECT_FALSE(f.tool.serial.PortExists("COM5"));
    f.line.host().setPresent("/dev/ttyUSB0", true);
    EXPECT_TRUE(f.tool.serial.PortExists("COM5"));
}

} // namespace
} // namespace isp
