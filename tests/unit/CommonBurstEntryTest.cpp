#include <gtest/gtest.h>

#include "link/Wrapping.h"
#include "programming/entry/ChallengeAnswer.h"
#include "programming/entry/EnterBootLoader.h"
#include "support/AnnouncingDevice.h"
#include "support/EntryFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::concat;
using test::EntryFixture;

const Bytes kPreamble(8, 0xFF);

/// A common-burst device that announces itself at `baud` once the tool has written `count`
/// bytes in all (its wake-up bursts), then agrees the scrambler state.
struct BurstBench : EntryFixture {
    explicit BurstBench(std::uint16_t type, std::uint32_t baud)
        : EntryFixture(type),
          device(line.device(), baud, tool.settings.entry.scrambledStartState, tool.settings.link.scramblerStep,
                 0x0BADF00D, type == 109) {}

    void announceAfterWriting(std::size_t count) {
        wire.onWrite = [this, count](const test::WireWrite&) {
            if (wire.all().size() != count) return;
            host.after(100, [this] { device.announce(); });
        };
    }

    test::AnnouncingDevice device;
};

TEST(CommonBurstEntry, TheBurstTypesSend256SingleFFsWithTheLastOnesSpacedOutThenTheirRequest) {
    struct Case {
        std::uint16_t type;
        std::uint32_t burstBaud;
    } cases[] = {{76, 9600}, {79, 115200}, {150, 9600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        BurstBench f(c.type, 115200);
        const Bytes& request = f.tool.settings.entry.burstRequest;
        f.announceAfterWriting(256 + request.size());
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        EXPECT_TRUE(f.device.prompted);

        const auto& w = f.wire.writes;
        ASSERT_GE(w.size(), 258u);
        for (std::size_t n = 1; n <= 256; ++n) {
            ASSERT_EQ(w[n - 1].bytes, Bytes{0xFF}) << "byte " << n;
            ASSERT_EQ(w[n - 1].baud, c.burstBaud) << "byte " << n;
        }
        // Bytes 242..254 are each followed by 50 ms, bytes 255 and 256 by 200 ms.
        for (std::size_t n = 242; n <= 256; ++n)
            EXPECT_GE(w[n].atMs - w[n - 1].atMs, n <= 254 ? 50u : 200u) << "after byte " << n;
        EXPECT_LT(w[200].atMs - w[199].atMs, 5u);
        // The request, its last byte after 50 ms.
        EXPECT_EQ(concat({w[256].bytes, w[257].bytes}), request);
        EXPECT_EQ(w[257].bytes.size(), 1u);
        EXPECT_GE(w[257].atMs - w[256].atMs, 50u);
        EXPECT_EQ(f.portBaud(), 115200u);
    }
}

TEST(CommonBurstEntry, TheShortRequestTypesSendTwoFFsAndTheirRequestThenMeetTheBootLoaderOnTheOpenPort) {
    struct Case {
        std::uint16_t type;
        std::uint32_t baud;
    } cases[] = {{91, 9600}, {113, 115200}, {133, 115200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        BurstBench f(c.type, c.baud);
        const Bytes& request = f.tool.settings.entry.request91;
        f.announceAfterWriting(2 + request.size());
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        EXPECT_TRUE(f.device.prompted);
        const auto& w = f.wire.writes;
        ASSERT_GE(w.size(), 4u);
        EXPECT_EQ(w[0].bytes, Bytes{0xFF});
        EXPECT_EQ(w[1].bytes, Bytes{0xFF});
        EXPECT_GE(w[1].atMs - w[0].atMs, 60u);
        EXPECT_EQ(concat({w[2].bytes, w[3].bytes}), request);
        EXPECT_GE(w[3].atMs - w[2].atMs, 200u);
        EXPECT_EQ(f.wire.speeds(), std::vector<std::uint32_t>{c.baud});
    }
}

TEST(CommonBurstEntry, Type94SendsItsFirstRequestOutsideItsFrame) {
    EntryFixture f(94);
    const Bytes& first = f.tool.settings.entry.request94;
    EnterBootLoader(f.tool); // no announcement: it times out after the wake-up
    ASSERT_GE(f.wire.writes.size(), 2u);
    EXPECT_EQ(f.wire.writes[0].bytes, first);
    // Everything after it travels in the family's own frame.
    EXPECT_EQ(f.wire.writes[1].bytes.at(0), 'V');
    EXPECT_GE(f.wire.writes[1].atMs - f.wire.writes[0].atMs, 125u);
}

TEST(CommonBurstEntry, TheSlowPhraseTypesSendAt1200BitsPerSecond) {
    for (std::uint16_t type : {67, 89}) {
        SCOPED_TRACE(type);
        BurstBench f(type, 115200);
        const Bytes& phrase = type == 67 ? f.tool.settings.entry.phrase67 : f.tool.settings.entry.phrase89;
        f.announceAfterWriting(2 + phrase.size());
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        const auto& w = f.wire.writes;
        ASSERT_GE(w.size(), 4u);
        EXPECT_EQ(concat({w[0].bytes, w[1].bytes, w[2].bytes, w[3].bytes}), concat({{0xFF, 0xFF}, phrase}));
        EXPECT_EQ(w[3].bytes.size(), 1u);
        EXPECT_GE(w[3].atMs - w[2].atMs, 200u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i].baud, 1200u);
    }
}

TEST(CommonBurstEntry, ThePhraseTypesSendPreambleAndPhraseAt4800) {
    for (std::uint16_t type : {90, 93, 112, 126, 132, 143, 149}) {
        SCOPED_TRACE(type);
        BurstBench f(type, 4800);
        f.announceAfterWriting(8 + 16);
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        EXPECT_TRUE(f.device.prompted);
        const Bytes wire = f.wire.all();
        ASSERT_GE(wire.size(), 24u);
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 8), kPreamble);
        EXPECT_EQ(f.wire.writes[0].baud, 4800u);
        EXPECT_EQ(f.portBaud(), 4800u);
    }
}

TEST(CommonBurstEntry, Type199ProgrammedDirectlyTries19200Then4800ThenAResetRequest) {
    struct Case {
        std::uint8_t attempt;
        std::uint32_t baud;
        bool preamble;
    } cases[] = {{0, 19200, true}, {1, 4800, true}, {2, 115200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attempt));
        EntryFixture f(199);
        f.tool.firmware.presence.set(199);
        f.tool.run.entry.entryAttempt = c.attempt;
        const std::uint32_t start = f.host.tickMs();
        // A silent device: the announcement is awaited for 1.5 s only.
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
        const Bytes expected = c.preamble ? concat({kPreamble, f.tool.settings.entry.phrase199})
                                          : f.tool.settings.entry.request199;
        EXPECT_EQ(f.wire.all(), expected);
        EXPECT_EQ(f.wire.writes.front().baud, c.baud);
        EXPECT_EQ(f.portBaud(), 4800u);
        const std::uint32_t waited = f.host.tickMs() - f.wire.writes.back().atMs;
        EXPECT_GE(waited, 1400u); // the countdown's first pump may count 100 ms that passed before it
        EXPECT_LE(waited, 1540u);
        if (!c.preamble) {
            EXPECT_GE(f.wire.writes.front().atMs - start, 520u);
        }
    }
}

TEST(CommonBurstEntry, AnnouncementLimitsFollowAutomaticModeAndRestartEntry) {
    struct Case {
        std::uint16_t type;
        bool restart;
        bool fullAuto;
        std::uint32_t limitMs; ///< 0: none (a stop at 60 s ends it)
        std::uint32_t baud;
    } cases[] = {
        {81, false, false, 0, 4800},     {81, true, true, 6000, 4800},   {101, false, true, 6000, 9600},
        {114, false, true, 0, 9600},     {28, true, false, 0, 4800},     {28, true, true, 6000, 4800},
        {53, true, false, 0, 115200},    {118, true, false, 0, 4800},    {76, true, false, 0, 115200},
        {90, true, true, 6000, 4800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.restart ? " restart" : "") + (c.fullAuto ? " fullAuto" : ""));
        EntryFixture f(c.type);
        f.tool.run.entry.restartEntry = c.restart;
        f.tool.run.commandLine.fullAuto = c.fullAuto;
        const std::uint32_t start = f.host.tickMs();
        f.host.after(60000, [&] { f.tool.run.requestStop(); });
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
        EXPECT_EQ(f.tool.run.stopRequested, c.limitMs == 0);
        if (c.limitMs != 0) {
            EXPECT_GE(f.host.tickMs() - start, c.limitMs);
            EXPECT_LT(f.host.tickMs() - start, c.limitMs + 300);
        }
        EXPECT_EQ(f.portBaud(), c.baud);
        if (c.restart) {
            EXPECT_TRUE(f.wire.writes.empty());
        }
    }
}

TEST(CommonBurstEntry, Type109MeetsItsBootLoaderWithThePlainGreeting) {
    BurstBench f(109, 4800);
    f.tool.run.entry.restartEntry = true;
    f.host.after(3000, [&] { f.device.announce(); });
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    ASSERT_EQ(f.device.packets.size(), 1u);
    EXPECT_EQ(f.device.packets[0].payload, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_FALSE(f.tool.run.scrambleOn);
}

/// A boot loader of the challenge families: it sets the challenge, checks the answer, then
/// announces itself and agrees the scrambler state.
struct ChallengeBench : EntryFixture {
    explicit ChallengeBench(std::uint16_t type)
        : EntryFixture(type),
          device(line.device(), 115200, tool.settings.entry.scrambledStartState, tool.settings.link.scramblerStep,
                 0x600DCAFE) {
        line.device().listen({115200});
        // Noise first: the tool must find the challenge after it.
        deviceSends(std::string("\x07IS") + std::string(challenge.begin(), challenge.end()), 115200, 500);
        wire.onWrite = [this](const test::WireWrite& w) {
            answer.insert(answer.end(), w.bytes.begin(), w.bytes.end());
            if (answer.size() == expectedLength) host.after(100, [this] { device.announce(); });
        };
    }

    Challenge challenge = {'I', 'S', 'P', 0x3A, 0x7F, 0x00, 0xC4, 0x19, 0x80, 0xFE, 0x52, 0x0D};
    Bytes answer;
    std::size_t expectedLength = 12;
    test::AnnouncingDevice device;
};

TEST(CommonBurstEntry, TheChallengeFamiliesAnswerTheChallengeThenMeetTheBootLoader) {
    ChallengeBench f(53);
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    EXPECT_TRUE(f.device.prompted);
    const Challenge expected =
        ChallengeAnswer(f.challenge, f.tool.settings.entry.challengeState, f.tool.settings.entry.challengeAddend);
    ASSERT_GE(f.wire.writes.size(), 1u);
    EXPECT_EQ(f.wire.writes[0].bytes, Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(f.wire.writes[0].baud, 115200u);
}

TEST(CommonBurstEntry, Types95And129TakeTheAnswerOneByteACommandSixtyMillisecondsApart) {
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct connection" : "through the converter");
        ChallengeBench f(95);
        // With the direct connection the family has no frame of its own; else each command
        // travels in its "VG" frame: "VG", length, 03, the command, two check bytes.
        f.tool.options.CBdirectRS = {true, direct};
        const Bytes& prefix = f.tool.settings.entry.challengePrefix;
        const Bytes& lead = f.tool.settings.entry.command95;
        const std::size_t frameBytes = direct ? 0 : 7;
        f.expectedLength = lead.size() + 12 * (prefix.size() + 2 + frameBytes);
        EnterBootLoader(f.tool);
        const Challenge expected =
            ChallengeAnswer(f.challenge, f.tool.settings.entry.challengeState, f.tool.settings.entry.challengeAddend);
        const auto& w = f.wire.writes;
        ASSERT_GE(w.size(), 13u);
        EXPECT_EQ(w[0].bytes, lead); // outside any frame, before anything else
        for (std::size_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            const std::uint8_t check = rotateLeft<std::uint8_t>(static_cast<std::uint8_t>(112 + expected[i]), 1);
            const Bytes command = concat({prefix, {expected[i], check}});
            const Bytes& sent = w[1 + i].bytes;
            ASSERT_EQ(sent.size(), command.size() + frameBytes);
            EXPECT_EQ(Bytes(sent.begin() + (direct ? 0 : 5), sent.begin() + (direct ? 0 : 5) + command.size()), command);
            if (!direct) {
                EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5),
                          (Bytes{'V', 'G', 0, static_cast<std::uint8_t>(command.size() + 3), 3}));
            }
            if (i > 0) {
                EXPECT_GE(w[1 + i].atMs - w[i].atMs, 60u);
            }
        }
    }
}

TEST(CommonBurstEntry, AChallengeThatNeverComesEndsTypes95And129After25SecondsAndTheOthersOnlyOnStop) {
    EntryFixture f95(95);
    EXPECT_EQ(EnterBootLoader(f95.tool), EntryOutcome::TimedOut);
    EXPECT_FALSE(f95.tool.run.stopRequested);
    EXPECT_LT(f95.host.tickMs(), 27000u);

    EntryFixture f53(53);
    f53.host.after(100000, [&] { f53.tool.run.requestStop(); });
    EXPECT_EQ(EnterBootLoader(f53.tool), EntryOutcome::TimedOut);
    EXPECT_TRUE(f53.tool.run.stopRequested);
    EXPECT_TRUE(f53.wire.writes.empty());
}

TEST(ChallengeAnswer, HandWorkedExamples) {
    // Middle bytes 00 from state 00 with addend 01: each step gives b = swap(00) + 00 = 00 and
    // s = (FF - 00) + 01 = 00, so nothing moves; only "ISP" becomes "isp".
    const Challenge zeros = {'I', 'S', 'P', 0, 0, 0, 0, 0, 0, 0, 0, 0x0D};
    EXPECT_EQ(ChallengeAnswer(zeros, 0x00, 0x01), (Challenge{'i', 's', 'p', 0, 0, 0, 0, 0, 0, 0, 0, 0x0D}));

    // Middle bytes 11 from state EE with addend EE:
    //   round 1: b = 11 + EE = FF, s = (FF - FF) + EE = EE for every byte    -> FF FF FF FF FF FF FF FF
    //   round 2: FF + EE = ED, s = 12 + EE = 00; FF + 00 = FF, s = 00 + EE = EE -> ED FF ED FF ED FF ED FF
    //   round 3: DE + EE = CC, s = 33 + EE = 21; FF + 21 = 20, s = DF + EE = CD;
    //            DE + CD = AB, s = 54 + EE = 42; FF + 42 = 41, s = BE + EE = AC;
    //            DE + AC = 8A, s = 75 + EE = 63; FF + 63 = 62, s = 9D + EE = 8B;
    //            DE + 8B = 69, s = 96 + EE = 84; FF + 84 = 83, s = 7C + EE = 6A -> CC 20 AB 41 8A 62 69 83
    //   and six more rounds the same way.
    const Challenge ones = {'I', 'S', 'P', 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0D};
    EXPECT_EQ(ChallengeAnswer(ones, 0xEE, 0xEE),
              (Challenge{'i', 's', 'p', 0x9D, 0x2C, 0x4E, 0x08, 0xBE, 0xAB, 0x88, 0x0C, 0x0D}));
}

TEST(ChallengeAnswer, TheCollectorFindsTheChallengeBehindNoiseAndDropsOneWithoutItsCarriageReturn) {
    ChallengeCollector collector;
    std::optional<Challenge> got;
    // "ISP" with a wrong 12th byte is thrown away; the real one follows.
    for (std::uint8_t b : test::textBytes("xxIxISP12345678Z" "ISP87654321\r")) got = collector.feed(b);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Challenge{'I', 'S', 'P', '8', '7', '6', '5', '4', '3', '2', '1', 0x0D}));
}

} // namespace
} // namespace isp
