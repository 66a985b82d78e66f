/*
 * Checks how EnterBootLoader brings a device of a given type into its boot loader. An EntryFixture
 * supplies the tool, a clock and a recorded wire; a test schedules the device's answer, runs the
 * entry, then compares bytes, speeds and times. The first group covers attended entry, where the
 * tool usually sends a request and may wait for '?' or for an announcement. The second sets
 * restartEntry, where the operator restarts the device and the tool mostly just listens. Answers
 * and stops must be scheduled before the call, because it returns only when the entry is over.
 */
#include <gtest/gtest.h>

#include <functional>

#include "programming/entry/EnterBootLoader.h"
#include "sim/LoaderPacketReceiver.h"
#include "sim/ReplyFrames.h"
#include "support/AnnouncingDevice.h"
#include "support/ConsoleRecorder.h"
#include "support/EntryFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::concat;
using test::EntryFixture;
using test::hexBytes;

const Bytes kPreamble(8, 0xFF);

// Low byte first, as the wire wants it: word(0xFFB2) gives B2 FF.
Bytes word(std::uint16_t w) { return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)}; }

/// A family that sends a request and waits for '?': what must go out, at which speed, and
/// where the prompt is awaited.
struct PromptCase {
    std::uint16_t type;
    std::uint32_t requestBaud;
    // A function, not a byte list, because the phrases come from the settings of a fixture that
    // does not exist yet when the table is built.
    std::function<Bytes(const EntryConstants&)> wire;
    // Differs from requestBaud only for type 10, which asks at 9600 and listens at 19200.
    std::uint32_t waitBaud;
    std::uint16_t speedWord; ///< 0: none sent
};

// The speed word cannot be worked out from the baud rate alone: types 5 and 13 both use 19200 but
// send FFEC and FFD9, while type 11 sends at 9600 the same FFB2 that type 1 sends at 4800. Types
// 47 and 48 share one text and differ in the type byte after it. Type 46 has two leading FF where
// the others with a preamble have eight.
const PromptCase kPromptCases[] = {
    {1, 4800, [](const EntryConstants& e) { return concat({kPreamble, e.phrase1, word(0xFFB2)}); }, 4800, 0xFFB2},
    {58, 4800, [](const EntryConstants& e) { return concat({kPreamble, e.phrase58, word(0xFFB2)}); }, 4800, 0xFFB2},
    {5, 19200, [](const EntryConstants& e) { return concat({kPreamble, e.phrase5, word(0xFFEC)}); }, 19200, 0xFFEC},
    {6, 4800, [](const EntryConstants& e) { return concat({kPreamble, e.phrase6, word(0xFFB2)}); }, 4800, 0xFFB2},
    {57, 4800, [](const EntryConstants& e) { return concat({kPreamble, e.phrase57, word(0xFFB2)}); }, 4800, 0xFFB2},
    {9, 4800, [](const EntryConstants& e) { return concat({kPreamble, e.phrase9, word(0xFFB2)}); }, 4800, 0xFFB2},
    {10, 9600, [](const EntryConstants& e) { return e.phrase10; }, 19200, 0},
    {11, 9600,
     [](const EntryConstants& e) {
         // The modem commands go out before the preamble; how they are split into writes is
         // checked in a test of its own.
         return concat({test::textBytes("aate0\rate0\r"), kPreamble, e.phrase11, word(0xFFB2)});
     },
     9600, 0xFFB2},
    {13, 19200, [](const EntryConstants& e) { return concat({kPreamble, e.phrase13, word(0xFFD9)}); }, 19200, 0xFFD9},
    {18, 57600, [](const EntryConstants& e) { return concat({kPreamble, e.phrase18, word(0xFFF3)}); }, 57600, 0xFFF3},
    {46, 38400, [](const EntryConstants& e) { return concat({{0xFF, 0xFF}, e.text46, word(0xFFF6)}); }, 38400, 0xFFF6},
    {47, 19200, [](const EntryConstants& e) { return concat({kPreamble, e.text47, {47}, word(0xFFEC)}); }, 19200,
     0xFFEC},
    {48, 19200, [](const EntryConstants& e) { return concat({kPreamble, e.text47, {48}, word(0xFFEC)}); }, 19200,
     0xFFEC},
    {63, 115200, [](const EntryConstants& e) { return concat({kPreamble, e.phrase63}); }, 115200, 0},
    {66, 38400, [](const EntryConstants& e) { return concat({kPreamble, e.phrase66, word(0xFFF6)}); }, 38400, 0xFFF6},
};

TEST(SingleRequestEntry, EachFamilySendsItsRequestAtItsSpeedAndTakesThePromptAtTheWaitSpeed) {
    for (const PromptCase& c : kPromptCases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // A new fixture per type keeps recorded writes, run flags and port speed from leaking into
        // the next case.
        EntryFixture f(c.type);
        const Bytes expected = c.wire(f.tool.settings.entry);
        // The prompt is tied to the complete request, so a wrong or shortened request leaves the
        // tool without an answer and the entry does not succeed.
        f.answerAfter(expected, "?", c.waitBaud);

        const std::uint32_t start = f.host.tickMs();
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        EXPECT_FALSE(f.tool.run.timedOut);
        EXPECT_EQ(test::hexText(f.wire.all()), test::hexText(expected));
        // A single speed in the record means the port did not change speed in the middle of the
        // request.
        EXPECT_EQ(f.wire.speeds(), std::vector<std::uint32_t>{c.requestBaud});
        for (const auto& w : f.wire.writes) EXPECT_EQ(w.parity, SerialParity::None);
        EXPECT_EQ(f.portBaud(), c.waitBaud);
        // Types 10 and 63 send no word, so there is nothing to compare for them.
        if (c.speedWord != 0) {
            EXPECT_EQ(f.tool.run.speedWord, c.speedWord);
        }
        // Whatever the line held before the request was drained for 100 ms first.
        EXPECT_GE(f.wire.writes.front().atMs - start, 100u);
    }
}

TEST(SingleRequestEntry, ThePreamblePausesBeforeItsLastByteAndTheWordFollowsThePhraseLowByteFirst) {
    EntryFixture f(1);
    // Here the trigger is only the closing word B2 FF. The wire contents are then judged by the
    // checks below and not by whether the device answered.
    f.answerAfter(word(0xFFB2), "?", 4800);
    ASSERT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    // Seven FF, 200 ms of silence, the eighth FF, then phrase and word in one write.
    ASSERT_GE(f.wire.writes.size(), 3u);
    EXPECT_EQ(f.wire.writes[0].bytes, Bytes(7, 0xFF));
    EXPECT_EQ(f.wire.writes[1].bytes, Bytes{0xFF});
    EXPECT_GE(f.wire.writes[1].atMs - f.wire.writes[0].atMs, 200u);
    // The word is spelled out as bytes here, so its order is checked without relying on the word
    // helper.
    EXPECT_EQ(f.wire.writes[2].bytes, concat({f.tool.settings.entry.phrase1, {0xB2, 0xFF}}));
}

TEST(SingleRequestEntry, TheModemCommandsOfType11Are125MsApart) {
    EntryFixture f(11);
    f.answerAfter(word(0xFFB2), "?", 9600);
    ASSERT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    ASSERT_GE(f.wire.writes.size(), 3u);
    // The eleven bytes "aate0\rate0\r" of the prompt table go out as 1 + 5 + 5: a lone "a", then
    // the same command twice.
    EXPECT_EQ(f.wire.writes[0].bytes, test::textBytes("a"));
    EXPECT_EQ(f.wire.writes[1].bytes, test::textBytes("ate0\r"));
    EXPECT_EQ(f.wire.writes[2].bytes, test::textBytes("ate0\r"));
    EXPECT_GE(f.wire.writes[1].atMs - f.wire.writes[0].atMs, 125u);
    EXPECT_GE(f.wire.writes[2].atMs - f.wire.writes[1].atMs, 125u);
}

TEST(SingleRequestEntry, Type46SendsItsRequestOneByteAtATime) {
    EntryFixture f(46);
    f.answerAfter(word(0xFFF6), "?", 38400);
    ASSERT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    // The count covers the two FF, the text and the two bytes of the speed word. With one byte per
    // write, that leaves sixteen for the text.
    ASSERT_EQ(f.wire.writes.size(), 20u);
    // Starts at 1 because a gap needs the write before it.
    for (std::size_t i = 1; i < f.wire.writes.size(); ++i) {
        EXPECT_EQ(f.wire.writes[i].bytes.size(), 1u);
        EXPECT_GE(f.wire.writes[i].atMs - f.wire.writes[i - 1].atMs, 10u);
    }
}

TEST(SingleRequestEntry, Type34SendsItsRequestAsABootLoaderCommand) {
    EntryFixture f(34);
    sim::DeviceScrambler scrambler;
    sim::LoaderPacketReceiver receiver(scrambler);
    std::vector<Bytes> packets;
    f.line.device().listen({19200});
    f.line.device().onReceive = [&](std::uint8_t b, const sim::LineSettings&) {
        // The receiver gives a packet only once its last byte is in. Answering only when the check
        // is right means a damaged request would leave the tool waiting and fail the outcome
        // below.
        if (auto p = receiver.feed(b); p && p->checkOk) {
            packets.push_back(p->payload);
            f.line.device().send("?");
        }
    };
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    // The request must go out once, without a repeat while the answer is on its way.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], f.tool.settings.entry.request34);
    EXPECT_EQ(f.wire.speeds(), std::vector<std::uint32_t>{19200});
}

TEST(SingleRequestEntry, Types24And86FrameTheirRequestAndReportTheLastByteReceived) {
    for (std::uint16_t type : {24, 86}) {
        SCOPED_TRACE(type);
        EntryFixture f(type);
        // Their boot loaders talk hexadecimal text: the prompt comes framed as well.
        const Bytes reply = sim::hexTextReply({'?'});
        // This reply is scheduled by time, 200 ms ahead, and does not depend on what the tool has
        // sent.
        f.deviceSends(std::string(reply.begin(), reply.end()), 57600, 200);
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        // 00 "FLW", the length in three digits, the two bytes in hexadecimal, a check, "X".
        const Bytes wire = f.wire.all();
        // Built from iterators so that the leading zero byte is kept; a C string would end there.
        const std::string frame(wire.begin(), wire.end());
        // The explicit length 11 keeps the zero byte of the literal: 1 for 00, 3 for FLW, 3 for
        // the length 002 and 4 for the digits 4921.
        EXPECT_EQ(frame.substr(0, 11), std::string("\0FLW0024921", 11));
        // The 11 bytes above and the closing X leave two characters for the check.
        EXPECT_EQ(frame.size(), 14u);
        EXPECT_EQ(frame.back(), 'X');
        EXPECT_EQ(f.wire.speeds(), std::vector<std::uint32_t>{57600});
        EXPECT_EQ(test::trimmedLine(f.tool.console, f.tool.console.CurrentLine() - 1), "sent");
        // 63 is the decimal code of '?', so the console shows the unframed byte, not the text that
        // carried it.
        EXPECT_EQ(test::trimmedLine(f.tool.console, f.tool.console.CurrentLine()), "recd = 63 =");
    }
    // Under restart entry nothing is sent, but the line says so all the same.
    EntryFixture f(24);
    f.tool.run.entry.restartEntry = true;
    // Restart entry waits without a limit here, so this stop is what ends the call; it is reported
    // as TimedOut.
    f.host.after(5000, [&] { f.tool.run.requestStop(); });
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
    EXPECT_TRUE(f.wire.writes.empty());
    EXPECT_EQ(f.portBaud(), 57600u);
    EXPECT_EQ(test::trimmedLine(f.tool.console, f.tool.console.CurrentLine() - 1), "sent");
    // With nothing received the value shown is 0.
    EXPECT_EQ(test::trimmedLine(f.tool.console, f.tool.console.CurrentLine()), "recd = 0 =");
}

TEST(SingleRequestEntry, FamiliesWithoutAWaitSendAndReturnAtOnce) {
    struct Case {
        std::uint16_t type;
        std::function<Bytes(const EntryConstants&)> wire;
    } cases[] = {
        {43, [](const EntryConstants& e) { return e.request43; }},
        {87, [](const EntryConstants& e) { return e.command87; }},
        {130, [](const EntryConstants& e) { return e.command87; }},
        {50, [](const EntryConstants& e) { return concat({e.request50, Bytes(30, 0xFF)}); }},
        {62, [](const EntryConstants& e) { return concat({e.request62, Bytes(30, 0xFF)}); }},
        {116, [](const EntryConstants& e) { return e.request116; }},
        {117, [](const EntryConstants&) { return Bytes{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EntryFixture f(c.type);
        const std::uint32_t start = f.host.tickMs();
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        EXPECT_EQ(f.wire.all(), c.wire(f.tool.settings.entry));
        // The port is opened at this speed even for type 117, which sends nothing.
        EXPECT_EQ(f.portBaud(), 115200u);
        // Nothing is awaited: only the drains and pauses of the request took time.
        EXPECT_LT(f.host.tickMs() - start, c.type == 50 || c.type == 62 ? 1700u : 150u);
    }
}

TEST(SingleRequestEntry, Types50And62LeaveTheCountdownAtOneSecondAndAHalfAfterTheirSingleBytes) {
    EntryFixture f(50);
    ASSERT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    // The entry returns without waiting, yet leaves this limit in the run for whatever step comes
    // next.
    EXPECT_EQ(f.tool.run.timeoutMs, 1200u);
    // One write for the request and thirty for the single FF bytes.
    ASSERT_EQ(f.wire.writes.size(), 31u);
    for (std::size_t i = 1; i < f.wire.writes.size(); ++i) {
        EXPECT_EQ(f.wire.writes[i].bytes, Bytes{0xFF});
        EXPECT_GE(f.wire.writes[i].atMs - f.wire.writes[i - 1].atMs, 50u);
    }
}

TEST(SingleRequestEntry, ASilentDeviceEndsTheEntryAfter1200Ms) {
    EntryFixture f(5);
    const std::uint32_t start = f.host.tickMs();
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
    EXPECT_TRUE(f.tool.run.timedOut);
    // A stop by the operator also returns TimedOut, so this flag is what tells the two endings
    // apart.
    EXPECT_FALSE(f.tool.run.stopRequested);
    // The countdown's first pump may count up to 100 ms that passed before it.
    const std::uint32_t waited = f.host.tickMs() - f.wire.writes.back().atMs;
    EXPECT_GE(waited, 1100u);
    EXPECT_LE(waited, 1200u);
    // Bounds the whole entry: the drain and the pause in the preamble come on top of the 1200 ms
    // wait.
    EXPECT_LT(f.host.tickMs() - start, 2000u);
}

TEST(SingleRequestEntry, TheServiceFunctionFamiliesWaitThreeMinutesForTheOperator) {
    for (std::uint16_t type : {2, 45, 4, 44, 110}) {
        SCOPED_TRACE(type);
        EntryFixture f(type);
        const std::uint32_t baud = type == 2 || type == 45 ? 38400 : 9600;
        // One second before the limit of 180000 ms, so a shorter wait would miss the prompt.
        f.deviceSends("?", baud, 179000);
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        EXPECT_TRUE(f.wire.writes.empty());
        EXPECT_EQ(f.portBaud(), baud);

        // The silent run needs its own fixture: the clock of the first one has already advanced by
        // almost three minutes, and the checks below use its absolute value.
        EntryFixture silent(type);
        EXPECT_EQ(EnterBootLoader(silent.tool), EntryOutcome::TimedOut);
        EXPECT_GE(silent.host.tickMs(), 180000u);
        EXPECT_LT(silent.host.tickMs(), 181000u);
    }
}

TEST(SingleRequestEntry, TheAnnouncingFamiliesSendTheirRequestThenMeetTheBootLoaderAt115200) {
    struct Case {
        std::uint16_t type;
        std::uint32_t requestBaud;
        std::function<Bytes(const EntryConstants&)> wire;
    } cases[] = {
        {157, 38400, [](const EntryConstants& e) { return concat({kPreamble, e.request157}); }},
        {219, 38400, [](const EntryConstants& e) { return concat({kPreamble, e.request157}); }},
        {161, 38400, [](const EntryConstants& e) { return concat({kPreamble, e.request161}); }},
        {178, 115200, [](const EntryConstants& e) { return concat({kPreamble, e.request178}); }},
        {26, 115200, [](const EntryConstants& e) { return concat({kPreamble, e.phrase26}); }},
        {163, 115200, [](const EntryConstants& e) { return concat({kPreamble, e.phrase26}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EntryFixture f(c.type);
        // The device takes its start state and step from the tool's own settings, so that both
        // ends scramble alike.
        test::AnnouncingDevice device(f.line.device(), 115200, f.tool.settings.entry.scrambledStartState,
                                      f.tool.settings.link.scramblerStep, 0x1234ABCD);
        const Bytes request = c.wire(f.tool.settings.entry);
        f.wire.onWrite = [&](const test::WireWrite&) {
            // The comparison is with everything written so far, so it holds only when the last
            // byte of the request has gone out. Bytes sent later make the record longer and do not
            // trigger a second announcement.
            if (f.wire.all() == request) f.host.after(300, [&] { device.announce(); });
        };
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        EXPECT_TRUE(device.prompted);
        // Only the first speed is fixed: the types that ask at 38400 must still move to 115200 to
        // meet the boot loader.
        EXPECT_EQ(f.wire.speeds().front(), c.requestBaud);
        const Bytes wire = f.wire.all();
        // More bytes follow the request once the device has announced itself, so only the leading
        // part is compared, and the record must be at least that long.
        ASSERT_GE(wire.size(), request.size());
        EXPECT_EQ(test::hexText(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(request.size()))),
                  test::hexText(request));
        EXPECT_EQ(f.portBaud(), 115200u);
        EXPECT_TRUE(f.tool.run.scrambleOn);
    }
}

TEST(SingleRequestEntry, Type26SplitsItsPhraseBeforeTheFinalCarriageReturn) {
    EntryFixture f(26);
    EnterBootLoader(f.tool); // no announcement: it times out after the request
    ASSERT_GE(f.wire.writes.size(), 4u);
    const Bytes& phrase = f.tool.settings.entry.phrase26;
    // Writes 0 and 1 are the split preamble, seven FF and then one, so the phrase starts at index
    // 2.
    EXPECT_EQ(f.wire.writes[2].bytes, Bytes(phrase.begin(), phrase.end() - 1));
    EXPECT_EQ(f.wire.writes[3].bytes, Bytes{0x0D});
    EXPECT_GE(f.wire.writes[3].atMs - f.wire.writes[2].atMs, 200u);
}

TEST(SingleRequestEntry, AnAnnouncingFamilyGivesUpAfterSixSecondsOfSilence) {
    EntryFixture f(157);
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
    // Counted from the last byte sent, so the drain and the pauses of the request do not count.
    // The 100 ms of slack is the same as for the shorter countdown.
    const std::uint32_t waited = f.host.tickMs() - f.wire.writes.back().atMs;
    EXPECT_GE(waited, 5900u);
    EXPECT_LE(waited, 6000u);
}

// ---- Restart entry: the operator power-cycles the device ----

TEST(RestartEntry, Type1SendsNothingOpensAt9600AndWaitsForThePromptUntilStop) {
    EntryFixture f(1);
    f.tool.run.entry.restartEntry = true;
    // Ten minutes is far beyond the limits of attended entry, so only a wait without a limit is
    // still running when the stop comes.
    f.host.after(600000, [&] { f.tool.run.requestStop(); });
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
    EXPECT_TRUE(f.tool.run.stopRequested);
    EXPECT_TRUE(f.wire.writes.empty());
    // Attended entry of the same type uses 4800; under restart entry the port is opened at 9600.
    EXPECT_EQ(f.portBaud(), 9600u);
    EXPECT_GE(f.host.tickMs(), 600000u);
}

TEST(RestartEntry, EachFamilyWaitsAtItsRestartSpeedAndSendsOnlyWhatItAlwaysSends) {
    struct Case {
        std::uint16_t type;
        std::uint32_t baud;
        std::function<Bytes(const EntryConstants&)> wire;
    } cases[] = {
        {1, 9600, [](const EntryConstants&) { return Bytes{}; }},
        {2, 19200, [](const EntryConstants&) { return Bytes{}; }},
        {4, 19200, [](const EntryConstants&) { return Bytes{}; }},
        {5, 9600, [](const EntryConstants&) { return Bytes{}; }},
        {6, 9600, [](const EntryConstants& e) { return concat({kPreamble, e.phrase6, word(0xFFB2)}); }},
        {57, 9600, [](const EntryConstants& e) { return concat({kPreamble, e.phrase57, word(0xFFB2)}); }},
        {10, 19200, [](const EntryConstants&) { return Bytes{}; }},
        {18, 19200, [](const EntryConstants&) { return Bytes{}; }},
        {34, 19200, [](const EntryConstants&) { return Bytes{}; }},
        {46, 9600, [](const EntryConstants&) { return Bytes{}; }},
        {66, 9600, [](const EntryConstants&) { return Bytes{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EntryFixture f(c.type);
        f.tool.run.entry.restartEntry = true;
        // Long after any limit of an attended entry: the operator takes his time.
        f.deviceSends("?", c.baud, 30000);
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        // Types 6 and 57 still send their full request under restart entry; the other types in
        // this table stay silent.
        EXPECT_EQ(f.wire.all(), c.wire(f.tool.settings.entry));
        EXPECT_EQ(f.portBaud(), c.baud);
    }
}

TEST(RestartEntry, TheConverterFamiliesDoNothingAtAll) {
    for (std::uint16_t type : {43, 87}) {
        EntryFixture f(type);
        f.tool.run.entry.restartEntry = true;
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        EXPECT_TRUE(f.wire.writes.empty());
        // The port is not even opened, and the entry still counts as successful.
        EXPECT_TRUE(f.wire.opens.empty());
    }
}

TEST(RestartEntry, TheAnnouncingFamiliesWaitWithoutLimitExceptInTheSecondPass) {
    for (bool secondPass : {false, true}) {
        SCOPED_TRACE(secondPass);
        EntryFixture f(157);
        f.tool.run.entry.restartEntry = true;
        f.tool.run.pass.secondPass = secondPass;
        f.host.after(20000, [&] { f.tool.run.requestStop(); });
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
        EXPECT_TRUE(f.wire.writes.empty());
        // In the first pass only the stop at 20000 ms ends the wait. In the second pass the entry
        // gives up by itself before 7000 ms, so the stop never gets to run and the flag stays
        // clear.
        EXPECT_EQ(f.tool.run.stopRequested, !secondPass);
        EXPECT_EQ(f.host.tickMs() < 7000, secondPass);
    }
    // Type 63 takes a bare '?' in attended entry, but under restart entry it goes through the
    // announcement like type 157.
    EntryFixture f(63);
    f.tool.run.entry.restartEntry = true;
    test::AnnouncingDevice device(f.line.device(), 115200, f.tool.settings.entry.scrambledStartState,
                                  f.tool.settings.link.scramblerStep, 7);
    f.host.after(30000, [&] { device.announce(); });
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    // Entered alone would not show that the device was met by the announcement; this flag comes
    // from the device's side.
    EXPECT_TRUE(device.prompted);
}

} // namespace
} // namespace isp
