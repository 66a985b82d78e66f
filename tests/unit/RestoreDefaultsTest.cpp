// Restoring the default settings after an update: the four-letter code the operator types,
// the automatic runs, and the text commands at the three speeds the boards' firmware may run at.
#include <gtest/gtest.h>

#include <string>

#include "firmware/InfoRecord.h"
#include "firmware/SampleImage.h"
#include "programming/service/RestoreDefaults.h"
#include "programming/service/RestoreDefaultsHex.h"
#include "support/DeviceFixture.h"
#include "support/ProgrammingFixture.h"
#include "support/WireRecorder.h"

namespace isp {
namespace ISP_TEST_FILE {

constexpr std::string_view kOpen = "$029D\r\n";

/// The running firmware of a board of `type` at `baud`, with an image of `version` loaded.
struct DefaultsFixture : test::DeviceFixture {
    explicit DefaultsFixture(std::uint16_t type = 12, std::uint32_t baud = 19200, const std::string& version = "1.09")
        : DeviceFixture(board(type, baud)) {
        tool.serial.attach(wire);
        tool.serial.SelectedPort = "COM1";
        RecordSpec record;
        record.deviceType = type;
        record.version = version;
        const auto bytes = buildRecord(record);
        tool.firmware.image.versionRecord = parseInfoRecord(bytes).versionRecord;
        tool.console.attach(transcript);
        host.after(3'600'000, [this] { tool.run.requestStop(); });
    }
    ~DefaultsFixture() { tool.console.detach(transcript); }
    DefaultsFixture(const DefaultsFixture&) = delete;
    DefaultsFixture& operator=(const DefaultsFixture&) = delete;

    static sim::DeviceConfig board(std::uint16_t type, std::uint32_t baud) {
        sim::DeviceConfig c = sim::DeviceConfig::erased(type, 29'632);
        c.requestBaud = baud;
        return c;
    }

    /// The speeds the opening request went out at, in order.
    [[nodiscard]] std::vector<std::uint32_t> openingSpeeds() const {
        std::vector<std::uint32_t> out;
        for (const auto& w : wire.writes)
            if (std::string(w.bytes.begin(), w.bytes.end()) == kOpen) out.push_back(w.baud);
        return out;
    }
    [[nodiscard]] unsigned restored() const { return device.counters().defaultsRestored; }

    /// Answers the next input box with the code its prompt asks for.
    void typeTheCode() {
        op.inputAnswers.push_back([](const InputRequest& r) {
            // "... (4 chars): abcd."
            return std::optional<std::string>(r.prompt.substr(r.prompt.size() - 5, 4));
        });
    }

    test::WireRecorder wire{line.host(), host};
    test::ConsoleTranscript transcript;
};

TEST(RestoreDefaultsHex, FindsTheFirmwareAtEachOfItsSpeedsAndClosesThePort) {
    const struct {
        std::uint32_t baud;
        std::vector<std::uint32_t> tried;
    } cases[] = {
        {19200, {19200}},
        {9600, {19200, 9600}},
        {4800, {19200, 9600, 4800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        DefaultsFixture f(12, c.baud);
        EXPECT_TRUE(RestoreDefaultsHex(f.tool));
        EXPECT_EQ(f.restored(), 1u);
        EXPECT_EQ(f.openingSpeeds(), c.tried);
        EXPECT_FALSE(f.line.host().isOpen());
    }
}

TEST(RestoreDefaultsHex, ASilentDeviceGetsFortyTwoAttemptsThenFails) {
    DefaultsFixture f;
    f.device.faults().silent = true;
    EXPECT_FALSE(RestoreDefaultsHex(f.tool));
    const auto speeds = f.openingSpeeds();
    ASSERT_EQ(speeds.size(), 42u);
    constexpr std::uint32_t kCycle[] = {19200, 9600, 4800};
    for (std::size_t k = 0; k < speeds.size(); ++k) EXPECT_EQ(speeds[k], kCycle[k % 3]) << k;
    EXPECT_FALSE(f.line.host().isOpen());
    EXPECT_FALSE(f.tool.run.timedOut);
}

TEST(RestoreDefaultsHex, UnconfirmedRestoresEndOnlyTheirAttemptOfTheFortyTwo) {
    // The firmware runs at 19200 only: the attempts at 9600 and 4800 go unheard, so every third
    // attempt reaches it and sends up to three restores.
    const struct {
        unsigned unanswered;
        bool restored;
        std::size_t openings;
    } cases[] = {
        {3, true, 4},    // the first attempt's three go unanswered, the fourth attempt's first is taken
        {7, true, 7},    // three go in the first attempt, three in the fourth, the seventh's second is taken
        {999, false, 42}, // every attempt is made, and none more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unanswered);
        DefaultsFixture f;
        f.device.faults().ignoredRestores = c.unanswered;
        EXPECT_EQ(RestoreDefaultsHex(f.tool), c.restored);
        EXPECT_EQ(f.restored(), c.restored ? 1u : 0u);
        EXPECT_EQ(f.openingSpeeds().size(), c.openings);
        EXPECT_FALSE(f.line.host().isOpen());
    }
}

TEST(RestoreDefaultsHex, AStopEndsTheAttemptsAtOnceAndClosesThePort) {
    DefaultsFixture f;
    f.device.faults().silent = true;
    f.host.after(3'000, [&f] { f.tool.run.requestStop(); });
    EXPECT_FALSE(RestoreDefaultsHex(f.tool));
    EXPECT_LE(f.openingSpeeds().size(), 3u);
    EXPECT_FALSE(f.line.host().isOpen());
}

TEST(RestoreDefaults, TheOperatorConfirmsByTypingTheCodeAndWrongEntriesAskAgain) {
    DefaultsFixture f;
    f.op.type("no");
    f.op.type("");
    f.typeTheCode();

    RestoreDefaults(f.tool);

    ASSERT_EQ(f.op.inputs.size(), 3u);
    const InputRequest& asked = f.op.inputs.front();
    EXPECT_EQ(asked.caption, "Restoring default settings");
    EXPECT_TRUE(asked.bringToFront);
    const std::string start = "Restore default settings ?  If yes, enter the following text (4 chars): ";
    ASSERT_EQ(asked.prompt.size(), start.size() + 5);
    EXPECT_EQ(asked.prompt.substr(0, start.size()), start);
    EXPECT_EQ(asked.prompt.back(), '.');
    for (const auto& again : f.op.inputs) EXPECT_EQ(again.prompt, asked.prompt) << "the code stays the same";
    EXPECT_EQ(f.restored(), 1u);
    EXPECT_EQ(f.transcript.lines.back().text, "Restoring default settings");
    EXPECT_EQ(f.transcript.lines.back().status, "ok");
}

TEST(RestoreDefaults, WhoDecidesAndWhichVersionsAreOffered) {
    struct Case {
        const char* name;
        std::uint16_t type;
        std::string version;
        bool automatic;
        bool restoreAuto;
        int answer; ///< -1: not asked; 0: cancel; 1: types the code
        bool restored;
    };
    const Case cases[] = {
        {"cancelled", 12, "1.09", false, false, 0, false},
        {"automatic runs do not ask", 12, "1.09", true, false, -1, false},
        {"AUTODEFAULT restores unasked", 12, "1.09", true, true, -1, true},
        {"restore-automatic alone restores unasked", 40, "2.10", false, true, -1, true},
        {"older versions keep their settings", 12, "1.08", false, false, -1, false},
        {"other types have none to restore", 13, "1.09", false, true, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultsFixture f(c.type, c.type == 40 ? 9600 : 19200, c.version);
        f.tool.run.autoMode = c.automatic;
        f.tool.run.commandLine.restoreDefaultsAuto = c.restoreAuto;
        if (c.answer == 0) f.op.cancelInput();
        if (c.answer == 1) f.typeTheCode();

        RestoreDefaults(f.tool);

        EXPECT_EQ(f.op.inputs.size(), c.answer < 0 ? 0u : 1u);
        EXPECT_EQ(f.restored(), c.restored ? 1u : 0u);
        EXPECT_EQ(f.transcript.count("Restoring default settings"), c.restored ? 1u : 0u);
        if (c.restored) {
            EXPECT_FALSE(f.tool.run.commandLine.restoreDefaultsAuto) << "restored once per run";
        }
    }
}

TEST(RestoreDefaults, AFirmwareThatNeverAnswersShowsError) {
    DefaultsFixture f;
    f.tool.run.commandLine.restoreDefaultsAuto = true;
    f.device.faults().silent = true;
    RestoreDefaults(f.tool);
    EXPECT_EQ(f.transcript.lines.back().text, "Restoring default settings");
    EXPECT_EQ(f.transcript.lines.back().status, "ERROR");
    EXPECT_EQ(f.transcript.lines.back().statusAttribute, AttrBoldRed);
}

/// A host whose random numbers repeat: the code must still hold four different letters.
class RepeatingHost final : public Host {
public:
    std::uint32_t tickMs() override { return 0; }
    void sleepMs(std::uint32_t) override {}
    void processEvents() override {}
    void reseedRandom() override {}
    std::uint32_t random(std::uint32_t bound) override { return draws[next++ % draws.size()] % bound; }
    std::vector<std::uint32_t> draws{3, 3, 25, 3, 25, 0, 0, 7};
    std::size_t next = 0;
};

TEST(DefaultsCode, FourDifferentLowerCaseLetters) {
    RepeatingHost host;
    EXPECT_EQ(DefaultsCode(host), "dzah");
}

} // namespace
} // namespace isp
