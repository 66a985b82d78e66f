// Whole unattended runs that end with the firmware's own settings: the boards whose default
// settings are restored after the update ("AUTODEFAULT"), and the devices whose serial number
// is read once their new firmware runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 6'471;

// An empty firmwareBaud leaves the speed of the simulated firmware as updatingDevice set it up.
struct DefaultsCase {
    std::uint16_t type;
    std::string keyword;
    std::string version;
    std::optional<std::uint32_t> firmwareBaud;
    bool restored;
};

class DefaultsRun : public testing::TestWithParam<DefaultsCase> {};

// The keyword is the second command-line argument. The defaults are restored by the new firmware,
// so its version, not that of the older one, varies between the cases.
TEST_P(DefaultsRun, AutodefaultRestoresTheDefaultsOfTheNewFirmware) {
    const DefaultsCase& c = GetParam();
    const Bytes older = sizedImage(kLayout, c.type, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, c.type, c.version, 2);
    sim::DeviceConfig config = updatingDevice(c.type, older, newer);
    config.requestBaud = c.firmwareBaud;
    CommandLineRun run(newer, EntryKind::Sized, config, {"1", c.keyword});

    // The result is 6 in the cases without a restore too: leaving the defaults alone does not make
    // the run a failure.
    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_TRUE(run.device.memory() == newer);
    EXPECT_EQ(run.device.counters().defaultsRestored, c.restored ? 1u : 0u) << run.console();
    // The device's counter and the console must agree, so a restore that is announced but not
    // carried out fails, and so does a silent one.
    EXPECT_EQ(run.transcript.count("Restoring default settings"), c.restored ? 1u : 0u);
    if (c.restored) {
        EXPECT_EQ(run.transcript.lines.back().text, "Restoring default settings");
        EXPECT_EQ(run.transcript.lines.back().status, "ok");
    }
    EXPECT_TRUE(run.op.inputs.empty()) << "an automatic run never asks for the code";
}

// For type 12 the restore begins between versions 1.08 and 1.09, and plain AUTO leaves the
// settings alone even at 1.09.
INSTANTIATE_TEST_SUITE_P(
    Boards, DefaultsRun,
    testing::Values(DefaultsCase{12, "AUTODEFAULT", "1.09", std::nullopt, true},
                    DefaultsCase{12, "AUTODEFAULT", "1.12", 4800, true}, // the third speed
                    DefaultsCase{40, "AUTODEFAULT", "1.09", std::nullopt, true},
                    DefaultsCase{12, "AUTO", "1.09", std::nullopt, false},
                    DefaultsCase{12, "AUTODEFAULT", "1.08", std::nullopt, false}),
    [](const testing::TestParamInfo<DefaultsCase>& info) {
        const DefaultsCase& c = info.param;
        std::string version = c.version;
        // GoogleTest accepts no dots in the name of a parameterised test.
        std::erase(version, '.');
        // The names must be unique although type 12 occurs four times, so keyword, version and
        // speed all go in. The second case becomes Type12AUTODEFAULTV112At4800.
        return "Type" + std::to_string(c.type) + c.keyword + "V" + version +
               (c.firmwareBaud ? "At" + std::to_string(*c.firmwareBaud) : "");
    });

struct SerialCase {
    std::uint16_t type;
    std::uint32_t number;
    bool broken;
    std::string shown;
    std::uint8_t attribute;
};

class SerialNumberRun : public testing::TestWithParam<SerialCase> {};

TEST_P(SerialNumberRun, TheNumberIsShownBeforeTheSuccess) {
    const SerialCase& c = GetParam();
    const Bytes older = sizedImage(kLayout, c.type, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, c.type, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(c.type, older, newer);
    config.serialNumber = c.number;
    config.serialNumberBroken = c.broken;
    CommandLineRun run(newer, EntryKind::Sized, config);
    // The power cycle has to be arranged beforehand, because run() returns only when the whole run
    // is over.
    run.restartEntryByPowerCycle();

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_TRUE(run.device.memory() == newer);
    const auto& lines = run.transcript.lines;
    // Guards the index below: with fewer than two lines, size() - 2 would wrap around.
    ASSERT_GE(lines.size(), 2u);
    // The reading is the last line but one, directly before the success line, so it happens after
    // the update is complete.
    const auto& reading = lines[lines.size() - 2];
    EXPECT_EQ(reading.text, "Reading serial number") << run.console();
    EXPECT_EQ(reading.status, c.shown);
    EXPECT_EQ(reading.statusAttribute, c.attribute);
    EXPECT_EQ(lines.back().status, "firmware successfully updated");
    EXPECT_EQ(run.transcript.count("Reading serial number"), 1u);
}

// A broken number is reported in red, yet the run still ends with 6 and its success line. 1048575
// is 2^20 - 1, a number with twenty one bits.
INSTANTIATE_TEST_SUITE_P(Devices, SerialNumberRun,
                         testing::Values(SerialCase{118, 1234, false, "SN = 1234", AttrBoldBlue},
                                         SerialCase{134, 1'048'575, false, "SN = 1048575", AttrBoldBlue},
                                         SerialCase{151, 1234, false, "SN = 1234", AttrBoldBlue},
                                         SerialCase{118, 1, true, "SN = ???", AttrBoldRed}),
                         [](const testing::TestParamInfo<SerialCase>& info) {
                             // Type 118 occurs twice, and the suffix keeps its two names apart:
                             // Type118 and Type118Broken.
                             return "Type" + std::to_string(info.param.type) + (info.param.broken ? "Broken" : "");
                         });

// Unlike a broken number, one that cannot be read at all ends the run with 4, although the new
// image is already in memory.
TEST(SerialNumberRun, AnUnreadableNumberEndsTheRunWithoutItsSuccess) {
    const Bytes older = sizedImage(kLayout, 118, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, 118, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(118, older, newer);
    // Its firmware talks at another speed than the one the number is asked at.
    config.requestBaud = 9600;
    CommandLineRun run(newer, EntryKind::Sized, config);
    run.restartEntryByPowerCycle();

    const std::uint32_t exit = run.run();

    EXPECT_TRUE(run.device.memory() == newer) << "the update itself went through";
    EXPECT_EQ(exit & 0xFF, 4u) << run.console();
    EXPECT_FALSE(run.showed("firmware successfully updated")) << run.console();
    // The reading is announced once, so the run did reach this step and failed there, not earlier.
    EXPECT_EQ(run.transcript.count("Reading serial number"), 1u);
    EXPECT_FALSE(run.tool.run.request.exitAfterRun) << "the run ended before its normal end";
}

} // namespace
} // namespace isp::test
