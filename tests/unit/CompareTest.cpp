/*
 * Runs the image comparison against a simulated boot loader whose replies come from a function set
 * by the test. A test loads an image of one layout for one device type, records which blocks are
 * asked and with which letter, and returns matching check values or a deliberate difference. The
 * reply helpers derive those values from the same image that the tool holds. The outcome is read
 * from the return value, the last console line and timedOut. The tests at the end cover the timing
 * command and the step text by themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/Checksums.h"
#include "programming/checks/BlockChecks.h"
#include "programming/memory/Compare_uP.h"
#include "programming/run/ReportStep.h"
#include "programming/speed/TimingCommand.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::HeardCommand;
using test::concat;
using test::hexBytes;
using test::hexText;
using test::ProgrammingFixture;

// Joins three bytes, high byte first, into an address. The default position 1 skips the command
// letter, so 4C 00 8A 00 gives 0x8A00.
std::uint32_t high3(const Bytes& p, std::size_t at = 1) {
    return std::uint32_t(p[at]) << 16 | std::uint32_t(p[at + 1]) << 8 | p[at + 2];
}

/// The four table bytes of block b, high byte first, as a device that holds the image sends them.
Bytes storedReply(const Bytes& image, std::uint32_t table, std::uint32_t b) {
    const std::size_t at = table + 4u * b;
    // Positions past the end of the image read as 0 instead of running off the vector.
    auto byte = [&](std::size_t i) -> std::uint8_t { return i < image.size() ? image[i] : 0; };
    return {byte(at + 3), byte(at + 2), byte(at + 1), byte(at)};
}

// The seed goes into the check, so it has to be the address that the layout uses for this block,
// which can differ from the block's offset in the image. All 128 bytes of the block must lie
// inside the image.
Bytes computedReply(const Bytes& image, std::uint32_t seed, std::uint32_t b) {
    const std::uint32_t v = computedBlockCheck(seed, std::span(image.data() + 128 * b, 128));
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// This check takes no address, so blocks with equal contents give equal replies. The bytes are
// sent in the order in which they are computed.
Bytes pairReply(const Bytes& image, std::uint32_t b) {
    const auto r = pairBlockCheck(std::span(image.data() + 128 * b, 128));
    return {r.begin(), r.end()};
}

TEST(Compare_uP, Layout8519AsksBlocks20To63AndReadsEachTableEntryHighByteFirst) {
    ProgrammingFixture f(1);
    Bytes image = f.sized(8'519);
    // Block 20's entry lies at T + 4 x 20 = 8,272.
    std::copy_n(hexBytes("78 56 34 12").begin(), 4, image.begin() + 8'272);
    f.load(image);
    std::vector<std::uint32_t> asked;
    f.loader.answer = [&](const HeardCommand& c) -> Bytes {
        EXPECT_EQ(c.payload.size(), 4u);
        EXPECT_EQ(c.payload[0], 'L');
        // Addresses start at 0x8000 in this layout: block 20 is asked as 0x8000 + 20 x 128 =
        // 0x8A00.
        const std::uint32_t b = (high3(c.payload) - 0x8000) / 128;
        asked.push_back(b);
        // Block 20 gets a literal reply instead of one from storedReply, so a wrong byte order in
        // that helper could not hide a wrong one in the tool.
        return b == 20 ? hexBytes("12 34 56 78") : storedReply(image, 8'192, b);
    };

    EXPECT_TRUE(Compare_uP(f.tool, "Comparing", false, 0, true));

    // 44 numbers counted up from 20 end at 63.
    std::vector<std::uint32_t> expected(44);
    std::iota(expected.begin(), expected.end(), 20u);
    EXPECT_EQ(asked, expected);
    ASSERT_FALSE(f.transcript.lines.empty());
    EXPECT_EQ(f.transcript.lines.back().text, "Comparing");
    EXPECT_EQ(f.transcript.lines.back().status, "the same");
}

TEST(Compare_uP, Layout6471ComputesFromTheAddressAndAReversedReplyIsADifference) {
    for (const bool reversed : {false, true}) {
        ProgrammingFixture f(1);
        const Bytes image = f.sized(6'471);
        f.load(image);
        std::vector<std::uint32_t> asked;
        f.loader.answer = [&](const HeardCommand& c) -> Bytes {
            const std::uint32_t address = high3(c.payload);
            // Here the addresses start at 0x8700, so block 1 is asked as 0x8780.
            const std::uint32_t b = (address - 0x8700) / 128;
            asked.push_back(b);
            // The full address is the seed, not the offset in the image: block 0 is checked with
            // 0x8700.
            Bytes reply = computedReply(image, address, b);
            if (reversed) std::reverse(reply.begin(), reply.end());
            return reply;
        };

        const bool same = Compare_uP(f.tool, "Comparing", false, 0, true);

        EXPECT_EQ(same, !reversed);
        EXPECT_EQ(f.transcript.lines.back().status, reversed ? "new" : "the same");
        // Three differing replies for one block end the comparison.
        EXPECT_EQ(asked.size(), reversed ? 3u : 50u);
        EXPECT_EQ(asked.front(), 0u);
    }
}

TEST(Compare_uP, Layout65536RetriesAReplyWhoseComplementIsWrongInsteadOfCountingIt) {
    ProgrammingFixture f(1);
    const Bytes image = f.sized(65'536);
    f.load(image);
    unsigned askedBlock0 = 0;
    unsigned agreementsBeforeRetry = 0;
    f.loader.answer = [&](const HeardCommand& c) -> Bytes {
        if (c.payload[0] != 'L') return {'+'}; // the timing command
        // This layout sends the address in two bytes, low byte first: 80 01 is 0x0180 = 384, which
        // is block 3.
        const std::uint32_t b = (c.payload[1] | c.payload[2] << 8) / 128;
        Bytes reply = pairReply(image, b);
        if (b == 0 && askedBlock0++ == 0) {
            // Saved at the moment of the bad reply, so that agreements made before it cannot
            // satisfy the check further down.
            agreementsBeforeRetry = f.loader.agreements;
            // One flipped bit makes the reply contradict itself. It then counts as damaged in
            // transit and is asked for again, not as a difference in the block.
            reply[2] ^= 0x01;
        }
        return reply;
    };

    EXPECT_TRUE(Compare_uP(f.tool, "Comparing", false, 0, true));
    EXPECT_EQ(askedBlock0, 2u);
    // The line was drained and the scrambler agreed again before the retry.
    EXPECT_GT(f.loader.agreements, agreementsBeforeRetry);
    EXPECT_EQ(f.transcript.lines.back().status, "the same");
}

TEST(Compare_uP, Layout993828SkipsItsGapWhileComparingAndVerifiesEveryBlockWithC) {
    ProgrammingFixture f(1);
    const Bytes image = f.sized(993'828);
    f.load(image);
    struct Ask {
        std::uint8_t letter;
        std::uint32_t block;
    };
    std::vector<Ask> asked;
    bool verifying = false;
    f.loader.answer = [&](const HeardCommand& c) -> Bytes {
        const std::uint32_t b = high3(c.payload) / 128;
        asked.push_back({c.payload[0], b});
        // A 'C' request is answered with a check computed over the block, seeded with its address;
        // an 'L' request gets the entry stored in the image's table.
        if (verifying || b >= 2'016) return computedReply(image, 128 * b, b);
        return storedReply(image, 985'824, b);
    };

    EXPECT_TRUE(Compare_uP(f.tool, "Comparing", false, 0, true));
    // Comparing leaves out blocks 1,984 to 2,015, so 7,670 requests remain of the 7,702 blocks.
    ASSERT_EQ(asked.size(), 7'702u - 32u);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        // Behind the gap the request number lags by 32: request 1,984 asks for block 2,016.
        const std::uint32_t b = i < 1'984 ? static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(i + 32);
        ASSERT_EQ(asked[i].block, b);
        ASSERT_EQ(asked[i].letter, b < 1'984 ? 'L' : 'C') << b;
    }

    asked.clear();
    // The answer function reads this flag by reference, so from here on it returns the computed
    // check for blocks below 2,016 too, which verifying asks with 'C'.
    verifying = true;
    EXPECT_TRUE(Compare_uP(f.tool, "Verifying", true, 0, false));
    ASSERT_EQ(asked.size(), 7'702u);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        ASSERT_EQ(asked[i].block, i);
        ASSERT_EQ(asked[i].letter, 'C');
    }
}

TEST(Compare_uP, Type57Block127CountsAsEqualWhileComparingButNotWhileVerifying) {
    ProgrammingFixture f(57);
    const Bytes image = f.sized(25'540);
    f.load(image);
    std::vector<std::uint32_t> asked;
    f.loader.answer = [&](const HeardCommand& c) -> Bytes {
        const std::uint32_t b = high3(c.payload) / 128;
        asked.push_back(b);
        // Zeros differ from the table entry of block 127, as the failing verification below shows;
        // the other blocks match.
        return b == 127 ? hexBytes("00 00 00 00") : storedReply(image, 24'704, b);
    };

    EXPECT_TRUE(Compare_uP(f.tool, "Comparing", false, 0, true));
    // A single request shows that the difference was accepted at once, without retries.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 127u), 1);
    EXPECT_EQ(asked.size(), 192u);

    asked.clear();
    EXPECT_FALSE(Compare_uP(f.tool, "Verifying", true, 0, false));
    // Verifying makes no exception: the third differing reply for the same block ends it, so no
    // block after 127 is asked.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 127u), 3);
    EXPECT_EQ(asked.back(), 127u);
    // The device did answer, so the failure is a difference and not a timeout.
    EXPECT_FALSE(f.tool.run.timedOut);
}

TEST(Compare_uP, VerifyingASelfFinishingTypeAsksWithC) {
    ProgrammingFixture f(26);
    const Bytes image = f.sized(25'540);
    f.load(image);
    std::string letters;
    f.loader.answer = [&](const HeardCommand& c) -> Bytes {
        letters += char(c.payload[0]);
        // Both letters get the stored entry here, so the two runs differ in nothing but the letter
        // that the tool chooses.
        return storedReply(image, 24'704, high3(c.payload) / 128);
    };
    EXPECT_TRUE(Compare_uP(f.tool, "Comparing", false, 0, true));
    EXPECT_EQ(letters, std::string(192, 'L'));
    letters.clear();
    EXPECT_TRUE(Compare_uP(f.tool, "Verifying", true, 0, false));
    EXPECT_EQ(letters, std::string(192, 'C'));
}

TEST(Compare_uP, TypesStartingAtBlock24SkipTheFirstBlocksOfAnyLayout) {
    ProgrammingFixture f(176);
    const Bytes image = f.sized(29'632);
    f.load(image);
    std::vector<std::uint32_t> asked;
    f.loader.answer = [&](const HeardCommand& c) -> Bytes {
        asked.push_back(high3(c.payload) / 128);
        return storedReply(image, 28'672, asked.back());
    };
    EXPECT_TRUE(Compare_uP(f.tool, "Comparing", false, 0, true));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), 24u);
    // Blocks 24 to 223 are asked: 224 x 128 = 28,672 is where the table begins.
    EXPECT_EQ(asked.size(), 200u);
}

TEST(Compare_uP, APartWhoseRecordDiffersFromTheDevicesIsNewWithoutAnyExchange) {
    ProgrammingFixture f(1);
    const Bytes image = f.partTable({3, 2});
    f.load(image, EntryKind::PartTable);
    f.tool.marks.partCount = 2;
    // The device reports another record than the part in the image, which settles the comparison
    // before anything is sent.
    f.tool.run.device.deviceRecord = std::string(64, 'x');

    EXPECT_FALSE(Compare_uP(f.tool, "Comparing", false, 0, true));
    EXPECT_EQ(f.transcript.lines.back().status, "new");
    EXPECT_TRUE(f.line.host().writes().empty());

    // The same record: the part is asked for as a whole, its value read from offsets 11 to 8.
    f.tool.run.partIndex = 1;
    // The entry of part p takes 128 bytes from 128 x p, with the record in its second half. For
    // part 1 that is 192 to 255.
    f.tool.run.device.deviceRecord.assign(image.begin() + 128 + 64, image.begin() + 256);
    f.loader.answer = [&](const HeardCommand& c) -> Bytes {
        EXPECT_EQ(c.payload, Bytes{'I'});
        return {image[128 + 11], image[128 + 10], image[128 + 9], image[128 + 8]};
    };
    EXPECT_TRUE(Compare_uP(f.tool, "Comparing", false, 0, true));
    // The index counts from 0 and the text from 1, so index 1 of two parts is shown as 2/2.
    EXPECT_EQ(f.transcript.lines.back().text, "Comparing 2/2");
    EXPECT_EQ(f.transcript.lines.back().status, "the same");
}

TEST(Compare_uP, ABlockImageIsComparedWithItsTag) {
    ProgrammingFixture f(1);
    ImageSpec spec;
    spec.kind = EntryKind::Block;
    spec.blocks = 5;
    spec.record = f.record();
    const Bytes image = buildSampleImage(spec, LegacyVersionTable{});
    f.load(image, EntryKind::Block);
    // Five blocks of 128 bytes end at 640, and the tag is the four bytes behind them. The device
    // sends it in file order, unlike the reversed values of the parts.
    const Bytes tag(image.begin() + 640, image.begin() + 644);
    for (const bool sameTag : {true, false}) {
        f.loader.answer = [&](const HeardCommand&) -> Bytes { return sameTag ? tag : hexBytes("01 02 03 04"); };
        EXPECT_EQ(Compare_uP(f.tool, "Comparing", false, 0, true), sameTag);
    }
    // A block image gets no timing command: every request was the whole-image one.
    for (const auto& c : f.loader.commands) EXPECT_EQ(c.payload, Bytes{'I'});
}

/// A device of types 166 to 168 holding a three-part image.
struct PartedDevice : ProgrammingFixture {
    // The part is fixed for the lifetime of the object; partValue() and the reply frames both
    // follow partIndex.
    explicit PartedDevice(std::uint8_t part) : ProgrammingFixture(167, FrameKind::Crc32) {
        image = partTable({2, 2, 2});
        load(image, EntryKind::PartTable);
        tool.marks.partCount = 3;
        tool.run.partIndex = part;
    }
    [[nodiscard]] Bytes partValue() const {
        // The entry of a part starts at 128 times its index, and its value at offsets 8 to 11 is
        // sent with the last byte first.
        const std::size_t at = 128u * tool.run.partIndex;
        return {image[at + 11], image[at + 10], image[at + 9], image[at + 8]};
    }
    /// Sends the reply frame of the whole-image request, `delayMs` after it.
    void replyLater(std::uint32_t delayMs, Bytes body) {
        // The body is copied into the callback because it is sent after this call has returned.
        host.after(delayMs, [this, body] {
            const Bytes frame = sim::crc32Reply(body, true, tool.run.partIndex);
            line.device().send(std::string(frame.begin(), frame.end()));
        });
    }
    Bytes image;
};

TEST(Compare_uP, PartedTypesCountOnlyTheReplyToTheirWholeImageRequest) {
    PartedDevice f(0);
    f.loader.answer = [&](const HeardCommand&) -> Bytes {
        // Another reply first: its code is not "I", and its bytes would differ, which ends
        // the comparison of these types at once.
        f.replyLater(5, hexBytes("58 01 02 03 04"));
        // The real reply follows 25 ms after the foreign one. Returning nothing below keeps the
        // simulated loader from answering by itself, so these two frames are all that arrives.
        f.replyLater(30, concat({Bytes{'I'}, f.partValue()}));
        return {};
    };
    EXPECT_TRUE(Compare_uP(f.tool, "Verifying", true, 0, false));
    // One request means that the foreign reply neither ended the comparison nor caused a repeat.
    EXPECT_EQ(f.loader.commands.size(), 1u);
}

TEST(Compare_uP, PartedTypesEndAtTheFirstDifferenceExceptForPart1) {
    // Each pair is a part index and the number of requests expected before the comparison gives
    // up.
    for (const auto& [part, requests] : {std::pair{0, 1u}, {1, 3u}, {2, 1u}}) {
        PartedDevice f(static_cast<std::uint8_t>(part));
        // 49 is 'I', so the reply passes as the answer to the request and its value is really
        // compared.
        f.loader.answer = [&](const HeardCommand&) -> Bytes { return hexBytes("49 01 02 03 04"); };
        EXPECT_FALSE(Compare_uP(f.tool, "Verifying", true, 0, false)) << part;
        EXPECT_EQ(f.loader.commands.size(), requests) << part;
    }
}

TEST(Compare_uP, PartedTypesWaitForTheWholeImageReplyByPart) {
    // 6,000 ms for part 0, 3,000 for part 1, 2,000 for part 2; the wait ends 200 ms early.
    struct Case {
        std::uint8_t part;
        std::uint32_t delayMs;
        unsigned requests;
    };
    // The delays lie on both sides of the limit. Part 1 waits 3,000 - 200 = 2,800 ms, so a reply
    // after 2,700 ms needs one request and one after 2,900 ms needs two. Part 2 has its limit at
    // 1,800 ms.
    for (const Case& c : {Case{0, 5'600, 1}, Case{1, 2'700, 1}, Case{1, 2'900, 2}, Case{2, 1'700, 1}, Case{2, 1'900, 2}}) {
        PartedDevice f(c.part);
        f.loader.answer = [&](const HeardCommand&) -> Bytes {
            // Only the first reply is delayed; the repeat is answered after 5 ms. The comparison
            // therefore succeeds in every case, and the number of requests tells whether the first
            // reply came in time.
            f.replyLater(f.loader.commands.size() == 1 ? c.delayMs : 5, concat({Bytes{'I'}, f.partValue()}));
            return {};
        };
        EXPECT_TRUE(Compare_uP(f.tool, "Verifying", true, 0, false)) << int(c.part) << " " << c.delayMs;
        EXPECT_EQ(f.loader.commands.size(), c.requests) << int(c.part) << " " << c.delayMs;
    }
}

TEST(Compare_uP, ASilentDeviceStartsTheComparisonOverUntilTheOperatorStops) {
    ProgrammingFixture f(1);
    f.load(f.sized(25'540));
    f.loader.answer = [](const HeardCommand&) -> Bytes { return {}; };
    // The device stays silent, so this stop is what ends the comparison.
    f.host.after(60'000, [&] { f.tool.run.requestStop(); });

    EXPECT_FALSE(Compare_uP(f.tool, "Comparing", false, 0, true));
    EXPECT_TRUE(f.tool.run.timedOut);
    // The line appears again when the comparison starts over, so two or more of them prove a
    // restart.
    EXPECT_GE(f.transcript.count("Comparing"), 2u);
    // Silence must not be reported as a different firmware.
    for (const auto& line : f.transcript.lines) EXPECT_NE(line.status, "new");
    // Block 0 only: no block counts as compared without a reply.
    for (const auto& c : f.loader.commands) EXPECT_EQ(high3(c.payload), 0u);
}

// One row: the image kind and layout, the clock of the device, the count handed over and the
// payload expected on the wire as hex text.
struct TimingCase {
    EntryKind kind;
    std::uint32_t layout;
    bool clock24;
    std::uint16_t n;
    const char* sent; ///< "" when nothing is sent
};

class TimingCommandTest : public testing::TestWithParam<TimingCase> {};

TEST_P(TimingCommandTest, SendsTheLegacyLayoutsTheirCount) {
    const TimingCase& c = GetParam();
    ProgrammingFixture f(1);
    // Kind and layout are set directly without loading an image, because the command is chosen
    // from them, the clock and the count.
    f.tool.firmware.image.kind = c.kind;
    f.tool.firmware.image.layout = c.layout;
    f.tool.run.device.deviceClock24 = c.clock24;
    TimingCommand(f.tool, c.n);
    std::vector<std::string> sent;
    for (const auto& command : f.loader.commands) sent.push_back(hexText(command.payload));
    if (std::string(c.sent).empty()) {
        // The raw writes are checked here, so that even bytes which form no complete command would
        // be noticed.
        EXPECT_TRUE(f.line.host().writes().empty());
    } else {
        EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    }
}

// After 8A the count follows as a negative 16-bit number, low byte first: 5 gives FFFB, sent as FB
// FF. With the 24 MHz clock it is doubled, so 5 gives FFF6, sent as F6 FF. 16,000 gives 65,536 -
// 16,000 = 49,536 = C180, sent as 80 C1. The 5A 08 rows show the same bytes for counts 5 and 65.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TimingCommandTest,
    testing::Values(TimingCase{EntryKind::Sized, 65'536, true, 5, "8A F6 FF"},
                    TimingCase{EntryKind::Sized, 65'536, false, 5, "8A FB FF"},
                    TimingCase{EntryKind::Sized, 32'768, false, 10, "8A F6 FF"},
                    TimingCase{EntryKind::Sized, 32'768, false, 16'000, "8A 80 C1"},
                    TimingCase{EntryKind::Sized, 28'672, true, 5, "5A 08"},
                    TimingCase{EntryKind::Sized, 57'344, false, 65, "5A 08"},
                    TimingCase{EntryKind::Sized, 25'540, false, 5, ""},
                    TimingCase{EntryKind::Block, 0, false, 5, ""},
                    TimingCase{EntryKind::PartTable, 0, true, 5, ""}));

TEST(ReportStep, NamesThePartOfAPartTableImageOfSeveralParts) {
    ProgrammingFixture f(1);
    f.tool.firmware.image.kind = EntryKind::PartTable;
    f.tool.run.partIndex = 1;
    f.tool.marks.partCount = 3;
    ReportStep(f.tool, "Verifying");
    // With a single part the number would tell nothing, so the text stays bare.
    f.tool.marks.partCount = 1;
    f.tool.run.partIndex = 0;
    ReportStep(f.tool, "Verifying");
    // The part count is set to 3 again to show that it is ignored for an image that is not a part
    // table.
    f.tool.firmware.image.kind = EntryKind::Sized;
    f.tool.marks.partCount = 3;
    ReportStep(f.tool, "Erasing");
    EXPECT_EQ(f.transcript.texts(), (std::vector<std::string>{"Verifying 2/3", "Verifying", "Erasing"}));
}

} // namespace
} // namespace isp
