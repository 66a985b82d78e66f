// The serial number of the devices that carry one: the reply's parsing and validity, the
// write request on the command line, the authorisation value's settings, and the reading
// step against a device's running firmware.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "programming/service/SerialAuthorisation.h"
#include "programming/service/SerialNumberReply.h"
#include "programming/service/SerialNumberRequest.h"
#include "programming/service/SerialNumberStep.h"
#include "support/DeviceFixture.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

// Goes by the string's length, so replies with any byte value can be passed on to the parser.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

struct ReplyCase {
    std::string reply;
    std::optional<std::string> text; ///< nothing: not a reply at all
};

// A reply is "#+", six hex digits of N, six of M, eight of K and a carriage return, 23 bytes
// together. M must be 0xFFFFFF - N: for N = 000001 that is FFFFFE, for 1234 = 0004D2 it is FFFB2D.
// The highest number is 0FFFFF, 1,048,575. A wrong length, prefix, ending or digit makes it no
// reply at all.
TEST(SerialNumberReply, ParsesTheNumberAndChecksItAgainstItsComplement) {
    const ReplyCase cases[] = {
        {"#+000001FFFFFE12345678\r", "1"},
        {"#+000001FFFFFF12345678\r", "???"},  // M is not N's complement
        {"#+000000FFFFFF00000000\r", "???"},  // 0 is no serial number
        {"#+0FFFFFF0000000000000\r", "1048575"},
        {"#+100000EFFFFF00000000\r", "???"},  // 1,048,576: above the highest number
        {"#+0004d2fffb2dabcdef01\r", "1234"}, // lower-case digits
        {"#+000001FFFFFE1234567\r", std::nullopt},
        {"#+000001FFFFFE12345678\n", std::nullopt},
        {"#-000001FFFFFE12345678\r", std::nullopt},
        {"+#000001FFFFFE12345678\r", std::nullopt},
        {"#+00000GFFFFFE12345678\r", std::nullopt},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto reply = ParseSerialNumberReply(bytesOf(c.reply));
        // This must stop the test on a mismatch, since the expected text is read through its
        // optional below.
        ASSERT_EQ(reply.has_value(), c.text.has_value());
        if (reply) {
            EXPECT_EQ(SerialNumberText(*reply), *c.text);
        }
    }
    const auto reply = ParseSerialNumberReply(bytesOf("#+0004D2FFFB2DABCDEF01\r"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->n, 1234u);
    EXPECT_EQ(reply->m, 0xFFFB2Du);
    // K has no part in the validity check; the parser only hands it on.
    EXPECT_EQ(reply->k, 0xABCDEF01u);
}

// A bare SetSN asks for the number later, while SetSN= needs a plain decimal from 1 to 1,048,575.
// Everything else counts as no request, with number 0, and so does a valid SetSN=5 that is
// followed by another argument.
TEST(SerialNumberRequest, OnlyTheLastArgumentAsksAndOnlyForANumberInRange) {
    using Kind = SerialNumberRequest::Kind;
    const struct {
        std::vector<std::string> args;
        Kind kind;
        std::uint32_t number;
    } cases[] = {
        {{"1", "AUTO"}, Kind::None, 0},
        {{"1", "SetSN"}, Kind::Ask, 0},
        {{"1", "SetSN=1"}, Kind::Given, 1},
        {{"1", "SetSN=1048575"}, Kind::Given, 1'048'575},
        {{"1", "SetSN=1048576"}, Kind::None, 0},
        {{"1", "SetSN=0"}, Kind::None, 0},
        {{"1", "SetSN="}, Kind::None, 0},
        {{"1", "SetSN=12a"}, Kind::None, 0},
        {{"1", "SetSN=-5"}, Kind::None, 0},
        {{"1", "SetSN=5", "AUTO"}, Kind::None, 0},
        {{}, Kind::None, 0},
    };
    for (const auto& c : cases) {
        const SerialNumberRequest r = SerialNumberRequestOf(c.args);
        EXPECT_EQ(r.kind, c.kind) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(r.number, c.number) << (c.args.empty() ? "" : c.args.back());
    }
}

TEST(SerialAuthorisation, EveryMixingSettingChangesTheValue) {
    const Settings base = loadSettings();
    const std::uint32_t k = 0x12345678;
    const std::uint32_t value = SerialAuthorisation(k, base.serialNumber);
    EXPECT_NE(SerialAuthorisation(k + 1, base.serialNumber), value);
    // Each text overrides one setting and leaves the others at their defaults, so a setting left
    // out of the calculation would show up by name. The numbers must differ from the defaults, or
    // the value would not change.
    for (const char* text : {"[serialNumber]\nauthSeed = 7\n", "[serialNumber]\nauthMultiplier = 3\n",
                             "[serialNumber]\nauthAddend = 9\n", "[serialNumber]\nauthRounds = 1\n"}) {
        EXPECT_NE(SerialAuthorisation(k, loadSettings(text, "isp.toml").serialNumber), value) << text;
    }
}

/// The reading step against the running firmware of type 28, at its 4800 bit/s.
struct SerialNumberFixture : test::DeviceFixture {
    explicit SerialNumberFixture(sim::DeviceConfig config) : DeviceFixture(std::move(config)) {
        tool.serial.SelectedPort = "COM1";
        tool.console.attach(transcript);
        // Stops the run after an hour of the host's time, so a step that keeps asking ends in a
        // failure and does not hang.
        host.after(3'600'000, [this] { tool.run.requestStop(); });
    }
    // The transcript belongs to this struct and is destroyed before the tool in the base, so the
    // console has to let go of it first.
    ~SerialNumberFixture() { tool.console.detach(transcript); }
    // The timer above holds this object's address, which a copy would not carry over correctly.
    SerialNumberFixture(const SerialNumberFixture&) = delete;
    SerialNumberFixture& operator=(const SerialNumberFixture&) = delete;

    static sim::DeviceConfig numbered(std::uint32_t number, bool broken = false) {
        sim::DeviceConfig c = sim::DeviceConfig::erased(28, 57'344);
        c.serialNumber = number;
        c.serialNumberBroken = broken;
        return c;
    }
    // Needs at least one console line; back() on an empty transcript is undefined.
    [[nodiscard]] const test::ConsoleTranscript::Line& last() const { return transcript.lines.back(); }

    test::ConsoleTranscript transcript;
};

TEST(SerialNumberStep, ShowsAValidNumberInBlueAfterTwoAgreeingReplies) {
    SerialNumberFixture f(SerialNumberFixture::numbered(1234));
    EXPECT_TRUE(SerialNumberStep(f.tool));
    EXPECT_EQ(f.last().text, "Reading serial number");
    EXPECT_EQ(f.last().status, "SN = 1234");
    EXPECT_EQ(f.last().statusAttribute, AttrBoldBlue);
    // One valid reply is not enough: the number is shown only after a second one confirms it,
    // hence two reads.
    EXPECT_EQ(f.device.counters().serialNumberReads, 2u);
    EXPECT_EQ(f.line.host().settings().baud, 4800u);
}

TEST(SerialNumberStep, ANumberFailingItsCheckShowsQuestionMarksInRedAndTheRunGoesOn) {
    SerialNumberFixture f(SerialNumberFixture::numbered(1, true));
    // A reply that fails its check is still a reply, so the step succeeds; only a missing one
    // makes it return false.
    EXPECT_TRUE(SerialNumberStep(f.tool));
    EXPECT_EQ(f.last().status, "SN = ???");
    EXPECT_EQ(f.last().statusAttribute, AttrBoldRed);
}

TEST(SerialNumberStep, ASilentDeviceIsAskedSevenTimesAndEndsTheRun) {
    sim::DeviceConfig c = SerialNumberFixture::numbered(1234);
    c.faults.silent = true;
    SerialNumberFixture f(std::move(c));
    EXPECT_FALSE(SerialNumberStep(f.tool));
    // Seven is the limit of tries. The step then returns false, which the caller has to tell apart
    // from a stop, because timedOut stays unset.
    EXPECT_EQ(f.device.counters().serialNumberReads, 7u);
    EXPECT_EQ(f.last().status, "?");
    EXPECT_FALSE(f.tool.run.timedOut) << "a missing reply is no stop";
}

TEST(SerialNumberStep, AWriteRequestOffAServiceStationIsIgnoredAndTheNumberIsOnlyRead) {
    SerialNumberFixture f(SerialNumberFixture::numbered(77));
    f.tool.args = {"1", "SetSN=5"};
    EXPECT_TRUE(SerialNumberStep(f.tool));
    EXPECT_EQ(f.last().status, "SN = 77");
    // Neither a write is announced nor the operator asked for input: the request has no effect
    // beyond the normal read.
    EXPECT_EQ(f.transcript.count("Writing serial number"), 0u);
    EXPECT_TRUE(f.op.inputs.empty());
}

/// A line whose firmware answers "#?" with the replies of a list, one per question (the last
/// one again when the list runs out).
struct ScriptedSerialNumbers : test::SerialFixture {
    explicit ScriptedSerialNumbers(std::deque<std::string> replies) : replies(std::move(replies)) {
        line.device().listen({4800, SerialParity::None});
        line.device().onReceive = [this](std::uint8_t b, const sim::LineSettings&) {
            window.push_back(static_cast<char>(b));
            // The question is recognised by its last four bytes, FF included, so whatever came
            // before it does not matter. Clearing the window afterwards keeps one question from
            // being counted twice.
            if (!window.ends_with("\xFF#?\r")) return;
            window.clear();
            ++asked;
            line.device().send(this->replies.front());
            // The last reply stays in the queue, so front() remains valid however often the step
            // asks. The list must hold at least one reply from the start.
            if (this->replies.size() > 1) this->replies.pop_front();
        };
        tool.run.deviceType = 38;
        tool.serial.SelectedPort = "COM1";
        tool.console.attach(transcript);
    }
    ~ScriptedSerialNumbers() { tool.console.detach(transcript); }
    ScriptedSerialNumbers(const ScriptedSerialNumbers&) = delete;
    ScriptedSerialNumbers& operator=(const ScriptedSerialNumbers&) = delete;

    std::deque<std::string> replies;
    std::string window;
    unsigned asked = 0;
    test::ConsoleTranscript transcript;
};

// Each try is compared with the one before over "#+", N and M, which are 2 + 6 + 6 = 14 bytes. In
// the first case 5 is followed by 6, so a third question is needed for two replies that agree. The
// 17-byte reply covers those fourteen bytes and can confirm the next one, the 11-byte reply
// cannot. The reply ending in zz agrees with itself each time but does not parse, so all seven
// tries are used up.
TEST(SerialNumberStep, RepliesDifferingInTheirFirstFourteenBytesNeedAnotherTry) {
    const struct {
        std::deque<std::string> replies;
        unsigned asked;
        std::string status;
    } cases[] = {
        // N differs, then two agree.
        {{"#+000005FFFFFA00000000\r", "#+000006FFFFF900000000\r"}, 3, "SN = 6"},
        // M differs (byte 14 is its last digit).
        {{"#+000006FFFFF800000000\r", "#+000006FFFFF900000000\r"}, 3, "SN = 6"},
        // Only K differs: the first fourteen bytes agree, the second reply counts.
        {{"#+000006FFFFF900000000\r", "#+000006FFFFF9FFFFFFFF\r"}, 2, "SN = 6"},
        // A short reply fails its own try; its start still vouches for the next one.
        {{"#+000006FFFFF900\r", "#+000006FFFFF900000000\r"}, 2, "SN = 6"},
        {{"#+000006FF\r", "#+000006FFFFF900000000\r"}, 3, "SN = 6"},
        // Agreeing garbage is never a number.
        {{"#+000006FFFFF9000000zz\r"}, 7, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replies.front());
        ScriptedSerialNumbers f(c.replies);
        // "?" is the status of a run that got no usable number, and the only one here for which
        // the step returns false.
        EXPECT_EQ(SerialNumberStep(f.tool), c.status != "?");
        EXPECT_EQ(f.asked, c.asked);
        EXPECT_EQ(f.transcript.lines.back().status, c.status);
    }
}

} // namespace
} // namespace isp
