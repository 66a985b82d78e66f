/*
 * Checks the simulated serial line that other tests build on: byte timing, queueing, mismatched
 * settings, and ports that close or vanish. Each test writes at one end, lets virtual time pass,
 * and looks at what the other end has received. The line moves bytes only when it is serviced,
 * which the host's tick does here, so an arrival is seen at the first whole millisecond after its
 * exact time.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/SerialLine.h"
#include "support/VirtualHost.h"

namespace isp::sim {
namespace ISP_TEST_FILE {

/// A line whose device end records what it hears and when (virtual milliseconds).
struct Wire {
    test::VirtualHost host;
    // The line keeps using the host it is given, so the host has to be declared before it.
    SerialLine line{host};
    std::string heard;
    std::vector<std::uint32_t> heardAt;

    explicit Wire(LineSettings tool, LineSettings device = {}) {
        host.onTick([this](std::uint32_t) { line.service(); });
        // The port must be made known before it can be opened. open() returns an empty string on
        // success and otherwise the error text.
        line.host().answerTo({"COM1"});
        line.device().listen(device);
        line.device().onReceive = [this](std::uint8_t b, const LineSettings&) {
            heard.push_back(char(b));
            heardAt.push_back(host.tickMs());
        };
        EXPECT_EQ(line.host().open("COM1", tool.baud, tool.parity), "");
    }

    std::string readAll() {
        std::string out;
        std::uint8_t b = 0;
        while (line.host().readByte(b)) out.push_back(char(b));
        return out;
    }
};

std::string allByteValues() {
    std::string s;
    // The value 0 is among them, so the string must be handled by its size and not as a C string.
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

TEST(SerialLine, EachByteTakesTenOrElevenBitTimes) {
    // Ten bits are a start bit, eight data bits and a stop bit; parity adds an eleventh. 10 / 9600
    // s is 1,041,666.7 ns and is cut to whole nanoseconds, not rounded.
    EXPECT_EQ(byteTimeNs({9600, SerialParity::None}), 1'041'666u);
    EXPECT_EQ(byteTimeNs({9600, SerialParity::Even}), 1'145'833u);
    EXPECT_EQ(byteTimeNs({115200, SerialParity::Odd}), 95'486u);
}

TEST(SerialLine, BytesReachTheDeviceOnlyWhenTheirTimeHasPassed) {
    struct Case {
        LineSettings settings;
        std::size_t count;
        std::uint32_t lastArrivesAtMs; // first whole millisecond after count × byte time
    } cases[] = {
        {{9600, SerialParity::None}, 1, 2},      // 1.04 ms
        {{9600, SerialParity::None}, 100, 105},  // 104.17 ms
        {{9600, SerialParity::Even}, 100, 115},  // 114.58 ms
        {{115200, SerialParity::None}, 100, 9},  // 8.68 ms
        {{1200, SerialParity::Odd}, 10, 92},     // 91.67 ms
    };
    for (const auto& c : cases) {
        Wire w(c.settings, c.settings);
        // The bytes go out back to back, so the last one ends at count times the byte time: 100 at
        // 9600 without parity take 104.17 ms and are seen at tick 105. The loop below gives up at
        // 1000 ms, so lost bytes fail the size check instead of hanging.
        w.line.host().write(std::string(c.count, 'x'));
        while (w.heard.size() < c.count && w.host.tickMs() < 1000) w.host.processEvents();
        ASSERT_EQ(w.heard.size(), c.count);
        EXPECT_EQ(w.heardAt.back(), c.lastArrivesAtMs) << c.settings.baud << " " << c.count;
    }
}

TEST(SerialLine, RepliesReachTheToolOnlyWhenTheirTimeHasPassed) {
    const LineSettings slow{9600, SerialParity::Even};
    Wire w(slow, slow);
    w.line.device().send(std::string(100, 'r'));
    std::uint8_t b = 0;
    w.host.sleepMs(114);
    std::string got = w.readAll();
    EXPECT_EQ(got.size(), 99u); // 99 × 1.146 ms = 113.4 ms; the last one ends at 114.58 ms
    w.host.sleepMs(1);
    EXPECT_TRUE(w.line.host().readByte(b));
    EXPECT_FALSE(w.line.host().readByte(b));
}

TEST(SerialLine, WritesQueueBehindWhatIsStillOnTheWire) {
    const LineSettings s{9600, SerialParity::None};
    Wire w(s, s);
    w.line.host().write(std::string(10, 'a')); // on the wire until 10.4 ms
    w.host.sleepMs(5);
    w.line.host().write("b"); // starts at 10.4 ms, ends at 11.5 ms
    // The clock is now at 11 ms. The second write ends at 11 × 1.0417 = 11.46 ms, so its byte is
    // still under way and shows up only at 12 ms.
    w.host.sleepMs(6);
    EXPECT_EQ(w.heard, std::string(10, 'a'));
    w.host.sleepMs(1);
    EXPECT_EQ(w.heard, std::string(10, 'a') + "b");
}

TEST(SerialLine, MismatchedSpeedOrParityNeverGivesWhatWasSent) {
    const std::string sent = allByteValues();
    struct Case {
        LineSettings tool, device;
    } cases[] = {
        {{115200, SerialParity::None}, {9600, SerialParity::None}},
        {{9600, SerialParity::None}, {115200, SerialParity::None}},
        {{57600, SerialParity::None}, {38400, SerialParity::None}},
        {{9600, SerialParity::Even}, {9600, SerialParity::None}},
        {{9600, SerialParity::Even}, {9600, SerialParity::Odd}},
    };
    for (const auto& c : cases) {
        Wire w(c.tool, c.device);
        w.line.host().write(sent);
        w.line.device().send(sent);
        // The slowest case needs 256 × 1.146 = 293 ms, so whatever is absent after a second was
        // lost and is not merely late.
        w.host.sleepMs(1000);
        const std::string back = w.readAll();
        // The cast gives both pointers the same type, which the braced list needs.
        for (const std::string* got : {static_cast<const std::string*>(&w.heard), &back}) {
            EXPECT_NE(*got, sent);
            // Noise carries no bits of the data: no marker, check or text byte can appear.
            EXPECT_TRUE(std::all_of(got->begin(), got->end(), [](char b) { return b == 0; }));
            EXPECT_LT(got->size(), sent.size());
        }
    }
    // The control case: with equal settings, parity included, all 256 values pass in both
    // directions, so the losses above come from the mismatch alone.
    Wire same({9600, SerialParity::Odd}, {9600, SerialParity::Odd});
    same.line.host().write(sent);
    same.line.device().send(sent);
    same.host.sleepMs(1000);
    EXPECT_EQ(same.heard, sent);
    EXPECT_EQ(same.readAll(), sent);
}

TEST(SerialLine, TheDeviceHearsBytesWithTheSettingsTheToolSentThemAt) {
    Wire w({9600, SerialParity::Even});
    std::vector<LineSettings> sentAt;
    // Replaces the recorder of the fixture. The device end listens at its default settings, while
    // the second argument carries those the tool used for the byte.
    w.line.device().onReceive = [&](std::uint8_t, const LineSettings& s) { sentAt.push_back(s); };
    w.line.host().write("?");
    w.host.sleepMs(5);
    ASSERT_EQ(sentAt.size(), 1u); // heard as noise, but seen
    EXPECT_EQ(sentAt[0], (LineSettings{9600, SerialParity::Even}));
    EXPECT_EQ(w.line.device().toolSettings(), sentAt[0]);
}

TEST(SerialLine, ADeviceAnswerStartsWhenTheRequestArrived) {
    const LineSettings s{9600, SerialParity::None};
    Wire w(s, s);
    w.line.device().onReceive = [&](std::uint8_t b, const LineSettings&) {
        if (b == '?') w.line.device().send("+");
    };
    w.line.host().write("?"); // arrives at 1.04 ms; the answer ends at 2.08 ms
    // If the answer were timed from the moment of servicing, it would not have ended yet and the
    // read below would find nothing.
    w.host.sleepMs(10);       // the line is serviced only now
    std::uint8_t b = 0;
    ASSERT_TRUE(w.line.host().readByte(b));
    EXPECT_EQ(b, '+');

    // The same exchange pumped a millisecond at a time shows the answer at 3 ms, not later.
    Wire p(s, s);
    p.line.device().onReceive = [&](std::uint8_t, const LineSettings&) { p.line.device().send("+"); };
    p.line.host().write("?");
    while (!p.line.host().readByte(b)) p.host.processEvents();
    // The request is noticed at tick 2, but its answer counts from 1.04 ms and ends at 2.08 ms.
    // Counted from tick 2 it would end at 3.04 ms and be seen only at tick 4.
    EXPECT_EQ(p.host.tickMs(), 3u);
}

TEST(SerialLine, APortThatVanishesClosesAndNoLongerOpens) {
    Wire w({115200, SerialParity::None});
    w.line.host().answerTo({"COM1", "COM2"});
    ASSERT_EQ(w.line.host().open("COM1", 115200, SerialParity::None), "");
    w.line.host().setDtr(true);
    // Removing an open port must close it and drop DTR at the device end, as pulling out an
    // adapter would. Its name also leaves the list until it is present again.
    w.line.host().setPresent("COM1", false);
    EXPECT_FALSE(w.line.host().isOpen());
    EXPECT_FALSE(w.line.device().dtr());
    EXPECT_FALSE(w.line.host().deviceExists("COM1"));
    EXPECT_EQ(w.line.host().listPorts(), std::vector<std::string>{"COM2"});
    EXPECT_FALSE(w.line.host().open("COM1", 115200, SerialParity::None).empty());
    w.line.host().setPresent("COM1", true);
    EXPECT_EQ(w.line.host().open("COM1", 115200, SerialParity::None), "");
}

TEST(SerialLine, BytesForAClosedPortAreLost) {
    const LineSettings s{115200, SerialParity::None};
    Wire w(s, s);
    w.line.host().close();
    w.line.device().send("gone");
    // Four bytes at 115200 take about 0.35 ms, so they have all passed before the port opens
    // again; the line does not keep them for a later reader.
    w.host.sleepMs(5);
    ASSERT_EQ(w.line.host().open("COM1", 115200, SerialParity::None), "");
    EXPECT_EQ(w.readAll(), "");
}

} // namespace
} // namespace isp::sim
