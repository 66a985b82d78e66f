/*
 * Covers USB HID devices from their naming and filtering up to an open link that delivers bytes.
 * The link tests plug devices into a fake HID API attached to the tool, and time passes on a
 * virtual host while Pump runs and enumerates every 250 ms. A device must have been listed by a
 * pump before choose can open it by index and set tool.hidDevice. Input reports then wait for the
 * next Pump and come out through ReceiveByte, and removal, forget or a cleared tool.hidDevice ends
 * the selection.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "programming/run/Tool.h"
#include "support/ByteText.h"
#include "support/FakeHidApi.h"
#include "support/ScriptedOperator.h"
#include "support/VirtualHost.h"
#include "transport/DeviceName.h"
#include "transport/HidReportDescriptor.h"
#include "transport/UsbProductRule.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;

// ---- names and the product rule --------------------------------------------------------

TEST(HidDeviceName, FlagsNameTheFieldsThatFollow) {
    struct Case {
        HidDeviceInfo device;
        std::string name;
    };
    // The letters before the equals sign tell which texts follow, so an empty text drops both its
    // letter and its place. The ids are four hex digits: product 41 becomes 0029.
    const Case cases[] = {
        {{"p", 0x1D3A, 0x00AB, "", "", ""}, "V/I = 1D3A 00AB"},
        {{"p", 0x1D3A, 41, "Keypad", "00417", "Maker"}, "V/I/N/S/M = 1D3A 0029 Keypad 00417 Maker"},
        {{"p", 0x00FF, 0xBEEF, "", "S1", ""}, "V/I/S = 00FF BEEF S1"},
        {{"p", 1, 2, "", "", "Maker"}, "V/I/M = 0001 0002 Maker"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceName(c.device), c.name);

    // The whole name is cut at 255 characters, not the product text by itself. The prefix up to
    // the second id and its blank takes 18, so 237 of the 300 x remain.
    const std::string name = DeviceName({"p", 1, 2, std::string(300, 'x'), "", ""});
    EXPECT_EQ(name.size(), 255u);
    EXPECT_EQ(name.substr(0, 22), "V/I/N = 0001 0002 xxxx");
}

TEST(UsbProductRule, PanelsWithTheirFirmwareComeFirstThenKeypadsThenTheCurrentType) {
    struct Case {
        std::vector<std::uint16_t> present;
        std::uint16_t deviceType;
        std::uint16_t productId;
        bool listed;
    };
    // Panel firmware shuts out everything else, while keypad firmware only adds to the current
    // type. With 41 present and type 262, both 41 and 262 are accepted, but 105 is not, because
    // its own firmware is absent.
    const Case cases[] = {
        {{}, 262, 262, true},
        {{}, 262, 165, false},        // the product must fit the loaded firmware
        {{131}, 262, 131, true},
        {{131}, 262, 262, false},     // panel firmware present: only panels are listed
        {{131}, 131, 154, false},     // ... and only those with firmware
        {{154, 191}, 0, 191, true},
        {{41}, 262, 41, true},
        {{41}, 262, 105, false},
        {{105}, 262, 105, true},
        {{41}, 262, 262, true},
        {{}, 39, 41, true},           // 39 and 100 are reached as the keypads
        {{}, 100, 105, true},
        {{}, 39, 39, false},
    };
    for (const auto& c : cases) {
        FirmwarePresence presence;
        for (auto t : c.present) presence.set(t);
        EXPECT_EQ(UsbProductAccepted(c.productId, presence, c.deviceType), c.listed)
            << "type " << c.deviceType << ", product " << c.productId;
    }
}

TEST(HidReportDescriptorLength, LongestOutputReportWithItsId) {
    // The parser has to carry size and count from item to item and restore them on a pop. Report 2
    // has 132 fields of 8 bits, and one more byte for the report id gives 133, which beats the 33
    // of report 1.
    const Bytes twoReports = {
        0x06, 0x00, 0xFF,       // usage page (vendor)
        0xA1, 0x01,             // collection
        0x75, 0x08,             // report size 8
        0x85, 0x01, 0x95, 0x20, // report 1: 32 bytes
        0x81, 0x02,             //   input
        0x91, 0x02,             //   output
        0x85, 0x02,             // report 2
        0xA4,                   //   push
        0x96, 0x84, 0x00,       //   report count 132 (two-byte value)
        0x91, 0x02,             //   output
        0xB4,                   //   pop: count is 32 again
        0x81, 0x02,             //   input
        0xC0,
    };
    EXPECT_EQ(OutputReportLength(twoReports), 133u);

    // Without an output item the length is 0, not 1 for the id alone.
    const Bytes inputOnly = {0x75, 0x08, 0x95, 0x40, 0x81, 0x02};
    EXPECT_EQ(OutputReportLength(inputOnly), 0u);
    // The complete items give 64 bytes plus 1, so the id byte is counted even though no report id
    // is declared. The last item, 0x96, needs two value bytes and has one.
    const Bytes cut = {0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0x96, 0x84};
    EXPECT_EQ(OutputReportLength(cut), 65u) << "a truncated item ends the walk";
}

// ---- the link ----------------------------------------------------------------------------

struct HidLinkFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse. So host and op exist before tool
    // is given them, and api outlives the link it is attached to.
    test::VirtualHost host;
    test::ScriptedOperator op;
    test::FakeHidApi api;
    Tool tool{host, op, loadSettings()};
    std::uint16_t vendor = tool.settings.usb.MakerVendorId;

    // Type 41 counts as a USB device while no serial port is chosen, which is the condition for
    // the pump to enumerate at all.
    HidLinkFixture() {
        tool.run.deviceType = 41;
        tool.hidLink.attach(&api);
    }

    HidDeviceInfo keypad(std::string path, std::string serial = "00417") {
        return {std::move(path), vendor, 41, "Keypad", std::move(serial), ""};
    }

    // The loop ends only when the tick count equals the end exactly, so Pump has to move the
    // virtual clock in steps that do not jump over it.
    void pumpFor(std::uint32_t ms) {
        const std::uint32_t end = host.tickMs() + ms;
        while (host.tickMs() != end) Pump(tool);
    }

    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& item : tool.hidLink.LBhiddevs()) out.push_back(item.device.path);
        return out;
    }

    // Takes bytes until ReceiveByte reports that none is left. The bytes are used up by this, so a
    // test can compare them once.
    Bytes received() {
        Bytes out;
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) out.push_back(b);
        return out;
    }
};

TEST_F(HidLinkFixture, ListsOnlyTheMakersDevicesThatFitTheFirmware) {
    api.plug(keypad("/a"));
    // Flipping the lowest bit gives an id that differs from the maker's, whatever the settings
    // hold. The third device has the right vendor, but 262 fits neither the current type 41 nor
    // any firmware present.
    api.plug({"/other-vendor", static_cast<std::uint16_t>(vendor ^ 1), 41, "Keypad", "1", ""});
    api.plug({"/other-product", vendor, 262, "Panel", "2", ""});
    pumpFor(1);
    EXPECT_EQ(listed(), std::vector<std::string>{"/a"});
    EXPECT_EQ(tool.hidLink.LBhiddevs()[0].name, "V/I/N/S = 1D3A 0029 Keypad 00417");
    EXPECT_EQ(tool.hidLink.statusText(), " Keypad  00417");
}

TEST_F(HidLinkFixture, StatusTextNamesTheDeviceOnlyWhenExactlyOneIsListed) {
    pumpFor(1);
    EXPECT_EQ(tool.hidLink.statusText(), " ");
    api.plug(keypad("/a"));
    pumpFor(250);
    EXPECT_EQ(tool.hidLink.statusText(), " Keypad  00417");
    api.plug(keypad("/b", "00418"));
    pumpFor(250);
    EXPECT_EQ(listed(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(tool.hidLink.statusText(), " ");
}

TEST_F(HidLinkFixture, ArrivalAndRemovalShowWithinOnePollInterval) {
    pumpFor(1);
    const auto enumerationsAtStart = api.enumerations;
    api.plug(keypad("/a"));
    // The first enumeration came with the pump before the device was plugged in. 249 ms more is
    // one short of the interval, and the single millisecond pumped afterwards completes it.
    pumpFor(249);
    EXPECT_TRUE(listed().empty()) << "enumerated more often than every 250 ms";
    EXPECT_EQ(api.enumerations, enumerationsAtStart);
    pumpFor(1);
    EXPECT_EQ(listed(), std::vector<std::string>{"/a"});
    api.unplug("/a");
    pumpFor(250);
    EXPECT_TRUE(listed().empty());
    EXPECT_FALSE(tool.run.stopRequested) << "no device was selected";
}

TEST_F(HidLinkFixture, NothingHappensWhileTheDeviceIsNotOnUsb) {
    api.plug(keypad("/a"));
    tool.run.serialChosen = 1;
    // 600 ms spans more than two poll intervals, so a count of zero means that polling is off and
    // not merely not yet due.
    pumpFor(600);
    EXPECT_EQ(api.enumerations, 0u);
    EXPECT_TRUE(listed().empty());
    // Calling the change handler directly must not get around the chosen serial port either.
    tool.hidLink.HIDChange(tool);
    EXPECT_TRUE(listed().empty());
}

TEST_F(HidLinkFixture, ChoosingOpensTheDeviceForTheLinkLayer) {
    api.plug(keypad("/a"));
    api.plug(keypad("/b", "00418"));
    pumpFor(1);
    // Indices count from 0 in list order, so with two devices 2 is the first one out of range.
    EXPECT_FALSE(tool.hidLink.choose(tool, 2));
    ASSERT_TRUE(tool.hidLink.choose(tool, 1));
    ASSERT_NE(tool.hidDevice, nullptr);
    EXPECT_EQ(tool.hidLink.SelectedHidName, DeviceName(keypad("/b", "00418")));
    EXPECT_TRUE(tool.hidDevice->writeReport(Bytes{1, 2, 3}));
    EXPECT_EQ(api.channel("/b")->writes, std::vector<Bytes>{(Bytes{1, 2, 3})});

    ASSERT_TRUE(tool.hidLink.choose(tool, 0));
    EXPECT_FALSE(api.isOpen("/b")) << "the previous device keeps its read thread";
    EXPECT_TRUE(api.isOpen("/a"));
}

TEST_F(HidLinkFixture, ADeviceThatCannotBeOpenedSaysWhy) {
    api.plug(keypad("/a"));
    api.refuse("/a", "Cannot open the USB device /a.\nAdd a udev rule.");
    pumpFor(1);
    EXPECT_FALSE(tool.hidLink.choose(tool, 0));
    // A failed open leaves nothing half selected: neither the tool's pointer nor the link's own
    // selection is set.
    EXPECT_EQ(tool.hidDevice, nullptr);
    EXPECT_FALSE(tool.hidLink.selected());
    EXPECT_EQ(tool.console.LastText(), "Add a udev rule.") << "each line of the reason on a line of its own";
}

TEST_F(HidLinkFixture, UnpluggingTheSelectedDeviceEndsTheWaitAndTheRun) {
    api.plug(keypad("/a"));
    api.plug(keypad("/b", "00418"));
    pumpFor(1);
    ASSERT_TRUE(tool.hidLink.choose(tool, 0));
    api.unplug("/b");
    pumpFor(250);
    EXPECT_FALSE(tool.run.stopRequested) << "another device left";
    api.unplug("/a");
    pumpFor(250);
    // Losing the selected device has to do several things at once: end a running wait, stop the
    // run, close the device and clear the pointer, so that nothing goes on using it.
    EXPECT_TRUE(tool.run.timedOut);
    EXPECT_TRUE(tool.run.stopRequested);
    EXPECT_EQ(tool.hidDevice, nullptr);
    EXPECT_FALSE(api.isOpen("/a"));
}

TEST_F(HidLinkFixture, ARestartedDeviceIsSelectedAgainOnlyWhileItsReturnIsAwaited) {
    api.plug(keypad("/a"));
    pumpFor(1);
    ASSERT_TRUE(tool.hidLink.choose(tool, 0));

    // Detached before its restart, as a run does: leaving the bus then stops nothing.
    tool.hidLink.forget(tool);
    tool.hidLink.AwaitingHidReturn = true;
    api.unplug("/a");
    pumpFor(250);
    EXPECT_FALSE(tool.run.stopRequested);
    api.plug(keypad("/other", "99999")); // another name: ignored
    pumpFor(250);
    EXPECT_EQ(tool.hidDevice, nullptr);
    // The returning device is recognised by its name and not by its path, which differs here. The
    // name includes the serial number, so 99999 did not match and the flag stayed set until this
    // device came.
    api.plug(keypad("/a-again"));
    pumpFor(250);
    ASSERT_NE(tool.hidDevice, nullptr);
    EXPECT_FALSE(tool.hidLink.AwaitingHidReturn);
    EXPECT_TRUE(api.isOpen("/a-again"));

    // Not awaited: the same name coming back is only listed.
    tool.hidLink.forget(tool);
    api.unplug("/a-again");
    pumpFor(250);
    api.plug(keypad("/a-third"));
    pumpFor(250);
    EXPECT_EQ(tool.hidDevice, nullptr);
    EXPECT_FALSE(api.isOpen("/a-third"));
}

// Builds one 64-byte report in the chunked layout: a 1, the chunk number, then up to 62 bytes of
// the stream, with zeros behind them. Anything past 62 bytes is left out, so the caller passes the
// rest of the stream for the next chunk. Bit 0x80 in the number marks the last chunk: 0x82 is the
// third and last, 0x80 a message of one chunk.
Bytes chunk(std::uint8_t number, const Bytes& stream) {
    Bytes report(64, 0);
    report[0] = 1;
    report[1] = number;
    std::copy_n(stream.begin(), std::min<std::size_t>(62, stream.size()), report.begin() + 2);
    return report;
}

TEST_F(HidLinkFixture, InputReportsReachTheReceivePathInArrivalOrder) {
    api.plug(keypad("/a"));
    pumpFor(1);
    ASSERT_TRUE(tool.hidLink.choose(tool, 0));
    Bytes data(150);
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    // The data length comes first, high byte before low byte. With it the stream has 152 bytes,
    // which fill two chunks of 62 and leave 28 for the third.
    Bytes stream = {0x00, 150};
    stream.insert(stream.end(), data.begin(), data.end());
    api.send("/a", chunk(0, stream));
    api.send("/a", chunk(1, Bytes(stream.begin() + 62, stream.end())));
    api.send("/a", chunk(0x82, Bytes(stream.begin() + 124, stream.end())));
    EXPECT_TRUE(received().empty()) << "input is handed over by the pump, not by the read thread";
    Pump(tool);
    EXPECT_EQ(received(), data);
}

TEST_F(HidLinkFixture, InputOfADeviceNoLongerSelectedIsDropped) {
    api.plug(keypad("/a"));
    pumpFor(1);
    ASSERT_TRUE(tool.hidLink.choose(tool, 0));
    // This is a complete message with the length 2, so 7 and 8 would come out if the report were
    // not dropped.
    api.send("/a", chunk(0x80, {0x00, 0x02, 7, 8}));
    // The link is not told about this. The next Pump has to notice that the tool no longer holds
    // the device, discard the waiting report, clear its own selection and close the device.
    tool.hidDevice = nullptr; // a step released it through the tool
    Pump(tool);
    EXPECT_TRUE(received().empty());
    EXPECT_FALSE(tool.hidLink.selected());
    EXPECT_FALSE(api.isOpen("/a"));
}

} // namespace
} // namespace isp
