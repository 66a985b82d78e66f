// Whole run requests in virtual time from the command line on: which result the exit code
// carries, how often the carried firmwares are tried, when an unattended run ends the program.
#include <gtest/gtest.h>

#include "app/RunRequest.h"
#include "app/Startup.h"
#include "platform/RunListener.h"
#include "support/ContainerFixture.h"
#include "support/ProgrammingFixture.h"
#include "support/SerialFixture.h"

namespace isp::test {
namespace ISP_TEST_FILE {

/// Writes down what the run state held when a run request started.
struct StartWatcher final : RunListener {
    explicit StartWatcher(const Tool& tool) : tool(tool) {}
    void runStarted() override {
        ++starts;
        // Copied at the start because the run request clears autoMode before it returns; read
        // afterwards, it would be false even for an AUTO run.
        autoMode = tool.run.autoMode;
    }
    void runEnded() override { ++ends; }
    const Tool& tool;
    int starts = 0;
    int ends = 0;
    bool autoMode = false;
};

/// The program as started from a command line, with a container of these images and a silent
/// line on COM1 (no device answers).
struct CommandLineRun : SerialFixture {
    explicit CommandLineRun(const std::vector<std::vector<std::uint8_t>>& images, std::vector<std::string> args)
        : watcher(tool) {
        std::vector<std::vector<std::uint8_t>> entries;
        for (const auto& image : images) entries.push_back(entry(image));
        // The container stands in for the program file, so the tool finds its firmwares where
        // executablePath points. An empty list of images gives a program that carries none.
        tool.executablePath = writeContainer(dir / "isp", entries);
        tool.args = std::move(args);
        tool.console.attach(transcript);
        tool.runListeners.push_back(&watcher);
    }
    // The transcript is a member here and is destroyed before the inherited tool, so it leaves the
    // console while both still exist.
    ~CommandLineRun() { tool.console.detach(transcript); }

    // startUp is evaluated first, as the argument; its result tells startCommandLineRun how the
    // start went. A started run is over when this returns, so tests schedule events and prepare
    // the port beforehand.
    void start() { startCommandLineRun(tool, startUp(tool)); }
    [[nodiscard]] std::uint32_t result() const { return tool.run.exitCode; }

    TempDir dir;
    ConsoleTranscript transcript;
    StartWatcher watcher;
};

// Both attempts belong to one run request: "Starting ISP mode" appears twice, yet the listener
// hears a single start. Type 13 is left as the device type because the firmwares are tried in
// container order and it comes last.
TEST(RunRequest, SilentDeviceTriesEveryCarriedFirmwareOnceThenResult3) {
    // Types 1 and 13 belong to no set, so each is tried with its own entry.
    CommandLineRun run({sizedImage(1, "1.00"), sizedImage(13, "2.00")}, {"1", "AUTO"});
    run.start();
    EXPECT_EQ(run.result(), 3u);
    EXPECT_EQ(run.transcript.count("Starting ISP mode"), 2u);
    EXPECT_EQ(run.tool.run.deviceType, 13);
    EXPECT_EQ(run.watcher.starts, 1);
    EXPECT_FALSE(run.tool.terminateRequested) << "AUTO stays after a failure";
    EXPECT_FALSE(run.tool.serial.isOpen());
    EXPECT_EQ(run.transcript.lines.back().status, "?");
}

// The counterpart of the AUTO case above: the same failure with result 3, but this keyword also
// ends the program.
TEST(RunRequest, FullAutoEndsAfterTheEntryFailed) {
    CommandLineRun run({sizedImage(1)}, {"1", "fullauto"});
    run.start();
    EXPECT_EQ(run.result(), 3u);
    EXPECT_TRUE(run.tool.terminateRequested);
}

TEST(RunRequest, StopDuringTheFirstEntryEndsTheRepetitionAtOnce) {
    CommandLineRun run({sizedImage(1), sizedImage(13)}, {"1"});
    // Scheduled before start(), which does not return until the run is over. At 300 ms of virtual
    // time the first entry is still waiting for the device, so the second firmware is never tried.
    run.host.after(300, [&] { run.tool.run.requestStop(); });
    run.start();
    EXPECT_EQ(run.result(), 3u);
    EXPECT_EQ(run.transcript.count("Starting ISP mode"), 1u);
    EXPECT_FALSE(run.tool.run.stopRequested) << "the controls are enabled again after the run";
}

// Result 2 keeps a port that cannot be opened apart from a device that stays silent, which gives
// 3. Only FULLAUTO ends the program here; AUTO leaves it open, as after a failed entry.
TEST(RunRequest, PortThatDoesNotOpenGivesResult2) {
    for (const char* keyword : {"AUTO", "FULLAUTO"}) {
        CommandLineRun run({sizedImage(1)}, {"1", keyword});
        run.line.host().refuseOpen("COM1", "the port is in use by another program");
        run.start();
        EXPECT_EQ(run.result(), 2u) << keyword;
        EXPECT_EQ(run.tool.terminateRequested, std::string(keyword) == "FULLAUTO") << keyword;
        EXPECT_EQ(run.tool.serial.lastOpenError(), "the port is in use by another program");
    }
}

// The missing firmware counts before the port does: ports 300 and 0 give result 1 as well, whereas
// with a firmware on board an invalid port leaves the result at 0. No run start is reported in
// either case.
TEST(RunRequest, NoFirmwareGivesResult1AndEndsEveryAutomaticStart) {
    struct Case {
        std::vector<std::string> args;
        bool ends;
    };
    // Nobody waits at an automatic start, whatever its port: it must end by itself.
    const Case cases[] = {
        {{"1", "FULLAUTO"}, true},   {{"1", "FullAutoDefault"}, true}, {{"1", "AUTO"}, true},
        {{"300", "FULLAUTO"}, true}, {{"0", "auto"}, true},            {{"1"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        CommandLineRun run({}, c.args);
        run.start();
        EXPECT_EQ(run.result(), 1u);
        EXPECT_EQ(run.tool.terminateRequested, c.ends) << (c.args.empty() ? "" : c.args[0] + " " + c.args.back());
        EXPECT_EQ(run.watcher.starts, 0);
    }
}

// The port decides whether anything runs, the second word how. Any second word switches autoMode
// on, even "whatever", while the other two flags need their own keyword. With a refused port such
// as 0, 257 or 1x the keyword is dropped too, so "0 FULLAUTO" leaves every flag false.
TEST(RunRequest, KeywordsInAnyLetterCaseAndInvalidPortsStartNothing) {
    struct Case {
        std::vector<std::string> args;
        int runs;
        bool autoMode;
        bool fullAuto;
        bool restoreDefaults;
    };
    const Case cases[] = {
        {{"1"}, 1, false, false, false},
        {{"1", "auto"}, 1, true, false, false},
        {{"1", "FullAuto"}, 1, true, true, false},
        {{"1", "autodefault"}, 1, true, false, true},
        {{"1", "FULLAUTODEFAULT"}, 1, true, true, true},
        {{"1", "whatever"}, 1, true, false, false},
        {{"0", "FULLAUTO"}, 0, false, false, false},
        {{"257", "AUTO"}, 0, false, false, false},
        {{"1x", "AUTO"}, 0, false, false, false},
        {{"OVERWRITE"}, 0, false, false, false},
    };
    for (const Case& c : cases) {
        CommandLineRun run({sizedImage(1)}, c.args);
        run.start();
        const std::string what = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(run.watcher.starts, c.runs) << what;
        // The value seen at the start of the run; where no run starts, it is still the watcher's
        // initial false.
        EXPECT_EQ(run.watcher.autoMode, c.autoMode) << what;
        EXPECT_EQ(run.tool.run.commandLine.fullAuto, c.fullAuto) << what;
        EXPECT_EQ(run.tool.run.commandLine.restoreDefaultsAuto, c.restoreDefaults) << what;
        EXPECT_FALSE(run.tool.run.autoMode) << "cleared after the run: " << what;
        // 0 means that no run was made; 3 is the silent device, so the port was opened and the
        // entry tried.
        EXPECT_EQ(run.result(), c.runs == 0 ? 0u : 3u) << what;
        EXPECT_TRUE(run.tool.serial.SelectedPort.empty()) << "a later run asks for the port: " << what;
    }
}

TEST(RunRequest, ProgramCommandWithoutAPortAsksForOneAndCancellingStops) {
    CommandLineRun run({sizedImage(1)}, {});
    run.start();
    // The cancel is queued before the click, because IprogramClick shows the dialog and deals with
    // the answer before it returns.
    run.op.cancel();
    IprogramClick(run.tool);
    ASSERT_EQ(run.op.choices.size(), 1u);
    EXPECT_EQ(run.op.choices[0].caption, "Choose port");
    ASSERT_EQ(run.op.choices[0].items.size(), 1u);
    EXPECT_EQ(run.op.choices[0].items[0].text, "COM1");
    EXPECT_EQ(run.result(), 0u);
    EXPECT_EQ(run.transcript.count("Starting ISP mode"), 0u);
}

// A path is not parsed as a port number, so it is not refused like "1x". The simulated host must
// know the name before the start, otherwise the opening would fail with result 2.
TEST(RunRequest, DevicePathOnTheCommandLineIsUsedAsItStands) {
    CommandLineRun run({sizedImage(1)}, {"/dev/ttyS7", "AUTO"});
    run.line.host().answerTo({"/dev/ttyS7"});
    run.start();
    EXPECT_EQ(run.watcher.starts, 1);
    EXPECT_EQ(run.result(), 3u) << "the port opened, the device stayed silent";
}

} // namespace
} // namespace isp::test
