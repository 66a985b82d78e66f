/*
 * Exercises a serial port from opening to closing against a simulated line: settings, modem lines,
 * buffered output, input and timed clearing. The fixture's open drives RSinit, modemEvents and
 * heard record what reaches the device, and drain returns what the program can read. Bytes take
 * simulated time to travel, so a test sleeps on the virtual host between sending and looking.
 * modemEvents accumulates, so it is cleared after the first opening wherever later changes matter.
 */
#include <gtest/gtest.h>

#include "support/SerialFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::SerialFixture;
using Events = std::vector<std::string>;

TEST(TAMRSPort, OpeningDropsThenRaisesDtrAndRts) {
    SerialFixture f;
    // The divisor is applied to 115200, so 12 gives 9600 baud. A first opening records just the
    // two rises; reopening a port that is already open, tested further down, records two falls
    // before them.
    ASSERT_TRUE(f.open("COM1", 12, 'E'));
    EXPECT_EQ(f.line.host().settings(), (sim::LineSettings{9600, SerialParity::Even}));
    EXPECT_EQ(f.modemEvents, (Events{"DTR+", "RTS+"}));
    EXPECT_TRUE(f.line.device().dtr());
    EXPECT_TRUE(f.line.device().rts());
    EXPECT_TRUE(f.tool.serial.lastOpenError().empty());
}

TEST(TAMRSPort, TheSameSettingsKeepThePortOpenAndDiscardWhatArrivedMeanwhile) {
    SerialFixture f;
    ASSERT_TRUE(f.open("COM1", 1, 'N'));
    f.line.device().send("stale bytes");
    // At 115200 baud the eleven bytes need about 1 ms, so after 5 ms they are waiting as input
    // when the second opening discards them.
    f.host.sleepMs(5);
    f.modemEvents.clear();

    ASSERT_TRUE(f.open("COM1", 1, 'N'));
    EXPECT_EQ(f.line.host().opens(), 1u);
    EXPECT_TRUE(f.modemEvents.empty());
    EXPECT_EQ(f.drain(), "");

    f.line.device().send("fresh");
    f.host.sleepMs(5);
    EXPECT_EQ(f.drain(), "fresh");
}

TEST(TAMRSPort, APortThatVanishedAndCameBackIsOpenedAfreshWithTheSameSettings) {
    SerialFixture f;
    ASSERT_TRUE(f.open("COM1", 1, 'N'));
    // A converter unplugged and plugged back: the device node goes and comes again.
    f.line.host().setPresent("COM1", false);
    f.line.host().setPresent("COM1", true);
    // Cleared after the port has gone and returned, so the two rises expected below come from the
    // new opening alone. Equal settings must not be taken as proof that the old handle still
    // works.
    f.modemEvents.clear();

    ASSERT_TRUE(f.open("COM1", 1, 'N'));
    EXPECT_EQ(f.line.host().opens(), 2u);
    EXPECT_TRUE(f.line.host().isOpen());
    EXPECT_EQ(f.modemEvents, (Events{"DTR+", "RTS+"})) << "the lines went down with the port";
    f.tool.serial.RSwrite("after");
    f.host.sleepMs(20);
    EXPECT_EQ(f.heard, "after");
    f.line.device().send("back");
    f.host.sleepMs(20);
    EXPECT_EQ(f.drain(), "back");
}

TEST(TAMRSPort, AnotherPortDivisorOrParityReopensWithFreshModemLines) {
    struct Case {
        const char* port;
        std::uint16_t divisor;
        char parity;
    } cases[] = {{"COM1", 12, 'N'}, {"COM1", 1, 'E'}, {"COM2", 1, 'N'}, {"COM1", 1, 'e'}};
    // Each case differs from COM1, divisor 1, parity 'N' in one respect, and that one must be
    // enough to reopen. The expected rate is 115200 / 12 = 9600 in the first case and 115200 in
    // the others.
    for (const auto& c : cases) {
        SerialFixture f({"COM1", "COM2"});
        ASSERT_TRUE(f.open("COM1", 1, 'N'));
        f.modemEvents.clear();
        ASSERT_TRUE(f.open(c.port, c.divisor, c.parity));
        EXPECT_EQ(f.line.host().opens(), 2u) << c.port << c.divisor << c.parity;
        EXPECT_EQ(f.line.host().settings().baud, 115200u / c.divisor);
        EXPECT_EQ(f.modemEvents, (Events{"DTR-", "RTS-", "DTR+", "RTS+"}));
    }
}

TEST(TAMRSPort, NoChosenPortAnswersFalseWithoutTouchingTheOpenOne) {
    SerialFixture f;
    ASSERT_TRUE(f.open());
    // RSadd just buffers these six bytes, so there is something to lose when the call without a
    // port fails.
    f.tool.serial.RSadd("unsent");
    f.modemEvents.clear();
    // Divisor 12 would mean 9600 baud; the rate still being 115200 afterwards shows that the
    // failed call changed no setting.
    EXPECT_FALSE(f.open("", 12, 'N'));
    EXPECT_TRUE(f.line.host().isOpen());
    EXPECT_EQ(f.line.host().opens(), 1u);
    EXPECT_EQ(f.line.host().settings().baud, 115200u);
    EXPECT_TRUE(f.modemEvents.empty());
    EXPECT_EQ(f.tool.serial.TxCount(), 0u); // unsent bytes are dropped all the same
}

TEST(TAMRSPort, AFailedOpeningKeepsTheSystemsReason) {
    SerialFixture f({"COM1", "COM2"});
    f.line.host().refuseOpen("COM2", "Permission denied");
    // COM1 is open first to show that a failed change of port closes the old one instead of
    // falling back to it.
    ASSERT_TRUE(f.open("COM1"));
    EXPECT_FALSE(f.open("COM2"));
    EXPECT_EQ(f.tool.serial.lastOpenError(), "Permission denied");
    EXPECT_FALSE(f.tool.serial.isOpen());
    EXPECT_FALSE(f.line.host().isOpen());
    EXPECT_TRUE(f.tool.serial.OpenPortName().empty());
    // COM9 is not among the listed ports, so no scripted refusal supplies the reason; the message
    // has to name the port itself.
    EXPECT_FALSE(f.open("COM9"));
    EXPECT_NE(f.tool.serial.lastOpenError().find("COM9"), std::string::npos);
}

TEST(TAMRSPort, AFullTransmitBufferIsWrittenInOnePieceAndTheRestWaits) {
    SerialFixture f;
    ASSERT_TRUE(f.open());
    std::string data;
    // The values wrap at 256 and run through all byte values, zero included, so lost, moved or
    // text-terminated data would show.
    for (int i = 0; i < 1030; ++i) data.push_back(static_cast<char>(i * 7));
    f.tool.serial.RSadd(data.substr(0, 1000));
    EXPECT_TRUE(f.line.host().writes().empty());
    // 1000 bytes stay below the 1024 of the buffer and cause no write. Of the next 30, 24 fill it
    // and send it, and 6 wait for RSflush. Flushing an empty buffer must not produce a write.
    f.tool.serial.RSadd(data.substr(1000));
    ASSERT_EQ(f.line.host().writes().size(), 1u);
    EXPECT_EQ(f.line.host().writes()[0], data.substr(0, 1024));
    EXPECT_EQ(f.tool.serial.TxCount(), 6u);

    f.tool.serial.RSflush();
    ASSERT_EQ(f.line.host().writes().size(), 2u);
    EXPECT_EQ(f.line.host().writes()[1], data.substr(1024));
    f.tool.serial.RSflush();
    EXPECT_EQ(f.line.host().writes().size(), 2u);

    f.tool.serial.RSwrite("xy");
    EXPECT_EQ(f.line.host().writes().back(), "xy");
    // 1032 bytes need roughly 90 ms at 115200 baud, so 200 ms lets the last of them reach the
    // device.
    f.host.sleepMs(200);
    EXPECT_EQ(f.heard, data + "xy");
}

TEST(TAMRSPort, AClosedPortTakesNothingAndGivesNothing) {
    SerialFixture f;
    // The device raises CTS, yet a closed port must answer false instead of passing the line on.
    f.line.device().setCts(true);
    f.tool.serial.RSwrite("lost");
    f.tool.serial.RSsetDTR();
    std::uint8_t b = 0;
    EXPECT_FALSE(f.tool.serial.RSread(b));
    EXPECT_FALSE(f.tool.serial.RSgetCTS());
    EXPECT_EQ(f.tool.serial.TxCount(), 0u);
    EXPECT_TRUE(f.line.host().writes().empty());
    EXPECT_TRUE(f.modemEvents.empty());

    ASSERT_TRUE(f.open());
    f.tool.serial.RSdone();
    f.tool.serial.RSadd("x");
    EXPECT_EQ(f.tool.serial.TxCount(), 0u);
    EXPECT_FALSE(f.line.host().isOpen());
}

TEST(TAMRSPort, ModemLinesReachTheDeviceAndCtsComesBack) {
    SerialFixture f;
    ASSERT_TRUE(f.open());
    f.modemEvents.clear();
    f.tool.serial.RSclrDTR();
    f.tool.serial.RSclrRTS();
    f.tool.serial.RSsetRTS();
    f.tool.serial.RSsetDTR();
    EXPECT_EQ(f.modemEvents, (Events{"DTR-", "RTS-", "RTS+", "DTR+"}));
    EXPECT_FALSE(f.tool.serial.RSgetCTS());
    f.line.device().setCts(true);
    EXPECT_TRUE(f.tool.serial.RSgetCTS());
}

TEST(TAMRSPort, ClearOfZeroMillisecondsTakesAtMostOneByte) {
    SerialFixture f;
    ASSERT_TRUE(f.open());
    f.line.device().send("abcde");
    f.host.sleepMs(2);
    const auto before = f.host.tickMs();
    // Zero elapsed milliseconds and an unmoved tick mean that the waiting 'a' was taken without
    // processing events. The count of one pump at the end covers both calls, so it belongs to the
    // second.
    EXPECT_EQ(f.tool.serial.RSclear(0), 0u);
    EXPECT_EQ(f.host.tickMs(), before);
    EXPECT_EQ(f.drain(), "bcde");

    EXPECT_EQ(f.tool.serial.RSclear(0), 1u); // nothing to read: events are processed once
    EXPECT_EQ(f.host.pumps(), 1u);
}

TEST(TAMRSPort, ClearDiscardsInputForTheWholeWait) {
    SerialFixture f;
    ASSERT_TRUE(f.open("COM1", 12, 'N'));
    f.line.device().listen({9600, SerialParity::None});
    // Six bytes at 9600 baud take about 6 ms, so "during" arrives well inside the 50 ms wait.
    // "after" starts at 80 and is complete before the following sleep ends at 100.
    f.host.at(30, [&] { f.line.device().send("during"); });
    f.host.at(80, [&] { f.line.device().send("after"); });
    EXPECT_EQ(f.tool.serial.RSclear(50), 50u);
    f.host.sleepMs(50);
    EXPECT_EQ(f.drain(), "after");
}

TEST(TAMRSPort, ClearIsNotShortenedByTheWrapOfTheTick) {
    // The starts make a 100 ms wait cross 65,536, then 0x20000, then the end of 32 bits, beside a
    // plain start at 0. The unsigned difference stays right across the wrap. No port is open here:
    // the wait must run its full length all the same.
    for (std::uint32_t start : {0u, 65'500u, 0x0001'FFC0u, 0xFFFF'FFC0u}) {
        SerialFixture f;
        f.host.setTime(start);
        EXPECT_EQ(f.tool.serial.RSclear(100), 100u) << start;
        EXPECT_EQ(f.host.tickMs() - start, 100u) << start;
        EXPECT_EQ(f.tool.serial.RSclear(65'535), 65'535u) << start;
    }
}

TEST(TAMRSPort, AttachingAnotherBackendClosesThePort) {
    SerialFixture f;
    ASSERT_TRUE(f.open());
    sim::SerialLine other(f.host);
    other.host().answerTo({"COM1"});
    // Both backends offer COM1, so the opening after this must reach the new one, not the one just
    // released.
    f.tool.serial.attach(other.host());
    EXPECT_FALSE(f.line.host().isOpen());
    EXPECT_FALSE(f.tool.serial.isOpen());
    EXPECT_TRUE(f.open());
    EXPECT_TRUE(other.host().isOpen());
}

} // namespace
} // namespace isp
