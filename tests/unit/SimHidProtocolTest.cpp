/*
 * Checks the byte format that carries simulated HID traffic over a stream. Frames are encoded,
 * joined and fed to a reader that must find their borders again, whatever the chunk size. Device
 * lists make a round trip through their own encoding, and a truncated one must be refused.
 */
#include <gtest/gtest.h>

#include "transport/SimHidProtocol.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(SimHidProtocol, FramesComeOutWholeHoweverTheBytesArrive) {
    const SimHidBytes report(64, 0xA5);
    SimHidBytes stream = encodeSimHidFrame(SimHidFrame::Input, report);
    const SimHidBytes gone = encodeSimHidFrame(SimHidFrame::Gone, {});
    stream.insert(stream.end(), gone.begin(), gone.end());
    // The header is the kind and then the body length, high byte first: 64 bytes of body give 00
    // 40. The header itself is not counted.
    EXPECT_EQ(SimHidBytes(stream.begin(), stream.begin() + 3), (SimHidBytes{'R', 0x00, 0x40}));

    SimHidFrameReader reader;
    std::vector<SimHidFrameReader::Frame> frames;
    for (std::uint8_t b : stream) { // one byte at a time: the worst a socket does
        // The reader keeps partial frames between calls. Draining it in a loop matters because one
        // feed may complete several frames.
        reader.feed(std::span(&b, 1));
        while (auto f = reader.next()) frames.push_back(std::move(*f));
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, SimHidFrame::Input);
    EXPECT_EQ(frames[0].body, report);
    EXPECT_EQ(frames[1].kind, SimHidFrame::Gone);
    EXPECT_TRUE(frames[1].body.empty());
}

TEST(SimHidProtocol, DeviceListsSurviveTheTripAndBrokenOnesAreRefused) {
    // The empty texts show that a missing name keeps its place and does not shift the fields after
    // it.
    const std::vector<HidDeviceInfo> devices = {
        {"sim-usb-41", 0x1D3A, 41, "T41", "7", ""},
        {"sim-usb-41#1", 0x1D3A, 0xBEEF, "", "", "Maker"},
    };
    const SimHidBytes body = encodeSimHidList(devices);
    const auto back = decodeSimHidList(body);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2u);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ((*back)[i].path, devices[i].path);
        EXPECT_EQ((*back)[i].vendorId, devices[i].vendorId);
        EXPECT_EQ((*back)[i].productId, devices[i].productId);
        EXPECT_EQ((*back)[i].product, devices[i].product);
        EXPECT_EQ((*back)[i].serial, devices[i].serial);
        EXPECT_EQ((*back)[i].manufacturer, devices[i].manufacturer);
    }
    EXPECT_TRUE(decodeSimHidList({})->empty());
    // One byte short must give no value at all, not a list with a clipped last entry.
    EXPECT_FALSE(decodeSimHidList(SimHidBytes(body.begin(), body.end() - 1)).has_value());
}

} // namespace
} // namespace isp
