/*
 * Runs the steps that bring a device into its boot loader against a simulated port, clock and
 * console. Each EntryFixture is built for one device type; a test sets the run's flags, scripts
 * what the device or the port will do, calls one step and then looks at the bytes written, the
 * time passed and the console. Script entries must be queued before the call, because the step
 * waits inside it. Device type and the restart flag decide most outcomes, and for type 199 the set
 * of firmware present matters as well.
 */
#include <gtest/gtest.h>

#include "programming/entry/ConfirmBootLoader.h"
#include "programming/entry/EnterBootLoader.h"
#include "programming/entry/EntryPrompt.h"
#include "programming/entry/EntryTypeSets.h"
#include "programming/entry/ReconnectConverter.h"
#include "support/ConsoleRecorder.h"
#include "support/EntryFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::EntryFixture;

// ---- ConfirmBootLoader ----

struct ConfirmCase {
    std::int32_t storedLength;
    std::string reply;
    bool confirmed;
};

TEST(ConfirmBootLoader, TheExpectedTextDependsOnTheImageSize) {
    const ConfirmCase cases[] = {
        {29636, "ISP-Ready", true},   {29636, "ISP ready", false}, {29636, "ISP READY", false},
        {6475, "ISP READY", true},    {6475, "ISP-Ready", false},  {2145860, "xxISP-Ready", true},
        {32772, "ISP ready", true},   {32772, "ISP-Ready", false}, {524292, "ISP-Ready", true},
        {524292, "ESP-Ready", true},  {524292, "ISP ready", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.storedLength) + " " + c.reply);
        EntryFixture f(28);
        // The stored length selects the accepted spelling, and case matters: 29636 wants
        // "ISP-Ready", 6475 "ISP READY" and 32772 "ISP ready". 524292 takes both "ISP-Ready" and
        // "ESP-Ready". The 2145860 case shows that characters in front of the text do no harm.
        f.tool.firmware.image.storedLength = c.storedLength;
        f.answerAfter(f.tool.settings.entry.startRequest, c.reply, 115200);
        f.tool.console.AMadd("Starting ISP mode");
        EXPECT_EQ(ConfirmBootLoader(f.tool), c.confirmed);
        // The complete output must equal one start request, so a wrong answer must not cause a
        // second one to be sent.
        EXPECT_EQ(f.wire.all(), f.tool.settings.entry.startRequest);
        // On failure the status stays empty; reporting the failure is not done by this step.
        EXPECT_EQ(f.tool.console.LastStatus(), c.confirmed ? "ok" : "");
    }
}

TEST(ConfirmBootLoader, GivesUpAfterAboutASecondAndAStopEndsItAtOnce) {
    EntryFixture f(28);
    f.tool.firmware.image.storedLength = 29636;
    EXPECT_FALSE(ConfirmBootLoader(f.tool));
    // No answer is scripted, so the wait runs out on the simulated clock, between 1200 and 1299
    // ms.
    EXPECT_GE(f.host.tickMs(), 1200u);
    EXPECT_LT(f.host.tickMs(), 1300u);

    EntryFixture stopped(28);
    // The stop comes 300 ms into the wait and has to be noticed within the next 100 ms, long
    // before the normal limit.
    stopped.host.after(300, [&] { stopped.tool.run.requestStop(); });
    EXPECT_FALSE(ConfirmBootLoader(stopped.tool));
    EXPECT_LT(stopped.host.tickMs(), 400u);
}

TEST(ConfirmBootLoader, SomeBootLoadersConfirmUnaskedAndSomeFamiliesHaveNoConfirmation) {
    EntryFixture unasked(116);
    // The text arrives after 100 ms although nothing was asked for; type 116 must listen without
    // writing.
    unasked.deviceSends("ISP ready", 115200, 100);
    EXPECT_TRUE(ConfirmBootLoader(unasked.tool));
    EXPECT_TRUE(unasked.wire.writes.empty());

    // The first four types skip the confirmation outside restart entry, the last three during it.
    // Skipping counts as success, and the unchanged clock proves that the step did not wait.
    struct Case {
        std::uint16_t type;
        bool restart;
    } skipped[] = {{166, false}, {179, false}, {208, false}, {236, false}, {43, true}, {130, true}, {193, true}};
    for (const auto& c : skipped) {
        SCOPED_TRACE(c.type);
        EntryFixture f(c.type);
        f.tool.run.entry.restartEntry = c.restart;
        const std::uint32_t start = f.host.tickMs();
        EXPECT_TRUE(ConfirmBootLoader(f.tool));
        EXPECT_TRUE(f.wire.writes.empty());
        EXPECT_EQ(f.host.tickMs(), start);
    }
}

TEST(ConfirmBootLoader, CardModulesNameTheirAddressOutsideRestartEntry) {
    for (bool restart : {false, true}) {
        EntryFixture f(14);
        f.tool.run.entry.restartEntry = restart;
        // The address shows up in the status as "ok #3" when restart entry is off; with restart
        // entry on, the same address is left out.
        f.tool.run.busAddress = 3;
        f.tool.firmware.image.storedLength = 6475;
        f.answerAfter(f.tool.settings.entry.startRequest, "ISP READY", 115200);
        f.tool.console.AMadd("Starting ISP mode");
        EXPECT_TRUE(ConfirmBootLoader(f.tool));
        EXPECT_EQ(f.tool.console.LastStatus(), restart ? "ok" : "ok #3");
    }
}

// ---- ReconnectConverter ----

TEST(ReconnectConverter, FollowsThePortAsItVanishesAndComesBack) {
    EntryFixture f(87);
    // The operator's unplugging and plugging back is played by two timed events: the port is gone
    // from 1 s to 5 s.
    f.host.after(1000, [&] { f.line.host().setPresent("COM1", false); });
    f.host.after(5000, [&] { f.line.host().setPresent("COM1", true); });
    EXPECT_TRUE(ReconnectConverter(f.tool));
    EXPECT_TRUE(f.tool.serial.isOpen());
    EXPECT_EQ(f.portBaud(), 115200u);
    // Three polls of presence, then two good openings, a poll each 125 ms.
    EXPECT_GE(f.host.tickMs(), 5000u + 5 * 125);
    // With five polls of 125 ms after the return at 5000 ms, the step ends at 5625 ms at the
    // earliest; the upper bound of 5875 ms leaves room for less than two further polls.
    EXPECT_LT(f.host.tickMs(), 5000u + 7 * 125);
    EXPECT_EQ(test::trimmedLine(f.tool.console, f.tool.console.CurrentLine()).substr(0, 18), "Plug the USB cable");
    EXPECT_EQ(f.tool.console.LastStatus(), "ok");
}

TEST(ReconnectConverter, APortThatNeverComesBackEndsTheRunAfter58Seconds) {
    EntryFixture f(43);
    // The port goes away and no event brings it back, so the 58 s limit ends the wait. The 200 ms
    // of slack covers a last poll of 125 ms.
    f.host.after(500, [&] { f.line.host().setPresent("COM1", false); });
    EXPECT_FALSE(ReconnectConverter(f.tool));
    // The false result alone does not say why the step failed; this flag marks the run as ended by
    // the time limit.
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_GE(f.host.tickMs(), 58000u);
    EXPECT_LT(f.host.tickMs(), 58200u);
    EXPECT_EQ(f.tool.console.CurrentLine(), 0) << "only type 87 speaks to the operator";
}

TEST(ReconnectConverter, OtherFamiliesAndRestartEntryHaveNothingToDo) {
    EntryFixture other(28);
    EXPECT_TRUE(ReconnectConverter(other.tool));
    EXPECT_TRUE(other.tool.serial.isOpen());
    EntryFixture restart(87);
    restart.tool.run.entry.restartEntry = true;
    EXPECT_TRUE(ReconnectConverter(restart.tool));
    // In restart entry type 87 must not even close the port, since nobody is going to replug the
    // converter.
    EXPECT_EQ(restart.wire.closes, 0u);
}

// ---- Prompts, families, type sets ----

TEST(EntryPrompt, TellsTheOperatorWhatToDoByTypeAndEntryKind) {
    // powerCycle matters in restart entry: type 28 is told to switch the device off and on when it
    // is set, and gets "Restarting" when it is clear. An empty list means that nothing is printed.
    struct Case {
        std::uint16_t type;
        bool restart;
        bool powerCycle;
        std::vector<std::string_view> lines;
    } cases[] = {
        {1, true, true, {"Waiting for ISP mode"}},
        {28, true, true, {"Power off and next power on the device"}},
        {159, true, true, {"Starting ISP mode"}},
        {200, true, true, {}},
        {28, true, false, {"Restarting"}},
        {2, false, true, {"Enter service mode and run service functions  11, 12, 13, 15  in this order", "Starting ISP mode"}},
        {110, false, true, {"Enter service mode and run service function 244", "Starting ISP mode"}},
        {51, false, true, {"Power off and next power on the device", "Starting ISP mode"}},
        {129, false, true, {"Enter service mode and run service function 09", "Starting ISP mode"}},
        {100, false, true, {"KORDEL-ETH/PSTN checking"}},
        {5, false, true, {"Starting ISP mode"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EntryFixture f(c.type);
        f.tool.run.entry.restartEntry = c.restart;
        f.tool.run.pass.promptPowerCycle = c.powerCycle;
        EXPECT_EQ(EntryPrompt(f.tool), c.lines);
    }
    // Type 199 speaks as the family it is entered as.
    EntryFixture direct(199);
    direct.tool.run.entry.restartEntry = true;
    EXPECT_EQ(EntryPrompt(direct.tool), (std::vector<std::string_view>{}));
    // Marking type 199 as present changes how it is entered: before, it had no prompt; now it gets
    // the same text as type 28 in the table above.
    direct.tool.firmware.presence.set(199);
    EXPECT_EQ(EntryPrompt(direct.tool), (std::vector<std::string_view>{"Power off and next power on the device"}));
}

TEST(EntryTypeSets, TheRestartOnlyFamilyIncludesType199OnlyOnTheBus) {
    EntryFixture f(199);
    for (std::uint16_t type : {28, 38, 68, 75, 80, 85, 116, 159, 193, 217, 220, 226, 228, 233, 238})
        EXPECT_TRUE(IsRestartOnly(f.tool, type)) << type;
    // Many of these are direct neighbours of members, such as 27 and 28, 67 and 68, 79 and 80 or
    // 227 between 226 and 228, so a range drawn one too wide would be caught.
    for (std::uint16_t type : {1, 27, 53, 67, 79, 86, 119, 218, 227, 239})
        EXPECT_FALSE(IsRestartOnly(f.tool, type)) << type;
    EXPECT_TRUE(IsRestartOnly(f.tool, 199));
    // With firmware for 199 present the type is entered directly instead of over the bus, and the
    // same call must now answer false.
    f.tool.firmware.presence.set(199);
    EXPECT_FALSE(IsRestartOnly(f.tool, 199));
}

TEST(EnterBootLoader, FamiliesThisBuildCannotEnterEndTheRunWithAMessage) {
    for (std::uint16_t type : {139}) { // in the catalogue, with no entry procedure
        SCOPED_TRACE(type);
        EntryFixture f(type);
        if (type != 159) {
            EXPECT_FALSE(IsEntrySupported(f.tool, type));
        }
        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::EndRun);
        // An unsupported type ends the run by its outcome and message, not by the timeout flag,
        // and nothing may have been sent to the device by then.
        EXPECT_FALSE(f.tool.run.timedOut);
        EXPECT_TRUE(f.wire.writes.empty());
        EXPECT_NE(test::trimmedLine(f.tool.console, f.tool.console.CurrentLine())
                      .find("Devices of type " + std::to_string(type) + " need another build of this program"),
                  std::string::npos);
        EXPECT_EQ(f.tool.console.LastStatus(), "not supported");
    }
    EntryFixture f(1);
    for (std::uint16_t type : {1, 26, 117, 219, 28, 95, 151, 239, 12, 29, 21, 51, 92, 123, 3, 7, 19, 135, 240, 255, 14, 227, 17, 32,
                               166, 168, 179, 208, 210, 214, 228, 233, 238, 146, 175, 209, 248, 159, 190, 193, 207,
                               217, 225, 226, 39, 100, 41, 105, 141, 142, 165, 262, 131, 144, 154, 191, 138, 189})
        EXPECT_TRUE(IsEntrySupported(f.tool, type)) << type;
    // Type 199 is asked about separately because its answer is wanted with its firmware marked as
    // present.
    f.tool.firmware.presence.set(199);
    EXPECT_TRUE(IsEntrySupported(f.tool, 199));
}

} // namespace
} // namespace isp
