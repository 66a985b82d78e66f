/*
 * Checks how the option region is read and how the option registers are compared, unprotected and
 * written, with a scripted boot loader on the other side. The region tests send the same or
 * changing replies and look at the text and letter kept in the run. The register tests load an
 * image whose last bytes are the expected options and let the device answer from variables that
 * its own commands change. Many call the check twice, first in check-only mode and then with
 * writing allowed, and clear the recorded commands in between so that counts and indexes start
 * afresh.
 */
#include <gtest/gtest.h>

#include "link/PacketCheck.h"
#include "programming/checks/OptionRegisters.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::HeardCommand;

// Reduces each command to its first byte, with 0 for an empty one, so that a whole sequence can be
// compared at once. Equality with a single byte also proves that nothing else was sent.
Bytes payloads(const std::vector<HeardCommand>& commands) {
    Bytes firsts;
    for (const auto& c : commands) firsts.push_back(c.payload.empty() ? 0 : c.payload[0]);
    return firsts;
}

// Twelve bytes in all: three of text, the eight-byte word and the closing AA.
Bytes region(const Bytes& word) { return test::concat({test::textBytes("REG"), word, {0xAA}}); }

// ---- ReadOptionRegion ----------------------------------------------------------------------

struct RegionCase {
    Bytes word;
    std::string text;
    // '?' stands for a word that is set but fits none of the letters, and 0 for no letter at all.
    std::int32_t letter;
};

class ReadOptionRegionWords : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ReadOptionRegionWords, ThreeEqualRepliesGiveTheTextAndTheLetter) {
    test::ProgrammingFixture f(19);
    const RegionCase& c = GetParam();
    f.loader.answer = [&](const HeardCommand&) { return region(c.word); };
    ASSERT_TRUE(ReadOptionRegion(f.tool));
    EXPECT_EQ(f.tool.run.device.optionText, c.text);
    EXPECT_EQ(f.tool.run.request.optionLetter, c.letter);
    // The region is kept raw, marks included. The length of 12 is given explicitly because the
    // words contain zero bytes, at which a plain C string would end.
    EXPECT_EQ(f.tool.run.device.optionRegion, std::string(reinterpret_cast<const char*>(region(c.word).data()), 12));
    // Three equal replies are enough, so no fourth read may follow.
    EXPECT_EQ(f.loader.commands.size(), 3u);
}

// Counted from the lowest bit of the first byte, the four lettered words are adjoining runs: bit
// 0, bits 1 to 17, 18 to 34 and 35 to 54. The word with bits from several runs is shown without a
// letter.
INSTANTIATE_TEST_SUITE_P(
    Words, ReadOptionRegionWords,
    ::testing::Values(RegionCase{{0x01, 0, 0, 0, 0, 0, 0, 0}, "0100000000000000 = W", 'W'},
                      RegionCase{{0xFE, 0xFF, 0x03, 0, 0, 0, 0, 0}, "FEFF030000000000 = B", 'B'},
                      RegionCase{{0, 0, 0xFC, 0xFF, 0x07, 0, 0, 0}, "0000FCFF07000000 = G", 'G'},
                      RegionCase{{0, 0, 0, 0, 0xF8, 0xFF, 0x7F, 0}, "00000000F8FF7F00 = Y", 'Y'},
                      RegionCase{{0x12, 0x34, 0xAB, 0, 0, 0, 0, 0x01}, "1234AB0000000001", '?'},
                      // An unset word: nothing to show, no letter, and still a good read.
                      RegionCase{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "", 0}));

TEST(ReadOptionRegion, RepliesThatNeverRepeatThreeTimesFail) {
    test::ProgrammingFixture f(19);
    // Halving the counter gives 0, 0, 1, 1, 2, 2, 3, 3 over the eight replies, so no value ever
    // comes three times.
    int n = 0;
    f.loader.answer = [&](const HeardCommand&) {
        // Two alike, then another: the count starts over every third reply.
        return region({static_cast<std::uint8_t>(n++ / 2), 0, 0, 0, 0, 0, 0, 0});
    };
    EXPECT_FALSE(ReadOptionRegion(f.tool));
    // Eight reads are the limit, after which the function gives up and leaves the text empty.
    EXPECT_EQ(f.loader.commands.size(), 8u);
    EXPECT_TRUE(f.tool.run.device.optionText.empty());
}

TEST(ReadOptionRegion, AReplyWithoutTheRegionMarksIsReadButSaysNothing) {
    test::ProgrammingFixture f(19);
    // The closing byte is 55 where AA is expected, and the reply is the same every time, so the
    // mark is the one thing wrong with it.
    f.loader.answer = [](const HeardCommand&) { return test::textBytes("REG\x01\x02\x03\x04\x05\x06\x07\x08\x55"); };
    // The result tells whether the replies agreed and not whether they had a meaning, so this
    // counts as a good read.
    EXPECT_TRUE(ReadOptionRegion(f.tool));
    EXPECT_TRUE(f.tool.run.device.optionText.empty());
    EXPECT_EQ(f.tool.run.request.optionLetter, 0);
}

// ---- CheckOptionRegisters ------------------------------------------------------------------

/// The register block of groups A and A′ as a boot loader sends it: the protection byte, the
/// option bytes (A: each with its complement) and the two check registers.
Bytes registerBlock(std::uint8_t protection, const Bytes& options, bool prime, int brokenPair = -1) {
    Bytes body = {protection};
    for (std::size_t i = 0; i < options.size(); ++i) {
        body.push_back(options[i]);
        // A broken pair repeats the option byte where its complement belongs. The default of -1
        // matches no index, and group A′ has no complements to break.
        if (!prime) body.push_back(static_cast<std::uint8_t>(static_cast<int>(i) == brokenPair ? options[i] : ~options[i]));
    }
    // Taken over the finished body, so a block with a broken pair still has a valid check and
    // differs in that pair alone.
    PacketCheck check{0x9B, 0x45};
    check.add(body);
    body.push_back(check.r1);
    body.push_back(check.r2);
    return body;
}

/// A device of a processor group: the image of `layout` whose last seven bytes are the option
/// bytes it expects.
struct GroupDevice : test::ProgrammingFixture {
    // The options overwrite the last seven bytes of the image, so at most seven may be given. This
    // must happen before the load, which hands the data over.
    GroupDevice(std::uint32_t layout, Bytes options = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE})
        : ProgrammingFixture(3), expected(std::move(options)) {
        auto data = sized(layout);
        std::copy(expected.begin(), expected.end(), data.end() - 7);
        load(std::move(data));
    }
    // Needs at least one transcript line, so it may be called only after a check that reported
    // something.
    [[nodiscard]] std::string lastStatus() const { return transcript.lines.back().status; }
    Bytes expected;
};

TEST(CheckOptionRegisters, GroupAPairThatIsNoComplementIsADifference) {
    GroupDevice f(34'919); // 7 pairs
    f.loader.answer = [&](const HeardCommand& c) {
        // Pair 3 holds 0x78 and is sent as 78 78 where 78 87 would be right; the option bytes
        // themselves all agree.
        return c.payload == Bytes{'5'} ? registerBlock(0xAA, f.expected, false, 3) : Bytes{'+'};
    };
    EXPECT_EQ(CheckOptionRegisters(f.tool, false), kOptionsDiffer);
    EXPECT_EQ(payloads(f.loader.commands), Bytes{'5'}) << "check-only writes nothing";

    // Writing, on a device that was never protected: reported, and the run goes on.
    f.loader.commands.clear();
    // The same difference that check-only mode returns as kOptionsDiffer is here only reported as
    // an error line, and the result lets the run continue.
    EXPECT_EQ(CheckOptionRegisters(f.tool, true), kOptionsChecked);
    EXPECT_EQ(f.lastStatus(), "ERROR");
    EXPECT_EQ(f.transcript.lines.back().statusAttribute, AttrBoldRed);
    const auto& keys = f.tool.settings.optionRegisters;
    // Two keys and the read: the registers are not rewritten for a device that was unprotected
    // from the start.
    ASSERT_EQ(f.loader.commands.size(), 3u);
    EXPECT_EQ(f.loader.commands[0].payload, keys.groupAFirst);
    EXPECT_EQ(f.loader.commands[1].payload, keys.groupASecond);
    EXPECT_EQ(f.loader.commands[2].payload, Bytes{'5'});
}

TEST(CheckOptionRegisters, GroupAOfTheSmallImagesComparesFiveBytes) {
    GroupDevice f(8'519);
    // The device's copy differs from the image in its last two bytes, and registerBlock computes a
    // fitting check for it, so only the comparison could object.
    Bytes device = f.expected;
    device[5] = 0x00; // the sixth and seventh bytes are not compared
    device[6] = 0x00;
    f.loader.answer = [&](const HeardCommand&) { return registerBlock(0xAA, device, false); };
    EXPECT_EQ(CheckOptionRegisters(f.tool, false), kOptionsChecked);
    EXPECT_EQ(f.lastStatus(), "ok");
}

TEST(CheckOptionRegisters, GroupAPrimeProtectedWithEqualBytesIsUnprotectedAndOk) {
    GroupDevice f(33'863);
    // The meaning is the reverse of group A, where AA is the unprotected state.
    std::uint8_t protection = 0xAA; // protected
    f.loader.answer = [&](const HeardCommand& c) {
        if (c.payload == Bytes{'5'}) return registerBlock(protection, f.expected, true);
        // The device remembers the command, so the next read shows it unprotected, as a real one
        // would.
        if (c.payload == Bytes{'4', 0x00}) protection = 0x00;
        return Bytes{'+'};
    };
    EXPECT_EQ(CheckOptionRegisters(f.tool, false), kOptionsDiffer) << "check-only stops at the protection";
    EXPECT_EQ(payloads(f.loader.commands), Bytes{'5'});

    f.loader.commands.clear();
    EXPECT_EQ(CheckOptionRegisters(f.tool, true), kOptionsChecked);
    EXPECT_EQ(f.lastStatus(), "ok");
    // One line from each of the two calls, since the transcript is not cleared between them.
    EXPECT_EQ(f.transcript.count("Option registers"), 2u);
    const auto& keys = f.tool.settings.optionRegisters;
    // Two keys, the read that finds the protection, the command that lifts it and a second read
    // that confirms it.
    ASSERT_EQ(f.loader.commands.size(), 5u);
    EXPECT_EQ(f.loader.commands[0].payload, keys.groupAPrimeFirst);
    EXPECT_EQ(f.loader.commands[3].payload, (Bytes{'4', 0x00}));
    EXPECT_EQ(f.loader.commands[4].payload, Bytes{'5'});
}

TEST(CheckOptionRegisters, ADeviceThatStaysProtectedEndsTheCheckInsteadOfLooping) {
    GroupDevice f(33'863);
    f.loader.answer = [&](const HeardCommand& c) {
        return c.payload == Bytes{'5'} ? registerBlock(0xAA, f.expected, true) : Bytes{'+'};
    };
    EXPECT_EQ(CheckOptionRegisters(f.tool, true), kOptionsDiffer);
    // The unprotect command is acknowledged but has no effect; it is tried once, and the second
    // protected read ends the check.
    EXPECT_EQ(f.loader.commandsStartingWith('4').size(), 1u);
    EXPECT_EQ(f.lastStatus(), "ERROR");
}

TEST(CheckOptionRegisters, GroupAWrittenOverHigherValuesNeedsAnotherProgramming) {
    GroupDevice f(34'919);
    std::uint8_t protection = 0x00; // group A: protected unless AA
    f.loader.answer = [&](const HeardCommand& c) {
        // All seven options read FF, above the expected values, and their complements are right,
        // so the values are what differ.
        if (c.payload == Bytes{'5'}) return registerBlock(protection, Bytes(7, 0xFF), false);
        if (c.payload == Bytes{'4', 0xAA}) protection = 0xAA;
        return Bytes{'+'};
    };
    // The answer must be queued before the call, because the check asks its question while it
    // runs.
    f.op.answer({QuestionAnswer::Ok});
    EXPECT_EQ(CheckOptionRegisters(f.tool, true), kOptionsReprogram);
    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{"Programming must restart in order to unprotect device."});
    EXPECT_EQ(f.op.questions[0].type, QuestionType::Information);
    const HeardCommand& write = f.loader.commands.back();
    // The write is '3' followed by the seven expected bytes, each with its complement: 12 ED, 34
    // CB and so on, 15 bytes in all. It is the last command, so no read follows it.
    EXPECT_EQ(write.payload, test::hexBytes("33 12 ED 34 CB 56 A9 78 87 9A 65 BC 43 DE 21"));
}

TEST(CheckOptionRegisters, GroupCProtectedInCheckOnlyModeSendsNothingButTheRead) {
    GroupDevice f(993'828);
    f.loader.answer = [](const HeardCommand& c) {
        return c.payload == Bytes{0xB0} ? test::hexBytes("D9 02 FF FF FF 00") : Bytes{'+'};
    };
    EXPECT_EQ(CheckOptionRegisters(f.tool, false), kOptionsDiffer);
    EXPECT_EQ(payloads(f.loader.commands), Bytes{0xB0});
    // Check-only mode must not ask for a restart either.
    EXPECT_FALSE(f.tool.run.entry.restartEntry);

    f.loader.commands.clear();
    // The write ends the check at once with a restart: two commands and no second read to confirm
    // it.
    EXPECT_EQ(CheckOptionRegisters(f.tool, true), kOptionsRestart);
    ASSERT_EQ(f.loader.commands.size(), 2u);
    EXPECT_EQ(f.loader.commands[1].payload,
              test::hexBytes("B1 79 02 33 58 FC AE 18 CE 79 02 33 58 FC AE 18 CE BB 00 00 00 03 D9"));
    EXPECT_EQ(f.transcript.lines.back().text, "Restarting");
    EXPECT_TRUE(f.tool.run.entry.restartEntry);
}

TEST(CheckOptionRegisters, GroupBOfAnOldModuleReadsTwoBytesAndWritesWithTheFlashKeys) {
    GroupDevice f(54'976);
    f.tool.run.device.ispVersion = "150";
    // The reply is the two-byte state, and the write command B2 changes its first byte, so a later
    // read differs from the first.
    Bytes state = {0x00, 0xF8};
    f.loader.answer = [&](const HeardCommand& c) {
        // B1 is the read in this group, whereas group C uses the same code for its write.
        if (c.payload == Bytes{0xB1}) return state;
        if (c.payload == Bytes{0xB2}) state[0] = 0x01;
        return Bytes{'+'};
    };
    EXPECT_EQ(CheckOptionRegisters(f.tool, true), kOptionsChecked);
    const auto& unlock = f.tool.settings.unlock;
    // The two flash keys go out directly before the write B2, and the flag checked below records
    // that they were sent.
    ASSERT_EQ(f.loader.commands.size(), 5u);
    EXPECT_EQ(f.loader.commands[1].payload, unlock.flashFirst);
    EXPECT_EQ(f.loader.commands[2].payload, unlock.flashSecond);
    EXPECT_EQ(f.loader.commands[3].payload, Bytes{0xB2});
    EXPECT_TRUE(f.tool.run.pass.flashKeysWritten);
    EXPECT_EQ(f.lastStatus(), "ok");
}

TEST(CheckOptionRegisters, GroupDIsUnprotectedUntilItAnswersPlus) {
    GroupDevice f(1'051'712);
    bool locked = true;
    f.loader.answer = [&](const HeardCommand& c) {
        // The device refuses until it has received the exact unprotect command from the settings;
        // nothing else clears the lock.
        if (c.payload == Bytes{0xA4}) return locked ? Bytes{'-'} : Bytes{'+'};
        if (c.payload == f.tool.settings.optionRegisters.groupDUnprotect) locked = false;
        return Bytes{'+'};
    };
    EXPECT_EQ(CheckOptionRegisters(f.tool, false), kOptionsDiffer);
    EXPECT_EQ(f.loader.commands.size(), 9u) << "three rounds of three";

    f.loader.commands.clear();
    EXPECT_EQ(CheckOptionRegisters(f.tool, true), kOptionsChecked);
    // Two commands more than in check-only mode. The unprotect command must be among the eleven,
    // since the check could not end well without it.
    EXPECT_EQ(f.loader.commands.size(), 11u);
    EXPECT_EQ(f.lastStatus(), "ok");
}

TEST(CheckOptionRegisters, NothingToCheckWithoutAGroupOrForTheKeypads) {
    test::ProgrammingFixture keypad(28);
    // This layout is checked as group A for type 3 in the tests above, so here the type alone
    // rules the check out.
    keypad.load(keypad.sized(34'919));
    EXPECT_EQ(CheckOptionRegisters(keypad.tool, true), kOptionsNotChecked);
    EXPECT_TRUE(keypad.loader.commands.empty());

    test::ProgrammingFixture other(3);
    // Now the type is the one that GroupDevice uses, and the layout is what belongs to no group.
    other.load(other.sized(25'540));
    EXPECT_EQ(CheckOptionRegisters(other.tool, true), kOptionsNotChecked);
    EXPECT_TRUE(other.transcript.lines.empty());
}

} // namespace
} // namespace isp
