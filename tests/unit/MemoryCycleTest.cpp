/*
 * Runs a whole programming cycle against a scripted boot loader and checks what it sent, how it
 * ended and which flags and transcript lines it left. A test builds a device, which loads an image
 * and installs the function that answers the commands heard. It may then alter the image and load
 * it again, or replace single answers, before it calls RunMemoryCycle. The commands recorded by
 * the loader are compared with the same image that the answers are computed from, so both sides
 * must see the same bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "link/PacketCheck.h"
#include "link/session/Pump.h"
#include "programming/checks/BlockChecks.h"
#include "programming/memory/MemoryCycle.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::HeardCommand;
using test::hexBytes;
using test::hexText;
using test::ProgrammingFixture;

// The version of the run's device decides between the two write codes: "103" is written with 0x23
// and erased with 0x6B, "500" is written with 0x83 and erased with 0x8B.
constexpr std::uint8_t kWriteOld = 0x23;
constexpr std::uint8_t kWriteNew = 0x83;
constexpr std::uint8_t kEraseOld = 0x6B;
constexpr std::uint8_t kBlankCheck = 0x95;

/// A boot loader that acknowledges every command, finds its memory blank at once and, asked
/// for a block's check value, gives the one the image expects, as after a good write. Tests
/// change single answers through `override`.
struct CycleDevice : ProgrammingFixture {
    // The image must be in place before the loader can answer, since check values and option bytes
    // are read from it. The answer function keeps `this`, so a device has to stay where it was
    // constructed.
    explicit CycleDevice(std::uint16_t type, std::uint32_t layout) : ProgrammingFixture(type) {
        image = sized(layout);
        load(image);
        loader.answer = [this](const HeardCommand& c) { return respond(c); };
    }

    // The override is asked first, and nullopt from it falls through to the default answers. The
    // first payload byte is read without a size test, so a command must have at least one byte.
    Bytes respond(const HeardCommand& c) {
        if (override) {
            if (auto reply = override(c)) return *reply;
        }
        const Bytes& p = c.payload;
        if (p[0] == kBlankCheck) return {'+'};
        // Only the bare '5' is the register read; a longer command with that first byte is simply
        // acknowledged.
        if (p[0] == '5' && p.size() == 1) return optionRegisters();
        // Three bytes are the shortest block check, a code and a two-byte address as layout 32768
        // sends it. Shorter commands with these letters get the plain "+".
        if ((p[0] == 'L' || p[0] == 'C') && p.size() >= 3) return check(p);
        return {'+'};
    }

    /// Group A's option registers: unprotected (AA), each expected byte with its complement.
    Bytes optionRegisters() const {
        Bytes reply{0xAA};
        // The expected option bytes are the last seven of the image, so the reply has 1 + 14 + 2 =
        // 17 bytes. A byte 12 goes out as 12 ED.
        for (std::size_t i = image.size() - 7; i < image.size(); ++i) {
            reply.push_back(image[i]);
            reply.push_back(static_cast<std::uint8_t>(~image[i]));
        }
        // The sum covers the protection byte and the pairs, so it has to be taken before its own
        // two registers are appended.
        PacketCheck sum{155, 69};
        sum.add(reply);
        reply.push_back(sum.r1);
        reply.push_back(sum.r2);
        return reply;
    }

    // Gives the check value that a correctly written block would have. Layout 32768 has it
    // computed from the 128 image bytes; for the others it is looked up in the table the image
    // carries, four bytes a block.
    Bytes check(const Bytes& p) const {
        const std::uint32_t layout = tool.firmware.image.layout;
        if (layout == 32'768) {
            // The address comes low byte first and is used directly as an offset into the image.
            const auto r = pairBlockCheck(std::span(image.data() + (p[1] | p[2] << 8), 128));
            return {r.begin(), r.end()};
        }
        const std::uint32_t address = std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        // These two layouts are addressed from 0x8000, while their table counts from block 0.
        // Address 00 8A 00 gives (0x8A00 - 0x8000) / 128 = 20, so its entry lies 80 bytes into the
        // table.
        const std::uint32_t offset = layout == 8'519 || layout == 34'919 ? 0x8000 : 0;
        const std::uint32_t b = (address - offset) / 128;
        const std::size_t at = findSizedLayout(layout)->checkTable + 4u * b;
        // The table stores the value in the reverse of the order in which the loader sends it.
        return {image[at + 3], image[at + 2], image[at + 1], image[at]};
    }

    // Collects the writes of both codes, the old ones first. The result is in the order sent as
    // long as a run uses one code, which the block-by-block comparisons rely on.
    [[nodiscard]] std::vector<HeardCommand> writes() const {
        auto w = loader.commandsStartingWith(kWriteOld);
        auto n = loader.commandsStartingWith(kWriteNew);
        w.insert(w.end(), n.begin(), n.end());
        return w;
    }

    Bytes image;
    // Returning nullopt keeps the default answer, whereas an empty Bytes is a real answer and
    // stands for silence.
    std::function<std::optional<Bytes>(const HeardCommand&)> override;
};

TEST(RunMemoryCycle, Layout32768SkipsErasedBlocksAndSendsTwoByteAddressesLowFirst) {
    for (const auto& [version, op] : {std::pair{"103", kWriteOld}, {"500", kWriteNew}}) {
        CycleDevice f(1, 32'768);
        // Ten blocks with data and the rest erased: exactly ten writes are then due, and one more
        // or less shows a wrong skip.
        std::fill(f.image.begin(), f.image.begin() + 10 * 128, 0x5A);
        std::fill(f.image.begin() + 10 * 128, f.image.end(), 0xFF);
        // The constructor loaded the image as it was before the fill, so it has to be loaded again
        // for the tool to see the change.
        f.load(f.image);
        f.tool.run.device.ispVersion = version;

        EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done) << version;

        const auto writes = f.writes();
        ASSERT_EQ(writes.size(), 10u) << version;
        for (std::uint32_t k = 0; k < writes.size(); ++k) {
            const Bytes& p = writes[k].payload;
            // One code byte, two address bytes and 128 data bytes.
            ASSERT_EQ(p.size(), 131u);
            EXPECT_EQ(p[0], op);
            // The low byte comes first: block 3 starts at 384 = 0x0180 and is sent as 80 01.
            EXPECT_EQ(p[1] | p[2] << 8, 128 * k);
            EXPECT_TRUE(std::equal(p.begin() + 3, p.end(), f.image.begin() + 128 * k));
        }
        // Two erase passes, each after its timing command.
        EXPECT_EQ(f.loader.commandsStartingWith(op == kWriteOld ? 0x6B : 0x8B).size(), 2u);
        // Before both erases, the blank check, the write and the verification.
        EXPECT_EQ(f.loader.commandsStartingWith(0x8A).size(), 5u);
        // Skipped erased blocks do not count as written, so this is 1280 and not the size of the
        // image.
        EXPECT_EQ(f.tool.run.request.bytesWritten, 10u * 128);
        EXPECT_TRUE(f.tool.run.pass.somethingWritten);
        EXPECT_TRUE(f.tool.marks.verified);
        EXPECT_FALSE(f.tool.run.entry.moduleUpdatePending);
        EXPECT_EQ(f.transcript.count("Programming"), 1u);
        EXPECT_EQ(f.transcript.count("Verifying"), 1u);
    }
}

TEST(RunMemoryCycle, LayoutsWithTheirOwnAddressesWriteFromTheirFirstBlock) {
    struct Case {
        std::uint32_t layout;
        std::uint32_t first;
        const char* firstAddress;
        std::uint32_t blocks;
        const char* lastAddress;
    };
    // Block 20 is at 0x8000 + 20 * 128 = 0x8A00. With 44 blocks the last one is block 63, at
    // 0x9F80; with 236 it is block 255, at 0xFF80.
    for (const Case& c : {Case{8'519, 20, "00 8A 00", 44, "00 9F 80"}, Case{34'919, 20, "00 8A 00", 236, "00 FF 80"}}) {
        CycleDevice f(1, c.layout);
        EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done) << c.layout;
        const auto writes = f.writes();
        // These layouts write erased blocks too.
        ASSERT_EQ(writes.size(), c.blocks) << c.layout;
        EXPECT_EQ(hexText(Bytes(writes.front().payload.begin() + 1, writes.front().payload.begin() + 4)),
                  c.firstAddress);
        EXPECT_EQ(hexText(Bytes(writes.back().payload.begin() + 1, writes.back().payload.begin() + 4)), c.lastAddress);
        // The data follows the code and a three-byte address, hence the offset of 4. The image
        // itself is indexed by block without the 0x8000 base.
        EXPECT_TRUE(std::equal(writes.front().payload.begin() + 4, writes.front().payload.end(),
                               f.image.begin() + 128 * c.first));
        // Their boot loaders take "2" once the memory is written.
        ASSERT_FALSE(f.loader.commands.empty());
        EXPECT_EQ(f.loader.commands.back().payload, Bytes{'2'});
    }
}

TEST(RunMemoryCycle, ADualProcessorModuleErasesAndBlankChecksTwiceButWritesOnce) {
    // Type 241 is not verified and finishes its update itself.
    CycleDevice f(241, 29'632);
    f.tool.run.device.ispType = 241;

    EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done);

    // Lists the levels at which a command was sent, in sending order, so one comparison checks
    // both how often and to which processor it went.
    auto levels = [&](std::uint8_t code) {
        std::vector<int> out;
        for (const auto& c : f.loader.commandsStartingWith(code)) out.push_back(c.level);
        return out;
    };
    // Level 0 is the first processor and level 1 the second; the order matters as much as the
    // count.
    EXPECT_EQ(levels(kEraseOld), (std::vector<int>{0, 1}));
    EXPECT_EQ(levels(kBlankCheck), (std::vector<int>{0, 1}));
    const auto writes = f.writes();
    ASSERT_FALSE(writes.empty());
    for (const auto& w : writes) EXPECT_EQ(w.level, 0);
    // The common unlock keys of the layout come first, on the first processor.
    EXPECT_EQ(hexText(f.loader.commands.at(0).payload), "67 68 75 55 38");
    EXPECT_EQ(hexText(f.loader.commands.at(1).payload), "37 BF FB 23 CA");
    for (const char* title : {"Erasing 1/2", "Erasing 2/2", "Blank checking 1/2", "Blank checking 2/2", "Writing to memory"})
        EXPECT_EQ(f.transcript.count(title), 1u) << title;
    EXPECT_EQ(f.transcript.count("Verifying"), 0u);
    EXPECT_TRUE(f.tool.run.entry.moduleUpdatePending);
}

// A "-" or silence, even after some dots, fails the attempt, and the cycle begins again with the
// erase. An 'x' as the very first byte passes just as "+" does.
TEST(RunMemoryCycle, BlankCheckRepliesDecideWhetherTheCycleStartsOver) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies; ///< to each blank check in turn; empty = silence
        unsigned attempts;
    };
    const Case cases[] = {
        {"other byte first passes at once", {Bytes{'x'}}, 1},
        {"dots then done", {Bytes{'.', '.', '.', '+'}}, 1},
        {"refused, then done", {Bytes{'-'}, Bytes{'+'}}, 2},
        {"silent, then done", {Bytes{}, Bytes{'+'}}, 2},
        {"dots, then silent", {Bytes{'.', '.'}, Bytes{'+'}}, 2},
    };
    for (const Case& c : cases) {
        CycleDevice f(1, 25'540);
        std::size_t asked = 0;
        f.override = [&](const HeardCommand& cmd) -> std::optional<Bytes> {
            if (cmd.payload[0] != kBlankCheck) return std::nullopt;
            // Once the listed replies are used up, further blank checks pass, so a cycle that
            // repeats too often shows up in the counts and not as an endless run.
            return asked < c.replies.size() ? c.replies[asked++] : Bytes{'+'};
        };
        EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done) << c.name;
        // Every attempt starts with an erase, so the number of erases must agree with the cycle's
        // own attempt counter.
        EXPECT_EQ(f.loader.commandsStartingWith(kEraseOld).size(), c.attempts) << c.name;
        EXPECT_EQ(f.tool.run.entry.cycleAttempts, c.attempts) << c.name;
        EXPECT_FALSE(f.writes().empty()) << c.name;
    }
}

// A blank check ends on "+", "-" or silence, and every byte re-arms its wait: an automatic
// run must not wait for ever on a device that goes on reporting once its counter is full.
TEST(RunMemoryCycle, AnAutomaticRunEndsABlankCheckThatGoesOnPastItsEnd) {
    // The counter's full length for this layout; the cases below are built to run a long way or
    // just a little past it.
    constexpr std::size_t kDots = 8'192; // one step a dot at this layout
    struct Case {
        const char* name;
        bool automatic;
        Bytes reply; ///< to the first blank check; the later ones pass at once
        CycleOutcome outcome;
    };
    const auto dotsThen = [](std::size_t dots, Bytes tail) {
        Bytes b(dots, '.');
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // At 115,200 bit/s 20,000 bytes last 1.7 s, past the limit of 1 s set below.
    const Case cases[] = {
        {"dots past the counter's end", true, dotsThen(kDots + 20'000, {}), CycleOutcome::Stopped},
        {"other bytes after a dot", true, dotsThen(1, Bytes(20'000, 'x')), CycleOutcome::Stopped},
        {"a few dots too many, then done", true, dotsThen(kDots + 100, {'+'}), CycleOutcome::Done},
        {"an operator waits on, until silence", false, dotsThen(kDots + 20'000, {}), CycleOutcome::Done},
    };
    for (const Case& c : cases) {
        CycleDevice f(1, 25'540);
        f.tool.run.autoMode = c.automatic;
        // A value set beforehand, so that the check at the end can tell whether ending the blank
        // check touches the exit code.
        f.tool.run.exitCode = 4;
        f.tool.settings.unattended.answerLimitMs = 1'000;
        bool first = true;
        f.override = [&](const HeardCommand& cmd) -> std::optional<Bytes> {
            // The flag is exchanged after the code has been compared, so the commands sent before
            // the blank check do not use up the special reply.
            if (cmd.payload[0] != kBlankCheck || !std::exchange(first, false)) return std::nullopt;
            return c.reply;
        };
        EXPECT_EQ(RunMemoryCycle(f.tool), c.outcome) << c.name;
        const bool ended = c.outcome == CycleOutcome::Stopped;
        // A run stopped in the blank check must not have reached the write step.
        EXPECT_EQ(f.writes().empty(), ended) << c.name;
        const bool said = std::any_of(f.transcript.lines.begin(), f.transcript.lines.end(),
                                      [](const auto& l) { return l.text == "The blank check did not end in 1 s"; });
        EXPECT_EQ(said, ended) << c.name;
        EXPECT_EQ(f.tool.run.exitCode, 4u) << c.name;
    }
}

TEST(RunMemoryCycle, TheBlankCheckAndEachBlockCheckHoldOffForTheBytesTheyStillExpect) {
    CycleDevice f(1, 25'540); // one step a dot: 8,192 dots and the closing byte expected
    ASSERT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done);
    // The host records hold-offs in microseconds while the limit is in milliseconds, hence the
    // factor of 1000 below.
    const std::vector<std::uint32_t>& held = f.host.heldOff();
    // The dots take far longer than a hold-off may last.
    EXPECT_NE(std::find(held.begin(), held.end(), Wake::kMaxHoldOffMs * 1000), held.end());
    // A block check's four answer bytes take at least their own line time.
    std::size_t checks = 0;
    for (const HeardCommand& c : f.loader.commands)
        if ((c.payload[0] == 'L' || c.payload[0] == 'C') && c.payload.size() >= 3) ++checks;
    // Counts waits of at least four byte times but under the maximum, which leaves out the capped
    // wait of the blank check. Other waits may fall into this range too, so the count is compared
    // with "at least".
    const auto answers = std::count_if(held.begin(), held.end(), [&](std::uint32_t us) {
        return us >= f.tool.serial.lineTimeUs(4) && us < Wake::kMaxHoldOffMs * 1000;
    });
    EXPECT_GT(checks, 0u);
    EXPECT_GE(static_cast<std::size_t>(answers), checks);
}

// Both ways to fail lead to the same end: a refused blank check before the write, and a wrong
// check value after it.
TEST(RunMemoryCycle, TheThirdFailedAttemptEndsTheRunWithoutAQuestion) {
    for (const bool failVerification : {false, true}) {
        CycleDevice f(1, 25'540);
        f.override = [&](const HeardCommand& c) -> std::optional<Bytes> {
            if (!failVerification && c.payload[0] == kBlankCheck) return Bytes{'-'};
            // Four zero bytes replace the value from the image's table, so the comparison fails
            // although the blocks were acknowledged.
            if (failVerification && c.payload[0] == 'L') return hexBytes("00 00 00 00");
            return std::nullopt;
        };

        EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Failed);

        EXPECT_EQ(f.loader.commandsStartingWith(kEraseOld).size(), 3u);
        EXPECT_TRUE(f.op.questions.empty());
        // In the verification case blocks did go out, yet the flag stays false, because it stands
        // for a cycle that succeeded.
        EXPECT_FALSE(f.tool.run.pass.somethingWritten);
        EXPECT_FALSE(f.tool.run.timedOut);
        if (failVerification) {
            // One error line for each of the three attempts.
            std::size_t errors = 0;
            for (const auto& line : f.transcript.lines) errors += line.status == "ERROR" ? 1 : 0;
            EXPECT_EQ(errors, 3u);
            EXPECT_EQ(f.transcript.lines.back().text, "");
        }
    }
}

TEST(RunMemoryCycle, TheUnlockKeysFollowTypeAndLayout) {
    struct Case {
        std::uint16_t type;
        std::uint32_t layout;
        std::vector<std::string> unlock; ///< what the erase step sends before the erase
    };
    // Type 1 appears with four layouts and layout 25540 with three types, so the table shows that
    // neither of the two alone determines the keys.
    const Case cases[] = {
        {262, 25'540, {"77 2F 1B DC FE", "21 96 48 63 59"}},
        {1, 29'632, {"67 68 75 55 38", "37 BF FB 23 CA"}},
        {26, 29'632, {}}, // its own unlock elsewhere
        {1, 63'424, {"56 EC CF 5F 3A", "89 09 36 50 85"}},
        {1, 524'288, {"83 45", "42 15"}},
        {1, 25'540, {}},
        {49, 25'540, {"9F 79"}},
    };
    for (const Case& c : cases) {
        CycleDevice f(c.type, c.layout);
        // Nothing after the erase matters here.
        f.override = [&](const HeardCommand& cmd) -> std::optional<Bytes> {
            // The stop request ends the cycle early; nullopt still lets the erase be acknowledged
            // as usual, so the stop alone causes the outcome.
            if (cmd.payload[0] == kEraseOld) f.tool.run.requestStop();
            return std::nullopt;
        };
        EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Stopped);
        std::vector<std::string> sent;
        for (const auto& cmd : f.loader.commands) {
            if (cmd.payload[0] == kEraseOld) break;
            // The 0x8A timing commands also go out before the erase and are left out, so that the
            // keys remain.
            if (cmd.payload[0] != 0x8A) sent.push_back(hexText(cmd.payload));
        }
        EXPECT_EQ(sent, c.unlock) << c.type << " " << c.layout;
    }
}

TEST(RunMemoryCycle, TypesOfTheWriteEveryBlockSetWriteErasedBlocksToo) {
    for (const auto& [type, erasedWritten] : {std::pair{1, false}, {29, true}}) {
        CycleDevice f(static_cast<std::uint16_t>(type), 25'540);
        // Block 5 alone is erased, as the probe for skipping. The image must be loaded again
        // afterwards.
        std::fill_n(f.image.begin() + 128 * 5, 128, 0xFF);
        f.load(f.image);
        EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done);
        const auto writes = f.writes();
        // Block 5 starts at 5 * 128 = 640 = 0x280, which is sent as 00 02 80.
        const bool block5Written = std::any_of(writes.begin(), writes.end(), [](const HeardCommand& w) {
            return w.payload[1] == 0 && w.payload[2] == 0x02 && w.payload[3] == 0x80;
        });
        EXPECT_EQ(block5Written, erasedWritten) << type;
        // Type 29 writes without erase and blank check, and is not verified.
        EXPECT_EQ(f.loader.commandsStartingWith(kEraseOld).empty(), type == 29);
        EXPECT_EQ(f.transcript.count(type == 29 ? "Writing to memory" : "Programming"), 1u);
    }
}

// Their boot loader sits in the first 24 blocks and finishes the update itself: no erase, no
// blank check, the blocks from 24 up to the record, empty ones skipped, no verification.
TEST(RunMemoryCycle, TypesStartingAtBlock24AreWrittenFromThereWithoutAnErase) {
    for (const std::uint16_t type : {28, 38, 176}) {
        CycleDevice f(type, 29'632);
        // The first 24 blocks get data, so their absence from the writes proves the later start;
        // erased, they could have been missing because they were skipped.
        std::fill_n(f.image.begin(), 128 * 24, 0x5A);
        std::fill_n(f.image.begin() + 128 * 30, 128, 0xFF);
        f.load(f.image);
        EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done) << type;
        std::vector<std::uint32_t> expected;
        // The expected list is worked out from the image itself: blocks 24 to 223 without those
        // that are all FF, such as block 30.
        for (std::uint32_t k = 24; k < 224; ++k)
            if (!std::all_of(f.image.begin() + 128 * k, f.image.begin() + 128 * (k + 1), [](auto b) { return b == 0xFF; }))
                expected.push_back(k);
        // Guards the test against an image that is nearly empty, for which the comparison below
        // would prove little.
        ASSERT_GT(expected.size(), 100u);
        ASSERT_EQ(expected.back(), 223u) << "the last block before the record is written";
        std::vector<std::uint32_t> written;
        for (const HeardCommand& w : f.writes()) {
            ASSERT_EQ(w.payload.size(), 132u);
            // The three address bytes come high byte first: 00 0C 00 is 3072, which is block 24.
            const std::uint32_t address = std::uint32_t(w.payload[1]) << 16 | std::uint32_t(w.payload[2]) << 8 | w.payload[3];
            written.push_back(address / 128);
            EXPECT_TRUE(std::equal(w.payload.begin() + 4, w.payload.end(), f.image.begin() + address)) << type;
        }
        EXPECT_EQ(written, expected) << type;
        EXPECT_TRUE(f.loader.commandsStartingWith(kEraseOld).empty()) << type;
        EXPECT_TRUE(f.loader.commandsStartingWith(kBlankCheck).empty()) << type;
        EXPECT_TRUE(f.loader.commandsStartingWith('L').empty()) << type << ": not verified";
        EXPECT_TRUE(f.tool.run.entry.moduleUpdatePending) << type;
        EXPECT_EQ(f.transcript.count("Writing to memory"), 1u) << type;
    }
}

/// A part-table image on an unscrambled link, so the forwarding of each part can be read.
struct PartCycle : ProgrammingFixture {
    // Builds parts of three and two blocks but does not load them, so a test can still edit the
    // image and must then call load itself.
    PartCycle() : ProgrammingFixture(109) {
        image = partTable({3, 2});
        // Part 1 carries an erase list of two bytes.
        image[128 + 12] = 2;
        image[128 + 13] = 0xAA;
        image[128 + 14] = 0xBB;
        loader.answer = [this](const HeardCommand& c) -> Bytes {
            if (c.payload[0] != 'I') return {'+'};
            // The descriptor of part n starts at 128 * n and holds the check value in bytes 8 to
            // 11, sent back highest first. It follows the run's current part index.
            const std::size_t at = 128u * tool.run.partIndex;
            return {image[at + 11], image[at + 10], image[at + 9], image[at + 8]};
        };
        tool.marks.partCount = 2;
    }
    Bytes image;
};

TEST(RunMemoryCycle, APartTableImageWritesThePartAtItsLevelWithItsEraseList) {
    PartCycle f;
    f.load(f.image, EntryKind::PartTable);
    // The index counts from 0, while the titles count from 1: part 1 is shown as 2/2.
    f.tool.run.partIndex = 1;

    EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done);

    const auto erases = f.loader.commandsStartingWith(kEraseOld);
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(hexText(erases[0].payload), "6B AA BB");
    EXPECT_EQ(erases[0].level, 1);
    const auto writes = f.loader.commandsStartingWith(kWriteOld);
    ASSERT_EQ(writes.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(writes[k].level, 1);
        // Addresses count from the start of the part and not from the start of the image.
        EXPECT_EQ(hexText(Bytes(writes[k].payload.begin() + 1, writes[k].payload.begin() + 4)),
                  k == 0 ? "00 00 00" : "00 00 80");
        // The part's data follows three table blocks and the three blocks of part 0: 6 * 128 =
        // 768.
        EXPECT_TRUE(std::equal(writes[k].payload.begin() + 4, writes[k].payload.end(), f.image.begin() + 768 + 128 * k));
    }
    EXPECT_EQ(f.transcript.count("Erasing 2/2"), 1u);
    EXPECT_EQ(f.transcript.count("Verifying 2/2"), 1u);
}

TEST(RunMemoryCycle, APartTableImageWithItsWholeImageByteIsWrittenAsOne) {
    PartCycle f;
    // Byte 63 of the table switches to writing the image as one; it has to be set before the load.
    f.image[63] = 1;
    f.load(f.image, EntryKind::PartTable);
    f.tool.marks.partCount = 1;

    EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Done);

    const auto erases = f.loader.commandsStartingWith(kEraseOld);
    ASSERT_EQ(erases.size(), 1u);
    // The erase list of part 1 is still in the image but must not be sent here.
    EXPECT_EQ(erases[0].payload, Bytes{kEraseOld});
    // Table (three descriptors) and both parts: 3 + 3 + 2 blocks from offset 0.
    const auto writes = f.loader.commandsStartingWith(kWriteOld);
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_TRUE(std::equal(writes[0].payload.begin() + 4, writes[0].payload.end(), f.image.begin()));
    // The eighth block starts at 7 * 128 = 896 = 0x380.
    EXPECT_EQ(hexText(Bytes(writes[7].payload.begin() + 1, writes[7].payload.begin() + 4)), "00 03 80");
}

TEST(RunMemoryCycle, AStopWhileWritingEndsTheCycleWithNothingReportedWritten) {
    CycleDevice f(1, 25'540);
    unsigned written = 0;
    f.override = [&](const HeardCommand& c) -> std::optional<Bytes> {
        // The stop is requested while the 30th write is being answered. That write still gets its
        // "+", and a 31st must not follow.
        if (c.payload[0] == kWriteOld && ++written == 30) f.tool.run.requestStop();
        return std::nullopt;
    };
    EXPECT_EQ(RunMemoryCycle(f.tool), CycleOutcome::Stopped);
    EXPECT_EQ(written, 30u);
    EXPECT_FALSE(f.tool.run.pass.somethingWritten);
    EXPECT_FALSE(f.tool.marks.verified);
    // That programming began remains recorded, although nothing is reported as written.
    EXPECT_TRUE(f.tool.run.entry.programmingStarted);
}

} // namespace
} // namespace isp
