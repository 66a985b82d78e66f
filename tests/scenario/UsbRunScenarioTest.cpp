// Devices on USB: a whole unattended run of every USB type against a simulated device on the
// HID library's bus, and the waits for the device: the operator's pick among several, the
// cable not yet plugged, the device that does not come back, the device unplugged mid-run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programming/entry/EnterBootLoader.h"
#include "programming/usb/SelectUsbDevice.h"
#include "support/CommandLineRun.h"
#include "support/UsbRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 29'632;

struct UsbCase {
    std::uint16_t type;
    std::string_view procedure;
};

const UsbCase kUsbTypes[] = {
    {41, "USB wake"},           {105, "USB wake"},           {141, "USB wake"},           {142, "USB wake"},
    {165, "USB wake"},          {262, "USB wake"},           {131, "USB network module"}, {144, "USB network module"},
    {154, "USB network module"}, {191, "USB network module"},
    {138, "USB boot loader"},   {159, "USB boot loader"},    {189, "USB boot loader"},
    {39, "USB presence poll"},  {100, "USB presence poll"},
};

class UsbTypeRun : public testing::TestWithParam<UsbCase> {};

TEST_P(UsbTypeRun, UpdatesTheDeviceOverUsb) {
    const UsbCase& c = GetParam();
    const Bytes older = sizedImage(kLayout, c.type, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, c.type, "1.01", 2);
    // Reachable on a port too, 159 takes the port of a command line: over USB it is started
    // without one, and the port dialog asks at each pass.
    const bool serialToo = c.type == 159;
    UsbRun run(newer, serialToo ? std::vector<std::string>{} : std::vector<std::string>{"1", "AUTO"});
    // As it comes onto the bus: the tool has nothing to send 138, 159 and 189, and only polls
    // for the module behind a keypad.
    sim::UsbDevice& usb = run.plug(updatingDevice(c.type, older, newer), "usb-1");
    if (serialToo) {
        run.op.pickText("USB");
        run.op.pickText("USB");
        run.op.answer({QuestionAnswer::Yes}); // the technician's "Continue ?"
    }

    run.run();
    if (serialToo) IprogramClick(run.tool);
    EXPECT_EQ(run.tool.run.exitCode & 0xFF, 6u) << run.console();
    EXPECT_EQ(run.tool.marks.entryProcedure, c.procedure);
    EXPECT_TRUE(usb.device().memory() == newer) << run.console();
}

INSTANTIATE_TEST_SUITE_P(EveryUsbType, UsbTypeRun, testing::ValuesIn(kUsbTypes),
                         [](const testing::TestParamInfo<UsbCase>& info) {
                             return "Type" + std::to_string(info.param.type);
                         });

// The keypad is in its boot loader while the tool polls for the module behind it; a module
// that never answers must not leave it there.
TEST(UsbPresencePoll, AModuleNotFoundStillRestartsTheKeypad) {
    for (const std::uint16_t type : {39, 100}) {
        SCOPED_TRACE(type);
        const Bytes newer = sizedImage(kLayout, type, "1.01", 2);
        UsbRun run(newer);
        sim::DeviceConfig config = updatingDevice(type, sizedImage(kLayout, type, "1.00", 1), newer);
        config.faults.silent = true; // no module behind the keypad
        sim::UsbDevice& usb = run.plug(config, "usb-1");

        EXPECT_EQ(run.run() & 0xFF, 3u) << run.console();
        EXPECT_TRUE(run.showed("not found")) << run.console();
        EXPECT_TRUE(run.showed("Restarting")) << run.console();
        EXPECT_EQ(usb.keypadRestarts(), 1u) << run.console();
        EXPECT_TRUE(run.tool.run.request.exitAfterRun) << "the automatic run ends by itself";
        EXPECT_EQ(usb.device().counters().erases + usb.device().counters().blocksWritten, 0u);
    }
}

// A single report is zero-filled behind its command, and a command may end in zeros itself:
// the simulated boot loader must know the length from the command, or a block ending in
// zeros arrives cut short.
TEST(SingleReportLayout, TheBootLoaderTellsACommandsLengthFromTheCommand) {
    UsbRun run(sizedImage(kLayout, 189, "1.01", 2));
    const Bytes image = sizedImage(kLayout, 189, "1.01", 2);
    sim::UsbDevice& usb = run.plug(updatingDevice(189, sizedImage(kLayout, 189, "1.00", 1), image), "usb-1");
    auto report = [](Bytes command) {
        command.resize(132, 0);
        return command;
    };
    Bytes block = {0x23, 0x00, 0x01, 0x00};
    block.resize(4 + 128, 0); // the last bytes of the block are zeros
    block[4] = 0xA5;
    struct Case {
        Bytes command;
        std::optional<std::size_t> length;
    };
    const Case cases[] = {
        {{'W'}, 1},
        {block, 132},
        {{'L', 0x80, 0x00, 0x00}, 4},      // an address that ends in zeros
        {{0xC4, 1, 2, 0, 0}, 5},           // a scrambler state that ends in zeros
        {{0x99, 1, 2}, std::nullopt},      // not a command of the boot loader
    };
    for (const Case& c : cases)
        EXPECT_EQ(usb.device().commandLength(report(c.command)), c.length) << int(c.command[0]);
}

/// A run of type 41 whose image the device on the bus does not hold yet.
struct KeypadRun : UsbRun {
    KeypadRun() : UsbRun(sizedImage(kLayout, 41, "1.01", 2)) {}
    sim::DeviceConfig keypad() const {
        return updatingDevice(41, sizedImage(kLayout, 41, "1.00", 1), sizedImage(kLayout, 41, "1.01", 2));
    }
};

TEST(UsbDeviceChoice, TwoDevicesWaitForTheOperatorsPick) {
    KeypadRun run;
    sim::UsbDevice& first = run.plug(run.keypad(), "usb-1");
    sim::UsbDevice& second = run.plug(run.keypad(), "usb-2");
    run.op.usbPicks = {1, 1}; // the second pass asks again: both are still listed

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();
    EXPECT_TRUE(run.showed("Select USB device")) << run.console();
    ASSERT_FALSE(run.op.usbLists.empty());
    EXPECT_EQ(run.op.usbLists.front().size(), 2u);
    EXPECT_GE(run.op.usbListHidden, 1u);
    EXPECT_TRUE(second.device().memory() == sizedImage(kLayout, 41, "1.01", 2)) << "the picked one is updated";
    EXPECT_EQ(first.device().counters().commands, 0u) << "the other is left alone";
}

TEST(UsbDeviceChoice, NoDeviceWaitsForTheCableWithoutLimit) {
    KeypadRun run;
    sim::UsbDevice& keypad = run.plug(run.keypad(), "usb-1");
    keypad.unplug();
    run.host.after(10 * 60 * 1000, [&keypad] { keypad.plug(); }); // long after any limit

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();
    EXPECT_TRUE(run.showed("Plug the USB cable")) << run.console();
    EXPECT_TRUE(run.op.usbLists.empty());
}

TEST(UsbDeviceChoice, TwoDevicesPluggedInDuringTheWaitForTheCableOfferThePickList) {
    KeypadRun run;
    sim::UsbDevice& first = run.plug(run.keypad(), "usb-1");
    sim::UsbDevice& second = run.plug(run.keypad(), "usb-2");
    first.unplug();
    second.unplug();
    run.host.after(5'000, [&] {
        first.plug();
        second.plug();
    });
    run.op.usbPicks = {1, 1};

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();
    EXPECT_TRUE(run.showed("Plug the USB cable")) << run.console();
    EXPECT_TRUE(run.showed("Select USB device")) << run.console();
    ASSERT_FALSE(run.op.usbLists.empty());
    EXPECT_EQ(run.op.usbLists.front().size(), 2u);
    EXPECT_EQ(first.device().counters().commands, 0u) << "the other is left alone";
    EXPECT_TRUE(second.device().memory() == sizedImage(kLayout, 41, "1.01", 2));
}

TEST(UsbDeviceChoice, ASecondPassWithoutTheDeviceGivesUpAfter45Seconds) {
    UsbRun run(sizedImage(kLayout, 189, "1.01", 2));
    run.tool.run.deviceType = 189;
    run.tool.run.serialChosen = 0;
    run.tool.run.pass.secondPass = true; // the device finished its update and has not come back

    EXPECT_FALSE(SelectUsbDevice(run.tool));
    EXPECT_TRUE(run.showed("Waiting for end of programming")) << run.console();
    EXPECT_GE(run.host.tickMs(), 45'000u - 200u);
    EXPECT_LE(run.host.tickMs(), 45'000u + 50u);

    // The first pass waits as long as it takes.
    UsbRun first(sizedImage(kLayout, 189, "1.01", 2));
    first.tool.run.deviceType = 189;
    first.tool.run.serialChosen = 0;
    first.host.after(10 * 60 * 1000, [&first] { first.tool.run.requestStop(); });
    EXPECT_FALSE(SelectUsbDevice(first.tool));
    EXPECT_TRUE(first.showed("Plug the USB cable")) << first.console();
    EXPECT_GE(first.host.tickMs(), 10u * 60 * 1000);
}

TEST(UsbDeviceChoice, UnpluggingTheSelectedDeviceDuringAWaitStopsTheRun) {
    KeypadRun run;
    sim::UsbDevice& keypad = run.plug(run.keypad(), "usb-1");
    // Pulled while the run waits for the firmware's answer to its first question.
    run.host.after(100, [&keypad] { keypad.unplug(); });

    EXPECT_EQ(run.run() & 0xFF, 3u) << run.console();
    EXPECT_LT(run.host.tickMs(), 1'000u) << "the wait ended with the device gone";
    EXPECT_EQ(keypad.device().counters().loaderStarts, 0u);
}

} // namespace
} // namespace isp::test
