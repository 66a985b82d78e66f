// The entry procedures of the families with a way in of their own, against silent devices,
// scripted prompts and simulated devices: the speeds, requests, words and waits on the wire,
// and what ends each procedure.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programming/entry/CheckedRequestEntry.h"
#include "programming/entry/EnterBootLoader.h"
#include "support/DeviceFixture.h"
#include "support/EntryFixture.h"
#include "support/WireRecorder.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::concat;
using test::EntryFixture;

// Low byte first, as the speed words stand on the wire: 0xFFB2 becomes B2 FF.
Bytes word(std::uint16_t w) { return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)}; }

/// How often `part` occurs in `all`.
unsigned occurrences(const Bytes& all, const Bytes& part) {
    unsigned n = 0;
    // After a match the search resumes one byte later, so overlapping occurrences count as well:
    // FF FF is found twice in FF FF FF. The part must not be empty, since an empty one would match
    // at every position.
    for (auto it = all.begin(); (it = std::search(it, all.end(), part.begin(), part.end())) != all.end(); ++it) ++n;
    return n;
}

/// A request sent with a split: when its first part went out, and at which speed.
struct Sent {
    // Index into the list of requests handed to requestsSent().
    std::size_t which;
    std::uint32_t baud;
    std::uint32_t atMs;
};

/// The requests among the writes, each sent as all but its last byte and then that byte.
std::vector<Sent> requestsSent(const test::WireRecorder& wire, const std::vector<Bytes>& requests) {
    // Each write is compared together with its successor, and w + 1 < size() also holds back the
    // loop when nothing was written, where size() - 1 would wrap round. A request must have at
    // least one byte, because its last one is split off. Speed and time are those of the first
    // part.
    std::vector<Sent> out;
    for (std::size_t w = 0; w + 1 < wire.writes.size(); ++w)
        for (std::size_t i = 0; i < requests.size(); ++i)
            if (wire.writes[w].bytes == Bytes(requests[i].begin(), requests[i].end() - 1) &&
                wire.writes[w + 1].bytes == Bytes{requests[i].back()})
                out.push_back({i, wire.writes[w].baud, wire.writes[w].atMs});
    return out;
}

/// A simulated device of `type` with the tool's port open as the driver leaves it.
struct SimulatedEntry : test::DeviceFixture {
    explicit SimulatedEntry(sim::DeviceConfig config) : DeviceFixture(std::move(config)) {
        tool.serial.attach(wire);
        toolListensAt(115200);
        // Drops what toolListensAt() recorded, so openSpeeds() begins with the first opening made
        // by the entry procedure itself.
        wire.opens.clear();
    }
    [[nodiscard]] std::vector<std::uint32_t> openSpeeds() const {
        std::vector<std::uint32_t> out;
        for (const auto& o : wire.opens) out.push_back(o.baud);
        return out;
    }
    // Built from line and host of the base fixture, which exist before this member does; the
    // constructor body can therefore attach it.
    test::WireRecorder wire{line.host(), host};
};

// ---- Speed descent (3, 8) ----

struct DescentCase {
    std::uint16_t type;
    std::optional<std::uint32_t> firmwareBaud; ///< none: the device never answers
    EntryOutcome outcome;
    // Each opening in order, in pairs: the speed the request goes out at, then 28800, where the
    // boot loader is awaited.
    std::vector<std::uint32_t> opens;
};

// The attempts run through 19200, 9600, 4800, 2400 and 1200. Firmware listening at 2400 is reached
// by the fourth, which makes eight openings; a silent device sees all five attempts, ten openings,
// and then the run ends.
TEST(SpeedDescentEntry, HalvesTheSpeedUntilTheFirmwareHearsAndGivesUpAfter1200) {
    const DescentCase cases[] = {
        {3, 19200, EntryOutcome::Entered, {19200, 28800}},
        {3, 2400, EntryOutcome::Entered, {19200, 28800, 9600, 28800, 4800, 28800, 2400, 28800}},
        {8, 1200, EntryOutcome::Entered, {19200, 28800, 9600, 28800, 4800, 28800, 2400, 28800, 1200, 28800}},
        {3, std::nullopt, EntryOutcome::EndRun, {19200, 28800, 9600, 28800, 4800, 28800, 2400, 28800, 1200, 28800}},
    };
    for (const DescentCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " at " + std::to_string(c.firmwareBaud.value_or(0)));
        sim::DeviceConfig config = sim::DeviceConfig::erased(c.type, 29'632);
        config.requestBaud = c.firmwareBaud;
        config.faults.silent = !c.firmwareBaud;
        SimulatedEntry f(config);
        EXPECT_EQ(EnterBootLoader(f.tool), c.outcome);
        EXPECT_EQ(f.openSpeeds(), c.opens);
        if (c.firmwareBaud) EXPECT_EQ(f.device.counters().loaderStarts, 1u); // no speed but its own is heard
        const Bytes& phrase = c.type == 8 ? f.tool.settings.entry.phrase8 : f.tool.settings.entry.phrase3;
        // The last opening is the 28800 wait, so the one before it is the slowest request speed
        // tried: with eight openings that is index 6, 2400. The request must have gone out exactly
        // once there, behind eight FF bytes and with the same word for both types.
        const Bytes slowest = f.wire.at(c.opens[c.opens.size() - 2]);
        EXPECT_EQ(occurrences(slowest, concat({Bytes(8, 0xFF), phrase, word(0xFFF3)})), 1u);
        // Giving up after 1200 is reported by the outcome EndRun alone; the timeout flag stays
        // clear.
        EXPECT_FALSE(f.tool.run.timedOut);
    }
}

TEST(SpeedDescentEntry, AStopEndsItAtTheWait) {
    sim::DeviceConfig config = sim::DeviceConfig::erased(3, 29'632);
    config.faults.silent = true;
    SimulatedEntry f(config);
    // Two seconds in, the second attempt is already waiting at 28800. The stop ends that wait, so
    // 4800 is never opened, and the outcome is TimedOut where a silent device that used up all its
    // speeds gives EndRun.
    f.host.after(2'000, [&f] { f.tool.run.requestStop(); });
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
    EXPECT_EQ(f.openSpeeds(), (std::vector<std::uint32_t>{19200, 28800, 9600, 28800}));
}

// ---- Checked request (7) ----

TEST(CheckedRequestEntry, TheCheckByteRunsFromTheEighthByteBackToTheSecond) {
    struct Case {
        std::array<std::uint8_t, 8> head;
        std::uint8_t seed, addend, check;
    };
    // The rows fit one rule: from the eighth byte back to the second, rotate the running value
    // left by one bit, then add the byte and the addend modulo 256. The last row runs from the
    // seed 0xA5 through 0x61, 0x8B, 0x7D, 0x58, 0x01 and 0x69 to 0x3C. The rows before it isolate
    // one input each, so a failure there shows which step changed.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0x00, 0x00, 0x00},
        {{0xFF, 0, 0, 0, 0, 0, 0, 0}, 0x00, 0x00, 0x00}, // the first byte is outside
        {{0, 1, 0, 0, 0, 0, 0, 0}, 0x00, 0x00, 0x01},    // the second comes last, not rotated
        {{0, 0, 0, 0, 0, 0, 0, 1}, 0x00, 0x00, 0x40},    // the eighth comes first, rotated six times
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0x80, 0x00, 0x40},    // the seed's top bit comes round to bit 0
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0x00, 0x01, 0x7F},    // 1, 3, 7, ... 127
        {{0x49, 0x53, 0x50, 0x3A, 0x47, 0x4F, 0xB2, 0xFF}, 0xA5, 0x17, 0x3C},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckedAnswerByte(c.head, c.seed, c.addend), c.check);
}

TEST(CheckedRequestEntry, AnswersTheReplyAndTheDeviceStartsOnlyOnTheRightCheck) {
    for (const bool rightSeed : {true, false}) {
        SCOPED_TRACE(rightSeed ? "right seed" : "wrong seed");
        SimulatedEntry f(sim::DeviceConfig::erased(7, 29'632));
        if (!rightSeed) ++f.tool.settings.entry.checkSeed7; // the device keeps its own
        // With the wrong seed the device has replied to the request but rejects the check byte, so
        // the tool waits in vain for a boot loader: TimedOut, not the EndRun of a device that
        // never replies.
        EXPECT_EQ(EnterBootLoader(f.tool), rightSeed ? EntryOutcome::Entered : EntryOutcome::TimedOut);
        EXPECT_EQ(f.device.counters().loaderStarts, rightSeed ? 1u : 0u);
        EXPECT_EQ(f.openSpeeds(), std::vector<std::uint32_t>{4800});
        // The speed word is set in both cases, whether or not the device accepts the answer.
        EXPECT_EQ(f.tool.run.speedWord, 0xFFB2);
    }
}

TEST(CheckedRequestEntry, NoReplyWithin1200MsEndsTheRunWithoutAnAnswer) {
    EntryFixture f(7);
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::EndRun);
    // The request is everything on the wire: without a reply there is nothing to compute a check
    // byte from, and none is sent.
    EXPECT_EQ(f.wire.all(), f.tool.settings.entry.request7);
    EXPECT_LE(f.host.tickMs(), 1'500u);
}

// ---- Three phrases (19, 56, 104) ----

TEST(ThreePhrasesEntry, Type19FallsBackToItsSecondPhraseAndThenToThatOfType9) {
    struct Case {
        const char* answered; ///< the phrase the firmware knows; none: silent
        // A pointer to member, because the settings belong to the fixture that each case creates
        // anew; null stands for the silent device.
        Bytes EntryConstants::*phrase;
        unsigned phrasesSent;
    };
    const Case cases[] = {
        {"first", &EntryConstants::phrase19, 1},
        {"second", &EntryConstants::phrase19Second, 2},
        {"type 9", &EntryConstants::phrase9, 3},
        {"none", nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answered);
        EntryFixture f(19);
        const EntryConstants& e = f.tool.settings.entry;
        // After the 50 ms the tool drains following its phrase.
        if (c.phrase != nullptr) f.answerAfter(concat({e.*c.phrase, word(0xFFB2)}), "?", 4800, 100);
        EXPECT_EQ(EnterBootLoader(f.tool), c.phrase ? EntryOutcome::Entered : EntryOutcome::TimedOut);
        const Bytes all = f.wire.all();
        // Counts the three complete requests, with the leading FF bytes and the word, so the sum
        // is the number of phrases tried before the answer came: 1, 2 or 3.
        const unsigned sent = occurrences(all, concat({Bytes(8, 0xFF), e.phrase19, word(0xFFB2)})) +
                              occurrences(all, concat({Bytes(8, 0xFF), e.phrase19Second, word(0xFFB2)})) +
                              occurrences(all, concat({Bytes(8, 0xFF), e.phrase9, word(0xFFB2)}));
        EXPECT_EQ(sent, c.phrasesSent);
        EXPECT_EQ(f.wire.speeds(), std::vector<std::uint32_t>{4800});
    }
}

TEST(ThreePhrasesEntry, Types56And104TryTheirPhraseOnce) {
    for (const std::uint16_t type : {56, 104}) {
        EntryFixture f(type);
        const Bytes& phrase = type == 56 ? f.tool.settings.entry.phrase56 : f.tool.settings.entry.phrase104;
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
        // Comparing the whole wire rules out a repeat as well as a fallback phrase, since either
        // would add bytes.
        EXPECT_EQ(f.wire.all(), concat({Bytes(8, 0xFF), phrase, word(0xFFB2)}));
    }
}

// ---- Rotating requests (135, 140) ----

TEST(RotatingRequestsEntry, RotatesThroughItsRequestsAndWaits400MsLongerEveryThreeAttempts) {
    EntryFixture f(135);
    const EntryConstants& e = f.tool.settings.entry;
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::EndRun);
    const auto sent = requestsSent(f.wire, {e.request135a, e.request135b, e.request135c});
    // Four rounds of three requests. The first of each round goes out at 19200, the other two at
    // 115200.
    ASSERT_EQ(sent.size(), 12u);
    for (std::size_t k = 0; k < sent.size(); ++k) {
        EXPECT_EQ(sent[k].which, k % 3);
        EXPECT_EQ(sent[k].baud, k % 3 == 0 ? 19200u : 115200u);
    }
    // Gaps are compared three attempts apart, between sendings of the same request, so that
    // differences in length and speed cancel out and only the longer wait remains. gap(k + 3)
    // reads sent[k + 4], hence the loop bound.
    for (std::size_t k = 0; k + 4 < sent.size(); ++k) {
        const auto gap = [&](std::size_t i) { return static_cast<int>(sent[i + 1].atMs - sent[i].atMs); };
        EXPECT_NEAR(gap(k + 3) - gap(k), 400, 2) << "attempt " << k;
    }
    // The last request went out at 115200, yet the port ends at 19200, the speed at which the
    // prompt of the next test arrives.
    EXPECT_EQ(f.portBaud(), 19200u);
}

TEST(RotatingRequestsEntry, ThePromptAfterTheThirdRequestEndsTheAttempts) {
    EntryFixture f(140);
    f.answerAfter(f.tool.settings.entry.request135c, "?", 19200, 300);
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
    // A second round would begin with this request again, so a single sending shows that the
    // prompt stopped the rotation.
    EXPECT_EQ(requestsSent(f.wire, {f.tool.settings.entry.request135a}).size(), 1u);
    EXPECT_EQ(f.portBaud(), 19200u);
}

// ---- Repeated request (240, 254, 255) ----

TEST(RepeatedRequestEntry, Type240RepeatsItsRequestFourTimesWaiting600MsLongerEachTime) {
    EntryFixture f(240);
    const Bytes& request = f.tool.settings.entry.request240;
    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::EndRun);
    std::vector<std::uint32_t> at;
    for (const auto& w : f.wire.writes)
        if (w.bytes == request) at.push_back(w.atMs);
    ASSERT_EQ(at.size(), 4u);
    EXPECT_EQ(f.wire.speeds(), std::vector<std::uint32_t>{57600});
    // Sending the request takes equally long each time, so the difference between neighbouring
    // gaps is the growth of the wait alone.
    EXPECT_NEAR(static_cast<int>((at[2] - at[1]) - (at[1] - at[0])), 600, 2);
    EXPECT_NEAR(static_cast<int>((at[3] - at[2]) - (at[2] - at[1])), 600, 2);
}

TEST(RepeatedRequestEntry, Types254And255CycleThroughThreeSpeedsEachWithItsWord) {
    struct Case {
        std::uint16_t type;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> attempts;
    };
    // Two rounds of three speeds. The word belongs to the type and the speed together: 0xFFB2 goes
    // out at 9600 for type 254 but at 4800 for type 255.
    const Case cases[] = {
        {254, {{4800, 0xFF64}, {9600, 0xFFB2}, {19200, 0xFFD9}, {4800, 0xFF64}, {9600, 0xFFB2}, {19200, 0xFFD9}}},
        {255, {{9600, 0xFFD9}, {19200, 0xFFEC}, {4800, 0xFFB2}, {9600, 0xFFD9}, {19200, 0xFFEC}, {4800, 0xFFB2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        EntryFixture f(c.type);
        const Bytes& phrase = c.type == 254 ? f.tool.settings.entry.phrase254 : f.tool.settings.entry.phrase255;
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> got;
        // Only writes of exactly the phrase and two more bytes count; the size is tested first,
        // which keeps the comparison within the write. The two bytes are read back low byte first,
        // the reverse of word().
        for (const auto& w : f.wire.writes)
            if (w.bytes.size() == phrase.size() + 2 && std::equal(phrase.begin(), phrase.end(), w.bytes.begin()))
                got.emplace_back(w.baud, static_cast<std::uint16_t>(w.bytes[w.bytes.size() - 2] | w.bytes.back() << 8));
        EXPECT_EQ(got, c.attempts);
    }
}

// ---- Restart entry: nothing is sent, the prompt is awaited at the restart speed ----

TEST(OwnProcedureRestartEntry, EachFamilyOpensAtItsRestartSpeedAndSendsNothing) {
    // These are the speeds of the prompt, which can differ from those of the request: type 7 asks
    // at 4800 but is awaited here at 9600.
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {
        {3, 28800},   {8, 28800},    {7, 9600},     {19, 9600},  {56, 9600},   {104, 9600},
        {135, 19200}, {140, 19200}, {240, 57600}, {254, 19200}, {255, 9600},
    };
    for (const auto& [type, baud] : cases) {
        SCOPED_TRACE("type " + std::to_string(type));
        EntryFixture f(type);
        f.tool.run.entry.restartEntry = true;
        f.deviceSends("?", baud, 5'000); // long after any limit: there is none
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);
        // The operator's restart replaces the request, so even a single byte written would be
        // wrong here.
        EXPECT_TRUE(f.wire.writes.empty());
        EXPECT_EQ(f.portBaud(), baud);
    }
}

} // namespace
} // namespace isp
