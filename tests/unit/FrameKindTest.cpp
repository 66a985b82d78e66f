/*
 * Checks how a device type code is turned into the framing of commands and replies, and how the
 * tool decides that a device is on USB. Each test starts with a fresh fixture, changes the inputs
 * that matter on its tool (present expander firmware, option boxes, chosen serial port) and asks
 * the lookup functions again. The answers follow the tool's state at the moment of the call, so
 * the order of assignments within a test matters.
 */
#include <gtest/gtest.h>

#include "link/FrameKind.h"
#include "link/session/MappedType.h"
#include "support/SerialFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

struct FrameKindTest : ::testing::Test {
    test::SerialFixture f;
    Tool& tool = f.tool;

    // Only adds to the presence set, so the types of an earlier call in the same test stay
    // present.
    void expandersPresent(std::initializer_list<std::uint16_t> types) {
        for (auto t : types) tool.firmware.presence.set(t);
    }
};

TEST_F(FrameKindTest, FamiliesOfTheTypeCodes) {
    struct Case {
        std::uint16_t type;
        FrameKind kind;
    };
    const Case cases[] = {
        {189, FrameKind::Addressed16}, {193, FrameKind::Addressed16}, {207, FrameKind::Addressed16},
        {159, FrameKind::Sum8},        {190, FrameKind::SLink},       {217, FrameKind::SLink},
        {225, FrameKind::SLink},       {226, FrameKind::SLink},       {166, FrameKind::Crc32},
        {168, FrameKind::Crc32},       {208, FrameKind::Addressed0},  {209, FrameKind::Raw},
        {210, FrameKind::Addressed0},  {214, FrameKind::Addressed0},  {228, FrameKind::Addressed0},
        {233, FrameKind::Addressed0},  {238, FrameKind::Addressed0},  {24, FrameKind::HexText},
        {86, FrameKind::HexText},      {94, FrameKind::Vg},           {95, FrameKind::Vg},
        {129, FrameKind::Vg},          {1, FrameKind::Raw},           {192, FrameKind::Raw},
        {262, FrameKind::Raw},         {30199, FrameKind::Raw},       {65535, FrameKind::Raw},
    };
    for (const auto& c : cases) EXPECT_EQ(FrameKindOf(tool, c.type), c.kind) << c.type;
}

TEST_F(FrameKindTest, Type199IsDirectOnlyWhenItAloneIsPresentAndRs485IsOff) {
    EXPECT_EQ(MappedType(tool, 199), 199) << "no expander firmware at all";
    expandersPresent({199});
    EXPECT_EQ(MappedType(tool, 199), kDirect199);
    EXPECT_EQ(FrameKindOf(tool, 199), FrameKind::Raw);
    EXPECT_EQ(MappedType(tool, 198), 198) << "the rule changes no other code";

    // The pair is {visible, checked}. With both true, RS485 is on and 199 goes back to addressed
    // framing although it is still the only expander present.
    tool.options.CBrs485 = {true, true};
    EXPECT_EQ(FrameKindOf(tool, 199), FrameKind::Addressed16);
    tool.options.CBrs485 = {false, true};
    EXPECT_EQ(FrameKindOf(tool, 199), FrameKind::Raw) << "a hidden box counts as unchecked";

    // 199 is still set from the first call, so two expanders are present now and the direct rule
    // ends, even with RS485 counting as off.
    expandersPresent({203});
    EXPECT_EQ(FrameKindOf(tool, 199), FrameKind::Addressed16) << "another expander is present";
}

TEST_F(FrameKindTest, DirectConnectionSendsVgTypesRaw) {
    tool.options.CBdirectRS = {true, true};
    for (std::uint16_t t : {94, 95, 129}) EXPECT_EQ(FrameKindOf(tool, t), FrameKind::Raw) << t;
    EXPECT_EQ(FrameKindOf(tool, 24), FrameKind::HexText);
    tool.options.CBdirectRS = {false, true};
    EXPECT_EQ(FrameKindOf(tool, 94), FrameKind::Vg);
}

TEST_F(FrameKindTest, RepliesOf189AndVgComeBackUnframed) {
    // Commands to 189 and 94 go out as Addressed16 and Vg, so the reply kind must not be derived
    // from the sending kind.
    EXPECT_EQ(ReplyKindOf(tool, 189), FrameKind::Raw);
    EXPECT_EQ(ReplyKindOf(tool, 94), FrameKind::Raw);
    EXPECT_EQ(ReplyKindOf(tool, 195), FrameKind::Addressed16);
}

TEST_F(FrameKindTest, UsbTypesUseHidUntilASerialPortIsChosen) {
    const std::uint16_t usb[] = {39, 41, 100, 105, 131, 138, 141, 142, 144, 154, 159, 165, 189, 191, 262};
    for (std::uint16_t t : usb) {
        tool.run.deviceType = t;
        tool.run.serialChosen = 0;
        EXPECT_TRUE(IsUsbDevice(tool)) << t;
        EXPECT_EQ(hidLayoutOf(t), t == 138 || t == 159 || t == 189 ? HidLayout::Single : HidLayout::Chunked) << t;
        tool.run.serialChosen = 2;
        EXPECT_FALSE(IsUsbDevice(tool)) << t;
    }
    // A type outside the USB list stays off USB even with no serial port chosen. 40 and 190 each
    // lie between two listed types, so a range test in place of the list would fail here.
    for (std::uint16_t t : {0, 40, 199, 190, 30199}) {
        tool.run.deviceType = t;
        tool.run.serialChosen = 0;
        EXPECT_FALSE(IsUsbDevice(tool)) << t;
    }
}

} // namespace
} // namespace isp
