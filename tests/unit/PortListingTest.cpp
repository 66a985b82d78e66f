// The port listing: which serial ports and USB devices it shows, under which names, with which
// problems, and how the text lays them out.
#include <gtest/gtest.h>

#include "app/PortListing.h"
#include "config/Settings.h"
#include "sim/SerialLine.h"
#include "support/FakeHidApi.h"
#include "support/VirtualHost.h"

namespace isp {
namespace ISP_TEST_FILE {

// The host has three devices, given out of order so that sorting shows. The map names two of them
// and one that is absent, and leaves /dev/ttyS0 without a COM name. The line is built on the host,
// so the host must be declared before it.
struct ListingFixture {
    ListingFixture() { line.host().answerTo({"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyUSB3"}); }

    test::VirtualHost host;
    sim::SerialLine line{host};
    test::FakeHidApi hid;
    PortNameMap ports{{"COM5", "/dev/ttyUSB0"}, {"COM12", "/dev/ttyUSB3"}, {"COM9", "/dev/ttyACM7"}};
};

// The listing joins what the host has with what the map names. A device without a map entry keeps
// an empty COM name, and an entry without a device is listed last with a hint that names it.
TEST(PortListing, SerialPortsInTheListsOrderWithTheirComNamesThenMissingEntries) {
    ListingFixture f;
    f.line.host().refuseOpen("/dev/ttyUSB3", "/dev/ttyUSB3: Permission denied; join 'dialout'");
    const auto listed = ListSerialPorts(f.line.host(), f.ports);
    struct Row {
        std::string device, comName;
        bool present;
        std::string problem;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    for (const auto& p : listed) rows.push_back({p.device, p.comName, p.present, p.problem});
    // The port list's order: device paths by text, then COM names by number; COM9's device is
    // not there, so it follows, marked absent.
    const std::vector<Row> expected = {
        {"/dev/ttyS0", "", true, ""},
        {"/dev/ttyUSB0", "COM5", true, ""},
        {"/dev/ttyUSB3", "COM12", true, "/dev/ttyUSB3: Permission denied; join 'dialout'"},
        {"/dev/ttyACM7", "COM9", false, "not there: plug its adapter in, or correct the entry COM9 in [ports]"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(rows[i] == expected[i]) << i << ": " << rows[i].device;
    // The refusal for /dev/ttyUSB3 is reported although no open was counted, so whether a port can
    // be opened has to be found out without opening it.
    EXPECT_EQ(f.line.host().opens(), 0u) << "listing opens no port";
}

// Devices are chosen by vendor alone, so an unknown product number such as 999 is listed and the
// device of vendor 0BDA is not. Each one listed is opened and closed again to learn its problem; a
// refused one stays in the list with the reason.
TEST(PortListing, UsbDevicesOfTheVendorWhateverTheirProductEachTriedOnce) {
    ListingFixture f;
    f.hid.plug({"/dev/hidraw1", 0x1D3A, 41, "Keypad", "00417", "Maker"});
    f.hid.plug({"/dev/hidraw2", 0x1D3A, 999, "", "", ""});
    f.hid.plug({"/dev/hidraw3", 0x1D3A, 105, "Module", "7", ""});
    f.hid.plug({"/dev/hidraw4", 0x0BDA, 41, "Other maker", "1", ""});
    f.hid.refuse("/dev/hidraw3", "Cannot open the USB device /dev/hidraw3: permission denied.\nAdd the rule");
    const auto listed = ListUsbDevices(f.hid, 0x1D3A);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].device.product, "Keypad");
    EXPECT_EQ(listed[0].problem, "");
    EXPECT_EQ(listed[1].device.productId, 999);
    EXPECT_NE(listed[2].problem.find("permission denied"), std::string::npos);
    EXPECT_FALSE(f.hid.isOpen("/dev/hidraw1")) << "closed again after the try";
    EXPECT_NE(f.hid.channel("/dev/hidraw1"), nullptr) << "it was tried";
}

// A port that is present gets the words "cannot be opened" before its problem, while an absent one
// shows its problem alone. A problem of several lines is split so that each line keeps the indent
// of its entry.
TEST(PortListing, TextShowsComNameOrNoneAndEachProblemLineUnderItsEntry) {
    PortListing listing;
    listing.serial = {{"/dev/ttyS0", "", true, ""},
                      {"/dev/ttyUSB3", "COM12", true, "denied; join 'dialout'"},
                      {"/dev/ttyACM7", "COM9", false, "not there: plug it in"}};
    listing.vendorId = 0x1D3A;
    listing.usb = {{{"/dev/hidraw3", 0x1D3A, 105, "Module", "7", ""}, "permission denied.\nAdd the rule"}};
    EXPECT_EQ(portListingText(listing),
              "Serial ports (COM name from [ports], device):\n"
              "  none   /dev/ttyS0\n"
              "  COM12  /dev/ttyUSB3\n"
              "         cannot be opened: denied; join 'dialout'\n"
              "  COM9   /dev/ttyACM7\n"
              "         not there: plug it in\n"
              "USB HID devices of vendor 1D3A (path, product, serial number):\n"
              "  /dev/hidraw3  \"Module\"  \"7\"\n"
              "    cannot be opened: permission denied.\n"
              "    Add the rule\n");

    // An empty listing still prints both headings, each followed by "none found", and the vendor
    // number is padded to four hexadecimal digits.
    const std::string empty = portListingText(PortListing{});
    EXPECT_EQ(empty, "Serial ports (COM name from [ports], device):\n  none found\n"
                     "USB HID devices of vendor 0000 (path, product, serial number):\n  none found\n");
}

// An empty string inside the program becomes null in the JSON, so a reader need not treat empty
// text as a special case. Quotes in a product name are escaped.
TEST(PortListing, JsonGivesNullForAMissingComNameOrProblem) {
    PortListing listing;
    listing.serial = {{"/dev/ttyS0", "", true, ""}, {"/dev/ttyUSB3", "COM12", false, "not there"}};
    listing.vendorId = 0x1D3A;
    listing.usb = {{{"/dev/hidraw3", 0x1D3A, 105, "Module \"A\"", "7", ""}, ""}};
    const std::string json = portListingJson(listing);
    EXPECT_NE(json.find("{\"device\": \"/dev/ttyS0\", \"comName\": null, \"present\": true, \"problem\": null}"),
              std::string::npos) << json;
    EXPECT_NE(json.find("{\"device\": \"/dev/ttyUSB3\", \"comName\": \"COM12\", \"present\": false, "
                        "\"problem\": \"not there\"}"),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"product\": \"Module \\\"A\\\"\""), std::string::npos) << json;
    // JSON has no hexadecimal numbers, so the vendor is written in decimal: 0x1D3A is 7424 + 48 +
    // 10 = 7482.
    EXPECT_NE(json.find("\"usbVendorId\": 7482"), std::string::npos) << json;
    EXPECT_NE(json.find("\"kind\": \"portList\""), std::string::npos) << json;
}

} // namespace
} // namespace isp
