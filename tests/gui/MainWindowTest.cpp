/*
 * Exercises the main window against a tool that runs in virtual time: button states, keys,
 * closing, the keep-alive timer and the USB pick list. Most tests put the window into its busy or
 * idle state with AllDisable or AllEnable, act on it with simulated keys and clicks, then read the
 * widgets or the flags in the tool's run state. Stop is the pivot: whether it is enabled decides
 * whether Escape stops a run and, during a run, whether the window may close. Waits are measured
 * on the virtual host's clock, except in the keep-alive test, which needs real timer events.
 */
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Startup.h"
#include "gui/WindowFixture.h"
#include "link/session/KeepAlive.h"
#include "link/session/WaitMs.h"
#include "platform/RunListener.h"
#include "programming/run/Controls.h"
#include "support/ContainerFixture.h"
#include "ui/qt/TAMImage.h"
#include "ui/qt/TAMStatusView.h"

namespace isp::test {
namespace ISP_TEST_FILE {

/// Whether the button shows the picture of its enabled state.
bool pictureMatches(const TAMImage& button) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return button.pictureName().rfind(button.isEnabled() ? "IA_" : "II_", 0) == 0;
}

TEST(MainWindow, ButtonsFollowTheBusyAndIdleStates) {
    WindowFixture f;
    auto& w = f.window;
    struct Case {
        const char* state;
        std::function<void()> enter;
        bool program, stop, info;
    };
    // The states follow one another in the same window, so each row also checks the change from
    // the row before. The second argument of AllDisable locks Stop: with true, even Stop is
    // disabled during the run.
    const Case cases[] = {
        {"busy", [&] { AllDisable(f.tool, false); }, false, true, false},
        {"busy, locked", [&] { AllDisable(f.tool, true); }, false, false, false},
        {"idle", [&] { AllEnable(f.tool, false); }, true, false, true},
    };
    for (const auto& c : cases) {
        c.enter();
        EXPECT_EQ(w.programButton()->isEnabled(), c.program) << c.state;
        EXPECT_EQ(w.stopButton()->isEnabled(), c.stop) << c.state;
        EXPECT_EQ(w.infoButton()->isEnabled(), c.info) << c.state;
        // Open stays disabled in the three states tested here, idle included.
        EXPECT_FALSE(w.openButton()->isEnabled()) << c.state;
        for (const TAMImage* b : {w.programButton(), w.stopButton(), w.infoButton(), w.openButton()})
            EXPECT_TRUE(pictureMatches(*b)) << c.state << ": " << b->pictureName();
    }
}

TEST(MainWindow, IdleStateOffersTheOptionBoxesTheRunAllows) {
    WindowFixture f;
    f.tool.run.choice.multiFirmware = true;
    f.tool.run.deviceType = 12; // a serial device: the ports may be left untested
    // The run's fields have to be set first, because AllEnable decides from them which boxes to
    // show.
    AllEnable(f.tool, false);
    EXPECT_TRUE(f.window.manualFirmwareBox()->isVisible());
    EXPECT_TRUE(f.window.infoButton()->isVisible());
    EXPECT_TRUE(f.window.doNotScanBox()->isVisible());
    AllDisable(f.tool, false);
    EXPECT_FALSE(f.window.manualFirmwareBox()->isVisible());
    EXPECT_FALSE(f.window.doNotScanBox()->isVisible());
    // Hidden during the run, the operator's choice still counts.
    f.window.manualFirmwareBox()->setChecked(true);
    EXPECT_TRUE(f.tool.options.CBman.checked);
}

TEST(MainWindow, EscStopsOnlyWhileStopIsEnabled) {
    WindowFixture f;
    AllEnable(f.tool, false);
    QTest::keyClick(&f.window, Qt::Key_Escape);
    // In the idle state Stop is disabled, so Escape must leave the run's flags alone.
    EXPECT_FALSE(f.tool.run.stopRequested);

    AllDisable(f.tool, true); // an automatic run: Stop disabled
    QTest::keyClick(&f.window, Qt::Key_Escape);
    EXPECT_FALSE(f.tool.run.stopRequested);

    AllDisable(f.tool, false);
    // The key goes to a child widget on purpose: Escape has to work wherever the focus is.
    QTest::keyClick(f.window.doNotScanBox(), Qt::Key_Escape); // the window sees keys first
    EXPECT_TRUE(f.tool.run.stopRequested);
    // A stop also sets the timeout flag.
    EXPECT_TRUE(f.tool.run.timedOut);
}

// Counts run starts, so a test can show that none took place. The tool holds only a pointer to it,
// so it has to be taken off the list before it goes out of scope.
struct RunCounter final : RunListener {
    void runStarted() override { ++started; }
    void runEnded() override {}
    int started = 0;
};

TEST(MainWindow, CtrlPDuringARunDoesNothing) {
    WindowFixture f;
    RunCounter counter;
    f.tool.runListeners.push_back(&counter);
    AllDisable(f.tool, false);
    QTest::keyClick(&f.window, Qt::Key_P, Qt::ControlModifier);
    // Both ways to start a run are tried, the shortcut and the button.
    QTest::mouseClick(f.window.programButton(), Qt::LeftButton);
    EXPECT_EQ(counter.started, 0);
    // The counter is destroyed before the fixture, so the tool must not keep its address.
    std::erase(f.tool.runListeners, &counter);
}

TEST(MainWindow, StopDuringAWaitEndsItAtOnce) {
    WindowFixture f;
    AllDisable(f.tool, false);
    // The click is scheduled before the wait begins and arrives 250 virtual milliseconds later, in
    // the middle of it.
    f.host.after(250, [&] { QTest::mouseClick(f.window.stopButton(), Qt::LeftButton); });
    WaitMs(f.tool, 10'000, false);
    // A wait that ran its full 10,000 ms would leave the clock far beyond this bound.
    EXPECT_LT(f.host.tickMs(), 1'000u);
    EXPECT_TRUE(f.tool.run.stopRequested);
}

TEST(MainWindow, ClosingIsRefusedWhileARunCanBeStopped) {
    WindowFixture f;
    AllDisable(f.tool, false);
    EXPECT_FALSE(f.window.close());
    EXPECT_TRUE(f.window.isVisible());
    // The idle state disables Stop, and the same close request is then accepted.
    AllEnable(f.tool, false);
    EXPECT_TRUE(f.window.close());
}

TEST(MainWindow, WithoutFirmwareNothingCanRunOrBeStoppedAndTheWindowCloses) {
    // Tried with and without a port argument, as both start-ups have to end in the same state.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"1"}}) {
        const std::string shown = args.empty() ? "no arguments" : "port " + args[0];
        WindowFixture f;
        TempDir dir;
        // The container is written without entries, so start-up finds no firmware.
        f.tool.executablePath = writeContainer(dir / "isp", {});
        f.tool.args = args;
        startCommandLineRun(f.tool, startUp(f.tool));
        EXPECT_EQ(f.tool.run.exitCode, 1u) << shown;
        EXPECT_FALSE(f.window.programButton()->isEnabled()) << shown;
        EXPECT_FALSE(f.window.stopButton()->isEnabled()) << shown;
        EXPECT_TRUE(pictureMatches(*f.window.stopButton())) << shown;
        // Neither Program nor Stop is enabled here, so closing is the one way out and must not be
        // refused.
        EXPECT_TRUE(f.window.close()) << shown;
    }
}

TEST(MainWindow, KeepAliveTimerRunsWhileAQuestionIsOpen) {
    WindowFixture f;
    KeepAliveStart(f.tool);
    // The test compares with this starting count, so ticks made before the question do not matter.
    const auto ticksBefore = f.tool.link.idleTicks;
    bool timedOut = false;
    f.answerNextDialog([&](QDialog& box) {
        // Answers as soon as the timer has ticked twice behind the open question.
        auto* poll = new QTimer(&box);
        QObject::connect(poll, &QTimer::timeout, &box, [&] {
            if (f.tool.link.idleTicks >= ticksBefore + 2) box.accept();
        });
        poll->start(10);
        // A deadline of 20 seconds rejects the question, so a silent timer fails the test instead
        // of hanging it. The box is the timer's context, so nothing fires once the box is gone.
        QTimer::singleShot(20'000, &box, [&] {
            timedOut = true;
            box.reject();
        });
    });
    // Returns only when the handler has closed the box, so the ticks counted after it include
    // those made while it was open.
    f.tool.op.ask({"Continue?", QuestionType::Confirmation, QuestionButtons::YesNo});
    EXPECT_FALSE(timedOut) << "the keep-alive timer did not tick while the question was open";
    EXPECT_GE(f.tool.link.idleTicks, ticksBefore + 2);
    KeepAliveStop(f.tool);
}

TEST(MainWindow, VersionLabelShowsBothLines) {
    WindowFixture f;
    f.tool.op.setVersionLabel("Keypad KP-021\r\nv3.00 2026-01-01");
    // The carriage return is dropped and the line feed kept, which leaves two lines.
    EXPECT_EQ(f.window.versionLabel()->text(), "Keypad KP-021\nv3.00 2026-01-01");
}

} // namespace
} // namespace isp::test

namespace isp::test {
namespace ISP_TEST_FILE {

TEST(MainWindow, UsbPickListPicksOnlyByDoubleClickOrEnter) {
    struct Case {
        const char* action;
        std::function<void(QListWidget&)> act;
        // The position of the picked line, or empty when the action must not pick.
        std::optional<std::size_t> pick;
    };
    auto clickOn = [](QListWidget& list, int row, bool twice) {
        // The item's rectangle is in viewport coordinates, so the clicks go to the viewport and
        // not to the list itself.
        const QPoint at = list.visualItemRect(list.item(row)).center();
        // A double click reaches a widget as a click followed by the double-click event.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        if (twice) QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    };
    const Case cases[] = {
        {"nothing", [](QListWidget&) {}, std::nullopt},
        {"a single click", [&](QListWidget& list) { clickOn(list, 1, false); }, std::nullopt},
        {"a double click", [&](QListWidget& list) { clickOn(list, 1, true); }, 1},
        {"Enter", [](QListWidget& list) { QTest::keyClick(&list, Qt::Key_Return); }, 0},
        {"Down, then Enter",
         [](QListWidget& list) {
             // Row 0 is current though not selected, so Down moves to row 1 and Enter picks 1.
             // Enter alone picks 0. The two cases use different key codes, Return and the keypad's
             // Enter, and both must pick.
             QTest::keyClick(&list, Qt::Key_Down);
             QTest::keyClick(&list, Qt::Key_Enter);
         },
         1},
    };
    WindowFixture f;
    QListWidget* list = f.window.usbList();
    for (const Case& c : cases) {
        // The list is shown afresh for each case, and the checks below confirm that no selection
        // is left over from the case before.
        f.tool.op.showUsbList({"Keypad KP-041 #0001", "Keypad KP-041 #0002", "Keypad KP-041 #0003"});
        ASSERT_TRUE(list->isVisible()) << c.action;
        ASSERT_EQ(list->count(), 3) << c.action;
        // Ready for the keyboard, with nothing picked yet.
        EXPECT_EQ(f.window.focusWidget(), list) << c.action;
        EXPECT_EQ(list->currentRow(), 0) << c.action;
        EXPECT_TRUE(list->selectedItems().isEmpty()) << c.action;
        c.act(*list);
        EXPECT_EQ(f.tool.op.takeUsbPick(), c.pick) << c.action;
        // Taking a pick clears it, so one choice cannot be acted on twice.
        EXPECT_FALSE(f.tool.op.takeUsbPick()) << c.action << ": taken once";
    }
    f.tool.op.hideUsbList();
    EXPECT_FALSE(list->isVisible());
}

TEST(MainWindow, UsbPickListGrowsUpwardsUntilItReachesTheConsoleThenScrolls) {
    WindowFixture f;
    QListWidget* list = f.window.usbList();
    const QRect console = f.window.console()->geometry();
    // The bottom edge is the fixed point while the list grows. QRect counts it as top + height -
    // 1, hence the + 1 in the last case's height.
    const int bottom = list->geometry().bottom();
    struct Case {
        int devices;
        int height;
    };
    // Two devices fit its own height; each further one adds a line of 14 pixels, until it
    // would come closer than 20 pixels to the console.
    for (const Case c : {Case{2, 32}, Case{3, 46}, Case{10, 144}, Case{40, bottom + 1 - (console.top() + 20)}}) {
        // Ten devices take 32 + 8 * 14 = 144 pixels. Forty would need 564, so the gap below the
        // console limits them instead.
        std::vector<std::string> names;
        for (int i = 0; i < c.devices; ++i) names.push_back("Keypad KP-041 #" + std::to_string(i + 1));
        f.tool.op.showUsbList(names);
        EXPECT_EQ(list->geometry().bottom(), bottom) << c.devices;
        EXPECT_EQ(list->height(), c.height) << c.devices;
        EXPECT_GE(list->geometry().top(), console.top() + 20) << c.devices;
    }
    // Checked after the loop, while the list still holds the forty devices of the last case.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "forty devices do not fit: the list scrolls";
}

} // namespace
} // namespace isp::test
