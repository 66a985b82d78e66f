// Whole runs whose operation needs the in-house permission server: a new protected option
// region asked for on the command line, and a new serial number written on a service station.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "app/RunRequest.h"
#include "support/CommandLineRun.h"
#include "support/KeepAliveTimer.h"
#include "support/LoopbackPermissionServer.h"
#include "support/ServiceStation.h"

namespace isp::test {
namespace ISP_TEST_FILE {

using sim::PermissionAnswer;
using Word = std::array<std::uint8_t, 8>;

constexpr std::uint32_t kLayout = 6'471;
// In the cases below, the byte order of these words is the digit order of the command line:
// REG=0000FCFF07000000= spells kG as two hexadecimal digits per byte, first byte first.
constexpr Word kUnset = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Word kW = {0x01, 0, 0, 0, 0, 0, 0, 0};
constexpr Word kG = {0x00, 0x00, 0xFC, 0xFF, 0x07, 0x00, 0x00, 0x00};

/// "isp 1 AUTO ..." with a server on loopback answering as told.
struct PermissionRun : CommandLineRun {
    // The base is built before the server member, so host and tool.settings already exist when the
    // server takes them. The tool then keeps a plain pointer to that member, so the object has to
    // stay where it was built; a copy would still point at the first one's server.
    PermissionRun(const Bytes& image, sim::DeviceConfig device, std::vector<std::string> args, PermissionAnswer answer)
        : CommandLineRun(image, EntryKind::Sized, std::move(device), std::move(args)),
          server(host, tool.settings, answer) {
        tool.tcpClient = &server;
    }
    // Counts the requests the server has heard so far, so callbacks can read it in the middle of a
    // run as well as the checks after it.
    [[nodiscard]] std::size_t asked() const { return server.server.heard().size(); }

    LoopbackPermissionServer server;
};

/// A type-19 device whose newer boot loader holds `word` in its option region, holding 6.20
/// and ready to take 6.21.
struct RegionDevice {
    // Both images come from member initialisers, which run before this body, so updatingDevice()
    // gets them complete although they are declared further down.
    explicit RegionDevice(const Word& word) {
        config = updatingDevice(19, older, newer);
        config.module.version = "5.01";
        config.module.optionWord = word;
    }
    Bytes older = sizedImage(kLayout, 19, "6.20", 1);
    Bytes newer = sizedImage(kLayout, 19, "6.21", 2);
    sim::DeviceConfig config;
};

struct RegionCase {
    const char* name;
    Word held;
    std::string argument;
    PermissionAnswer answer;
    Word after;
    // Requests the server must have heard by the end: 0 when the tool had no reason to ask, 1 for
    // a grant, 5 when every answer was unusable.
    std::size_t asked;
    // Expected low byte of the run's result: 6 for a completed update, 4 for a run that ended
    // early.
    std::uint32_t resultClass;
    std::string status; ///< shown on some line; empty: nothing in particular
};

class RegionRun : public testing::TestWithParam<RegionCase> {};

TEST_P(RegionRun, TheRegionChangesOnlyWithThePermission) {
    const RegionCase& c = GetParam();
    RegionDevice d(c.held);
    PermissionRun run(d.newer, d.config, {"1", "AUTO", c.argument}, c.answer);

    EXPECT_EQ(run.run() & 0xFF, c.resultClass) << run.console();

    EXPECT_EQ(run.device.config().module.optionWord, c.after) << run.console();
    EXPECT_EQ(run.asked(), c.asked);
    // The write count follows from the words: equal before and after means no write at all, so a
    // needless rewrite of the same value fails here too.
    EXPECT_EQ(run.device.counters().regionWrites, c.held == c.after ? 0u : 1u);
    if (!c.status.empty()) {
        EXPECT_TRUE(run.showed(c.status)) << run.console();
    }
    // Checked in both directions: a run that ends with 4 must not have left the new image in
    // memory.
    EXPECT_EQ(run.device.memory() == d.newer, c.resultClass == 6);
}

// An argument that is ignored or asks for the word already held costs no request, and the update
// still completes with 6. A refusal or an overlong reply is asked for again up to five requests,
// then the run ends with 4 and names the argument.
INSTANTIATE_TEST_SUITE_P(
    Requests, RegionRun,
    testing::Values(
        RegionCase{"GrantedByName", kUnset, "REG=W=", PermissionAnswer::Grant, kW, 1, 6, ""},
        RegionCase{"GrantedByDigits", kW, "REG=0000FCFF07000000=", PermissionAnswer::Grant, kG, 1, 6, ""},
        RegionCase{"GrantedInTwoPieces", kUnset, "REG=G=", PermissionAnswer::Split, kG, 1, 6, ""},
        RegionCase{"AlreadyHeld", kW, "REG=W=", PermissionAnswer::Grant, kW, 0, 6, ""},
        RegionCase{"LowerCaseIgnored", kUnset, "REG=0000fcff07000000=", PermissionAnswer::Grant, kUnset, 0, 6, ""},
        RegionCase{"Refused", kUnset, "REG=W=", PermissionAnswer::Refuse, kUnset, 5, 4, "Unknown parameter: REG=W="},
        RegionCase{"ReplyTooLong", kUnset, "REG=W=", PermissionAnswer::Long, kUnset, 5, 4,
                   "Unknown parameter: REG=W="}),
    [](const testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

TEST(RegionRunScenario, ABootLoaderThatTakesNoneOfFourWritesEndsTheRun) {
    RegionDevice d(kUnset);
    PermissionRun run(d.newer, d.config, {"1", "AUTO", "REG=W="}, PermissionAnswer::Grant);
    // The tool's answers are mixed with other values than the boot loader's.
    run.tool.settings.regionUpdate.answerSeed ^= 1;

    EXPECT_EQ(run.run() & 0xFF, 4u) << run.console();

    EXPECT_TRUE(run.showed("Error updating region")) << run.console();
    // One granted request per attempted write, so four failed writes make four requests, not the
    // five of a refused one.
    EXPECT_EQ(run.asked(), 4u);
    EXPECT_EQ(run.device.config().module.optionWord, kUnset);
    // The old image is still complete, which shows that the region is settled before any of the
    // firmware is written.
    EXPECT_TRUE(run.device.memory() == d.older);
    EXPECT_TRUE(run.device.restarted()) << "sent back to its firmware";
}

TEST(RegionRunScenario, TheAnswerOfEachUpdateIsMixedFromTheLoadersPreviousReply) {
    // One program, two runs: the second update is answered from the first one's reply.
    RegionDevice d(kUnset);
    PermissionRun run(d.newer, d.config, {"1", "AUTO", "REG=W="}, PermissionAnswer::Grant);
    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();
    EXPECT_NE(run.tool.regionReply, 0u);
    // The second run has to use the same tool object, because regionReply from the first update
    // lives in it. Only the arguments and the port are set anew before the run is started
    // directly.
    run.tool.args = {"1", "AUTO", "REG=G="};
    run.tool.serial.SelectedPort = "COM1";
    IprogramClick(run.tool);
    EXPECT_EQ(run.device.config().module.optionWord, kG) << run.console();
    // The counter belongs to the device and runs on over both updates: one write for kW, one for
    // kG.
    EXPECT_EQ(run.device.counters().regionWrites, 2u);
}

TEST(RegionRunScenario, AStopWhileAskingEndsTheRunWithoutAWrite) {
    RegionDevice d(kUnset);
    PermissionRun run(d.newer, d.config, {"1", "AUTO", "REG=W="}, PermissionAnswer::Silent);
    // Looks every 5 ms and puts itself back on the host's clock until the second request is heard,
    // then asks for the stop once. It captures itself by reference, so it must be a named
    // std::function that outlives the run.
    std::function<void()> watch = [&] {
        if (run.asked() >= 2) run.tool.run.requestStop();
        else run.host.after(5, watch);
    };
    run.host.after(5, watch);

    EXPECT_NE(run.run() & 0xFF, 6u) << run.console();

    EXPECT_EQ(run.asked(), 2u);
    EXPECT_EQ(run.device.counters().regionWrites, 0u);
    EXPECT_FALSE(run.showed("Unknown parameter: REG=W=")) << "a stop is no refusal";
}

TEST(RegionRunScenario, TheBootLoaderHearsKeepAlivesWhileTheServerIsSlow) {
    RegionDevice d(kUnset);
    PermissionRun run(d.newer, d.config, {"1", "AUTO", "REG=W="}, PermissionAnswer::Silent);
    KeepAliveTimer timer(run.host, run.tool);
    // The boot loader's commands heard while the server was asked five times, 3 s apart.
    unsigned before = 0;
    unsigned during = 0;
    // Until the first request, `before` follows the command count; from then on `during` holds the
    // growth and freezes at the fifth request, so commands sent later don't count.
    run.host.onTick([&](std::uint32_t) {
        if (run.asked() == 0) before = run.device.counters().commands;
        else if (run.asked() < 5) during = run.device.counters().commands - before;
    });

    EXPECT_EQ(run.run() & 0xFF, 4u) << run.console();

    EXPECT_EQ(run.asked(), 5u);
    EXPECT_TRUE(run.showed("Unknown parameter: REG=W=")) << run.console();
    // Twelve seconds between the first and the fifth request: a keep-alive every 4.6 s.
    EXPECT_GE(during, 2u);
}

/// A type-118 device carrying serial number 77, updated from 1.00 to 1.01.
struct SerialCase {
    const char* name;
    std::string argument;
    bool serviceStation;
    PermissionAnswer answer;
    std::string typed; ///< typed into the input box; empty: none is expected
    // Expected status of the last line but one, the serial number as read from the device at the
    // end.
    std::string shown;
    unsigned writes;
};

class SerialNumberWrite : public testing::TestWithParam<SerialCase> {};

TEST_P(SerialNumberWrite, IsWrittenAndReadBackOnlyWithStationAndPermission) {
    const SerialCase& c = GetParam();
    const Bytes older = sizedImage(kLayout, 118, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, 118, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(118, older, newer);
    config.serialNumber = 77;
    PermissionRun run(newer, config, {"1", "AUTO", c.argument}, c.answer);
    if (c.serviceStation) makeServiceStation(run.tool.settings, run.dir);
    // The answer is queued before the run starts, ready for when the input box opens.
    if (!c.typed.empty()) run.op.type(c.typed);
    run.restartEntryByPowerCycle();

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_EQ(run.device.counters().serialNumberWrites, c.writes);
    EXPECT_EQ(run.transcript.count("Writing serial number"), c.writes);
    // One reading happens in every run; a write adds a second, so 1 + 1 = 2 with a write and 1
    // without.
    EXPECT_EQ(run.transcript.count("Reading serial number"), 1u + c.writes) << "read back after the write";
    const auto& lines = run.transcript.lines;
    // Stops the test before size() - 2 could wrap round on a transcript of fewer than two lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].status, c.shown) << run.console();
    EXPECT_EQ(lines.back().status, "firmware successfully updated");
    EXPECT_EQ(run.op.inputs.size(), c.typed.empty() ? 0u : 1u);
}

// 1048575 (2^20 - 1) is the largest number taken; 1048576 leaves 77 in place even with the server
// granting. Each case without a write still ends with 6: a missing station, permission or valid
// number skips the write, not the update.
INSTANTIATE_TEST_SUITE_P(
    Requests, SerialNumberWrite,
    testing::Values(SerialCase{"Given", "SetSN=4321", true, PermissionAnswer::Grant, "", "SN = 4321", 1},
                    SerialCase{"Typed", "SetSN", true, PermissionAnswer::Grant, "1048575", "SN = 1048575", 1},
                    SerialCase{"NoServiceStation", "SetSN=4321", false, PermissionAnswer::Grant, "", "SN = 77", 0},
                    SerialCase{"Refused", "SetSN=4321", true, PermissionAnswer::Refuse, "", "SN = 77", 0},
                    SerialCase{"WrongTag", "SetSN=4321", true, PermissionAnswer::WrongTag, "", "SN = 77", 0},
                    SerialCase{"AboveTheLimit", "SetSN=1048576", true, PermissionAnswer::Grant, "", "SN = 77", 0}),
    [](const testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

// Zero and "12x" are each turned down and 42 is taken, which makes three input boxes. The first
// one offers the device's present number, 1, as its preset.
TEST(SerialNumberWriteScenario, TheInputBoxAsksAgainUntilANumberFits) {
    const Bytes older = sizedImage(kLayout, 118, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, 118, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(118, older, newer);
    config.serialNumber = 1;
    config.serialNumberBroken = true;
    PermissionRun run(newer, config, {"1", "AUTO", "SetSN"}, PermissionAnswer::Grant);
    makeServiceStation(run.tool.settings, run.dir);
    run.op.type("0");
    run.op.type("12x");
    run.op.type("42");
    run.restartEntryByPowerCycle();

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    ASSERT_EQ(run.op.inputs.size(), 3u);
    EXPECT_EQ(run.op.inputs[0].caption, "Serial number");
    EXPECT_EQ(run.op.inputs[0].prompt, "Serial number in device is invalid. Enter new serial number:");
    EXPECT_EQ(run.op.inputs[0].preset, "1");
    EXPECT_TRUE(run.showed("SN = 42")) << run.console();
}

// Station and permission are both in order here, so the refusal can only come from the device.
// Unlike a skipped write, it ends the run with 4, and the write's own line stays last with the
// status "?".
TEST(SerialNumberWriteScenario, ADeviceThatRefusesTheNumberEndsTheRunWithoutItsSuccess) {
    const Bytes older = sizedImage(kLayout, 118, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, 118, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(118, older, newer);
    config.serialNumber = 77;
    PermissionRun run(newer, config, {"1", "AUTO", "SetSN=4321"}, PermissionAnswer::Grant);
    makeServiceStation(run.tool.settings, run.dir);
    // The tool's authorisation is mixed with another value than the device's.
    run.tool.settings.serialNumber.authAddend ^= 1;
    run.restartEntryByPowerCycle();

    EXPECT_EQ(run.run() & 0xFF, 4u) << run.console();

    EXPECT_EQ(run.device.counters().serialNumberWrites, 0u);
    EXPECT_EQ(run.transcript.lines.back().text, "Writing serial number");
    EXPECT_EQ(run.transcript.lines.back().status, "?");
    EXPECT_FALSE(run.showed("firmware successfully updated"));
}

} // namespace
} // namespace isp::test
