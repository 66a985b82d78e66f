/*
 * Runs the boot loader checks against a simulated device, then compares what the console showed,
 * which commands the device heard and what state the run was left in. `Checks` loads a sample
 * image and answers commands through a callback, which a test may replace to send odd, late or
 * speed-changing replies. Callbacks and arguments must be in place before the checks are called,
 * since the whole exchange happens inside that call. Several refusals are recognised by 0xF4 being
 * the last command heard and by the run's time-out being zero.
 */
#include <gtest/gtest.h>

#include "firmware/InfoRecord.h"
#include "platform/Checksums.h"
#include "programming/checks/RunBootLoaderChecks.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::HeardCommand;

/// The ISP module's "Y" reply: version, 16-bit type (high first) and the sum.
Bytes moduleReply(const std::string& version, std::uint16_t type) {
    // `version` must have the shape "5.01": characters 0, 2 and 3 are copied and the dot is a
    // constant. Type 241 is sent as 0x00, 0xF1.
    Bytes r = {'Y', static_cast<std::uint8_t>(version[0]), '.', static_cast<std::uint8_t>(version[2]),
               static_cast<std::uint8_t>(version[3]), static_cast<std::uint8_t>(type >> 8),
               static_cast<std::uint8_t>(type)};
    // The sum is taken before the append, so it covers the seven bytes ahead of it and not itself.
    r.push_back(byteSum(r));
    return r;
}

// With an eight-byte word the reply is 12 bytes long: three letters, the word and the closing
// 0xAA.
Bytes region(const Bytes& word) { return test::concat({test::textBytes("REG"), word, {0xAA}}); }
const Bytes kWordW = {0x01, 0, 0, 0, 0, 0, 0, 0};

/// A device in its boot loader whose ISP module reports `version` and `moduleType` and, from
/// 5.00 on, the option word W; every command is acknowledged.
struct Checks : test::ProgrammingFixture {
    // Inside the body `version` names the parameter, which has already been moved from; use
    // `this->version` there for the member. `moduleType` is what the module claims and may differ
    // from `type`, with 0 for a module that names none.
    Checks(std::uint16_t type, std::string version, std::uint16_t moduleType, std::uint32_t layout = 8'519,
           const std::string& fileVersion = "1.00")
        : ProgrammingFixture(type, frameKindOfMapped(type)), version(std::move(version)), moduleType(moduleType) {
        ImageSpec spec;
        spec.layout = layout;
        // These two layouts carry a version word instead of an info record, so `fileVersion` has
        // no effect on them.
        if (layout == 32'768 || layout == 65'536) {
            spec.legacyVersionWord = 0x0102;
        } else {
            spec.record = RecordSpec{5, type, fileVersion};
        }
        load(buildSampleImage(spec, tool.legacyVersions));
        // Works on the loaded image, so it has to follow `load`, and a test that alters the image
        // afterwards must call it again.
        identifyImage(tool.firmware.image, tool.legacyVersions);
        loader.answer = [this](const HeardCommand& c) { return answer(c); };
    }

    // A command without a case of its own gets a bare '+'. The replies to 'Y' and 0xDD replace
    // that '+' rather than follow it, and a 'Y' heard at a level other than 0 is answered with
    // `secondVersion`.
    Bytes answer(const HeardCommand& c) {
        Bytes reply = {'+'};
        if (c.payload == Bytes{'Y'}) reply = moduleReply(c.level == 0 ? version : secondVersion, moduleType);
        if (c.payload == Bytes{0xDD}) reply = region(word);
        // The framed families put a reply code before the data.
        if (frameKindOfMapped(tool.run.deviceType) == FrameKind::Crc32 && reply.size() > 1) reply.insert(reply.begin(), 'R');
        return reply;
    }

    // Finds the first line whose text matches exactly, or null. Tests assert on the pointer before
    // reading it where the line may be absent.
    [[nodiscard]] const test::ConsoleTranscript::Line* consoleLine(const std::string& text) const {
        for (const auto& l : transcript.lines)
            if (l.text == text) return &l;
        return nullptr;
    }
    // Compares whole payloads, so a command that merely starts with these bytes does not count.
    [[nodiscard]] bool sent(const Bytes& payload) const {
        for (const auto& c : loader.commands)
            if (c.payload == payload) return true;
        return false;
    }

    std::string version;
    std::string secondVersion = "2.34";
    std::uint16_t moduleType;
    Bytes word = kWordW;
};

TEST(BootLoaderChecks, ANewModuleShowsItsVersionWithTheOptionWord) {
    Checks f(19, "5.01", 19, 8'519, "6.20");
    EXPECT_EQ(RunIspModuleChecks(f.tool), ChecksOutcome::Continue);
    EXPECT_EQ(f.tool.run.device.ispVersion, "501");
    EXPECT_EQ(f.tool.run.device.ispType, 19);
    EXPECT_EQ(f.tool.run.request.optionLetter, 'W');
    const auto* version = f.consoleLine("ISP module version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->status, "5.01 / 0100000000000000 = W");
    EXPECT_NE(f.tool.link.idleTicks, 0) << "the keep-alive runs from here on";
    // The checks passed, so the device must not have been sent back to its firmware.
    EXPECT_FALSE(f.sent({0xF4}));
}

TEST(BootLoaderChecks, ANewModuleThatNamesNoTypeIsRefused) {
    struct Case {
        std::uint16_t type;
        const char* status;
    };
    // Both devices hear the same reply, so the different wording comes from the type the tool was
    // started with.
    for (const Case c : {Case{19, "5.02 incorrect"}, Case{167, "5.02 unknown model"}}) {
        Checks f(c.type, "5.02", 0);
        EXPECT_EQ(RunIspModuleChecks(f.tool), ChecksOutcome::Failed) << c.type;
        EXPECT_EQ(f.consoleLine("ISP module version")->status, c.status);
        EXPECT_EQ(f.consoleLine("ISP module version")->statusAttribute, AttrBoldRed);
        EXPECT_EQ(f.loader.commands.back().payload, Bytes{0xF4}) << "the device goes back to its firmware";
        EXPECT_EQ(f.tool.run.timeoutMs, 0u);
    }
}

struct LimitCase {
    std::uint16_t type;
    const char* module;
    const char* fileVersion; ///< empty: the image's record is not valid
    const char* refusedBelow;  ///< empty: accepted
};

class DowngradeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DowngradeLimit, OlderFilesAreRefusedOnceTheRegionIsSet) {
    const LimitCase& c = GetParam();
    // An empty file version still needs a valid image to start from. It is built as 6.20, which is
    // above the limit of 6.15, so the refusal can only come from the record being damaged next.
    Checks f(c.type, c.module, c.type, 8'519, *c.fileVersion ? c.fileVersion : "6.20");
    if (!*c.fileVersion) {
        f.tool.firmware.image.data[8'448 + 1] ^= 0xFF; // the record's checksum no longer holds
        // The first identification saw the intact record; without this second one the tool would
        // still hold its result.
        identifyImage(f.tool.firmware.image, f.tool.legacyVersions);
    }
    const ChecksOutcome outcome = RunIspModuleChecks(f.tool);
    if (!*c.refusedBelow) {
        EXPECT_EQ(outcome, ChecksOutcome::Continue);
        EXPECT_FALSE(f.sent({0xF4}));
        return;
    }
    EXPECT_EQ(outcome, ChecksOutcome::Failed);
    ASSERT_GE(f.transcript.lines.size(), 3u);
    const auto& last = f.transcript.lines.back();
    EXPECT_EQ(last.status, std::string("Firmware for this device can not be downgraded below version ") + c.refusedBelow);
    EXPECT_EQ(last.statusAttribute, AttrBoldRed);
    // An empty line sets the refusal apart from the output before it.
    EXPECT_EQ(f.transcript.lines[f.transcript.lines.size() - 2].text, "");
    EXPECT_EQ(f.loader.commands.back().payload, Bytes{0xF4});
    EXPECT_EQ(f.tool.run.timeoutMs, 0u);
}

// The limit itself is accepted: for type 19, file 6.14 is refused and 6.15 passes. The limit also
// depends on the type, 1.12 for type 21 and none for type 55, whose 1.07 passes.
INSTANTIATE_TEST_SUITE_P(Limits, DowngradeLimit,
                         ::testing::Values(LimitCase{19, "5.01", "6.14", "6.15"}, LimitCase{19, "5.01", "6.15", ""},
                                           LimitCase{104, "5.10", "6.09", "6.15"}, LimitCase{21, "5.01", "1.11", "1.12"},
                                           LimitCase{55, "5.01", "1.07", ""}, LimitCase{19, "5.01", "", "6.15"},
                                           // Without an option word (older modules) there is no limit.
                                           LimitCase{19, "1.10", "6.14", ""}));

TEST(BootLoaderChecks, AVersionThatCameTooLateIsUnknownAndTheModuleStepsAreSkipped) {
    Checks f(3, "5.01", 0x0F1, 8'519); // a dual-processor module (241)
    int requests = 0;
    bool late = false;
    f.loader.answer = [&](const HeardCommand& c) {
        // The count rises only for 'Y' at level 0, because the conditions before it short-circuit;
        // requests to the second processor leave it alone.
        if (c.payload == Bytes{'Y'} && c.level == 0 && ++requests == 3) {
            late = true; // the third, deciding reply comes at the very end of its wait
            return Bytes{};
        }
        return f.answer(c);
    };
    f.host.onTick([&](std::uint32_t) {
        // Clearing the flag inside makes the reply go out once, even if the time-out shows 201 on
        // several ticks.
        if (late && f.tool.run.timeoutMs == 201) {
            late = false;
            const Bytes reply = moduleReply("5.01", 0x0F1);
            // Goes straight onto the line, past the loader's callback, because that has already
            // returned an empty reply for this request.
            f.line.device().send(std::string(reply.begin(), reply.end()));
        }
    });
    EXPECT_EQ(RunIspModuleChecks(f.tool), ChecksOutcome::Continue);
    EXPECT_EQ(f.tool.run.device.ispVersion, "000");
    const auto* first = f.consoleLine("ISP module version 1/2");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->status, "unknown");
    EXPECT_EQ(first->statusAttribute, AttrBoldRed);
    EXPECT_FALSE(f.sent({0xDD})) << "no option region read";
    EXPECT_TRUE(f.tool.run.device.optionText.empty());
    const auto* second = f.consoleLine("ISP module version 2/2");
    ASSERT_NE(second, nullptr) << "the second processor is still asked";
    EXPECT_EQ(second->status, "2.34");
}

TEST(BootLoaderChecks, ARegionAlreadyAsRequestedNeedsNoUpdate) {
    Checks f(19, "5.01", 19, 8'519, "6.20");
    // The device reports the word for W, so this asks for what is already there. The next test
    // asks the same device for B, which would be a real change.
    f.tool.args = {"3", "REG=W="};
    EXPECT_EQ(RunIspModuleChecks(f.tool), ChecksOutcome::Continue);
    EXPECT_FALSE(f.sent({0xF4}));
}

TEST(BootLoaderChecks, ARegionUpdateIsRefusedWithoutThePermission) {
    Checks f(19, "5.01", 19, 8'519, "6.20");
    f.tool.args = {"3", "reg=feff030000000000=", "REG=B="};
    EXPECT_EQ(RunIspModuleChecks(f.tool), ChecksOutcome::Failed);
    EXPECT_EQ(f.transcript.lines.back().status, "Unknown parameter: REG=B=");
    EXPECT_EQ(f.transcript.lines.back().statusAttribute, AttrBoldRed);
    EXPECT_EQ(f.loader.commands.back().payload, Bytes{0xF4});
    EXPECT_EQ(f.tool.run.timeoutMs, 0u);
}

struct OptionBytesCase {
    Bytes reply;
    const char* status;
};

class OptionBytes : public ::testing::TestWithParam<OptionBytesCase> {};

TEST_P(OptionBytes, OfTheSmallLegacyLayoutsMustReadTheirSetting) {
    Checks f(3, "1.10", 3, 28'672);
    const OptionBytesCase& c = GetParam();
    // Only the reply to '5' is replaced; everything else still goes through the fixture's own
    // answers. The three bytes are sent without a leading '+'.
    f.loader.answer = [&](const HeardCommand& h) { return h.payload == Bytes{'5'} ? c.reply : f.answer(h); };
    const bool good = std::string(c.status) == "ok";
    EXPECT_EQ(RunIspModuleChecks(f.tool), good ? ChecksOutcome::Continue : ChecksOutcome::Failed);
    // Expected in every case, so both commands go out even when the registers then turn out wrong.
    EXPECT_TRUE(f.sent({'8', 'V'}));
    EXPECT_TRUE(f.sent({'6', 0xAE}));
    const auto* line = f.consoleLine("Option registers");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->status, c.status);
    if (!good) EXPECT_EQ(f.tool.run.timeoutMs, 0u);
}

// The second byte may be 0xAE or 0xA6, which differ in one bit only (0x08). A third byte of 0x80
// instead of 0x82 is enough for a refusal, and the status then lists the bytes as read.
INSTANTIATE_TEST_SUITE_P(Replies, OptionBytes,
                         ::testing::Values(OptionBytesCase{{0x05, 0xAE, 0x82}, "ok"},
                                           OptionBytesCase{{0x05, 0xA6, 0x82}, "ok"},
                                           OptionBytesCase{{0x05, 0xAE, 0x80}, "(0x05, 0xAE, 0x80)  ?"},
                                           OptionBytesCase{{0x15, 0x0A, 0x82}, "(0x15, 0x0A, 0x82)  ?"}));

TEST(BootLoaderChecks, TheReadUnlockOfLegacyModulesSumsToTheSettingAndRepeatsInverted) {
    // Version 1.03 gets the unlock and 1.02 must not, which places the boundary between the two.
    for (const char* module : {"1.03", "1.02"}) {
        Checks f(3, module, 0, 32'768);
        EXPECT_EQ(RunIspModuleChecks(f.tool), ChecksOutcome::Continue);
        const auto open = f.loader.commandsStartingWith('(');
        const auto inverted = f.loader.commandsStartingWith('T');
        if (std::string(module) == "1.02") {
            EXPECT_TRUE(open.empty());
            continue;
        }
        ASSERT_EQ(open.size(), 1u);
        ASSERT_EQ(inverted.size(), 1u);
        ASSERT_EQ(open[0].payload.size(), 9u);
        std::uint8_t sum = 0;
        // Index 0 is the command letter, so the eight data bytes start at 1. Each returns as its
        // complement in the 'T' command: 0x3C would be repeated as 0xC3.
        for (std::size_t i = 1; i < 9; ++i) {
            sum = static_cast<std::uint8_t>(sum + open[0].payload[i]);
            EXPECT_EQ(inverted[0].payload[i], static_cast<std::uint8_t>(~open[0].payload[i]));
        }
        // The sum wraps at 256, so the setting fixes only the low byte of the total.
        EXPECT_EQ(sum, f.tool.settings.readUnlock.sum32768);
    }
}

TEST(BootLoaderChecks, TheLineSpeedIsRaisedRightAfterEntry) {
    Checks f(52, "1.10", 0);
    // The device acknowledges at the old speed, then switches.
    f.loader.answer = [&](const HeardCommand& c) {
        if (c.payload != test::hexBytes("3A 00 0D")) return f.answer(c);
        // Sent by hand before `listen`, so that it leaves at the old speed. The empty return value
        // then keeps a second reply from following at the new one.
        f.line.device().send("+");
        f.line.device().listen({38'400});
        return Bytes{};
    };
    EXPECT_EQ(RunBootLoaderChecks(f.tool), ChecksOutcome::Continue);
    EXPECT_EQ(f.line.host().settings().baud, 38'400u);
    const auto* raise = f.consoleLine("Setting up RS 38400 bps");
    ASSERT_NE(raise, nullptr);
    EXPECT_EQ(raise->status, "ok");
    EXPECT_EQ(f.tool.run.device.ispVersion, "110") << "the module answered at the new speed";

    // With `CBslow` set the step is skipped altogether: no console line appears and the line stays
    // at 115200. The fixture's plain answers are enough here, since the device never has to change
    // speed.
    Checks slow(52, "1.10", 0);
    slow.tool.options.CBslow = {true, true};
    EXPECT_EQ(RunBootLoaderChecks(slow.tool), ChecksOutcome::Continue);
    EXPECT_EQ(slow.consoleLine("Setting up RS 38400 bps"), nullptr);
    EXPECT_EQ(slow.line.host().settings().baud, 115'200u);
}

} // namespace
} // namespace isp
