/*
 * Drives the dialogs the way an operator would and checks both what they show and what the caller
 * gets back. Each test first registers a handler through the fixture, then makes the call that
 * opens the dialog; the handler runs from a zero-length timer once the dialog is shown, presses
 * keys or buttons, and copies what it sees into locals for the checks that follow. The handler has
 * to close the dialog, because the call under test returns only after that.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/WindowFixture.h"
#include "programming/run/ChoosePort.h"
#include "programming/run/Controls.h"
#include "ui/InformationText.h"
#include "ui/qt/TAMImage.h"
#include "ui/qt/TISP_CH.h"
#include "ui/qt/TISP_EXP.h"
#include "ui/qt/TISP_INFO.h"
#include "ui/qt/TISP_RS.h"

namespace isp::test {
namespace ISP_TEST_FILE {

TEST(PortDialog, CancelClearsTheOptionsAndStopsTheRun) {
    WindowFixture f;
    f.tool.run.deviceType = 12; // offers slow mode and restart
    // The three options start ticked so that the cleared state after Cancel is a real change.
    f.tool.options.CBslow = {true, true};
    f.tool.options.CBrst = {true, true};
    f.tool.options.CBman = {true, true};
    bool shown = false;
    f.answerNextDialog([&](QDialog& d) {
        shown = dynamic_cast<TISP_RS*>(&d) != nullptr;
        // Escape takes the dialog's cancel path, so the run is stopped and no port is left
        // selected.
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_FALSE(ChoosePort(f.tool));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(f.tool.options.CBslow.checked);
    EXPECT_FALSE(f.tool.options.CBrst.checked);
    EXPECT_FALSE(f.tool.options.CBman.checked);
    EXPECT_TRUE(f.tool.serial.SelectedPort.empty());
    EXPECT_TRUE(f.tool.run.stopRequested);
}

TEST(PortDialog, OkNeedsAPortAndScanKeepsTheCheckedOne) {
    WindowFixture f;
    f.tool.run.deviceType = 12;
    // The start values are the opposite of what is expected, so a handler that never ran would
    // fail the test.
    bool okWithNone = true, okWithPort = false, keptAfterScan = false, slowShown = false;
    f.answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<TISP_RS&>(d);
        const auto& ports = dialog.portButtons();
        ASSERT_EQ(ports.size(), 3u); // "&none", COM1, COM2
        EXPECT_TRUE(ports[0]->isChecked());
        okWithNone = dialog.okButton()->isEnabled();
        // Visibility is asked relative to the dialog, so the answer does not depend on the state
        // of the windows around it.
        slowShown = dialog.option(0)->isVisibleTo(&dialog);
        QTest::mouseClick(ports[2], Qt::LeftButton);
        okWithPort = dialog.okButton()->isEnabled();
        QTest::mouseClick(dialog.scanButton(), Qt::LeftButton);
        // The buttons are fetched again after the scan, so the check looks at those the dialog
        // holds then and not at earlier ones.
        keptAfterScan = dialog.portButtons().at(2)->isChecked();
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(ChoosePort(f.tool));
    EXPECT_FALSE(okWithNone);
    EXPECT_TRUE(okWithPort);
    EXPECT_TRUE(keptAfterScan);
    EXPECT_TRUE(slowShown);
    EXPECT_EQ(f.tool.serial.SelectedPort, "COM2");
    EXPECT_EQ(f.tool.run.serialChosen, 1);
}

TEST(PortDialog, WithoutScanningThereIsNoScanButton) {
    WindowFixture f;
    f.tool.options.CBdonotscan = {true, true};
    bool scanShown = true;
    std::size_t enabledPorts = 0;
    f.answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<TISP_RS&>(d);
        scanShown = dialog.scanButton()->isVisibleTo(&dialog);
        for (auto* b : dialog.portButtons()) enabledPorts += b->isEnabled() ? 1 : 0;
        dialog.reject();
    });
    // The result is ignored: this test is about how the dialog looks, and the handler rejects it.
    ChoosePort(f.tool);
    EXPECT_FALSE(scanShown);
    EXPECT_EQ(enabledPorts, 3u);
}

TEST(PortDialog, APortChosenAlreadyIsNotAskedFor) {
    WindowFixture f;
    // A port set beforehand lets ChoosePort succeed without asking.
    f.tool.serial.SelectedPort = "COM1";
    bool shown = false;
    // Should a dialog appear after all, the handler closes it, so the test reports a failure
    // instead of waiting for an answer.
    f.answerNextDialog([&](QDialog& d) {
        shown = true;
        d.reject();
    });
    EXPECT_TRUE(ChoosePort(f.tool));
    EXPECT_FALSE(shown);
}

TEST(ChoiceDialog, StartsWithoutSelectionOrWithThePreselectedItem) {
    WindowFixture f;
    const ChoiceRequest firmware{"Choose firmware", "File contains several firmwares. Please choose firmware to use.",
                                 {{"Keypad KP-021 v3.00", 1}, {"Keypad KP-022 v1.00", 2}}};
    f.answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<TISP_CH&>(d);
        // An index of -1 means that no line is current.
        EXPECT_EQ(dialog.list()->currentIndex(), -1);
        EXPECT_EQ(dialog.size(), QSize(488, 210));
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    const ChoiceAnswer nothing = f.tool.op.choose(firmware);
    // OK without a selection is accepted but carries no index, so a caller has to look at both
    // fields.
    EXPECT_TRUE(nothing.accepted);
    EXPECT_FALSE(nothing.selected);

    // The 2 after the items preselects by position: it is the third item, "1".
    ChoiceRequest address{"Choose card address", "", {{"auto", 255}, {"0", 0}, {"1", 1}}, 2, true};
    f.answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<TISP_CH&>(d);
        EXPECT_EQ(dialog.size(), QSize(256, 174));
        dialog.okButton()->click();
    });
    const ChoiceAnswer preselected = f.tool.op.choose(address);
    EXPECT_TRUE(preselected.accepted);
    // The answer is the item's position, 2, and not the value 1 stored with it.
    EXPECT_EQ(preselected.selected, std::optional<std::size_t>(2));

    // Cancelling wins over the preselection: the same request is now not accepted.
    f.answerNextDialog([&](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_FALSE(f.tool.op.choose(address).accepted);
}

TEST(InformationWindow, ShowsTheVersionsInOneColumnAndFitsThem) {
    WindowFixture f;
    f.tool.firmware.list = {{"Abcd v1.00", ""}, {"Abcdefg v2.10", ""}};
    f.tool.run.choice.multiFirmware = true;
    AllEnable(f.tool, false);
    QString shownText;
    QSize shownSize;
    bool programDisabled = false;
    f.answerNextDialog([&](QDialog& d) {
        auto& window = dynamic_cast<TISP_INFO&>(d);
        shownText = window.text()->toPlainText();
        shownSize = window.size();
        // Read while the window is open; the check at the end shows that the button comes back
        // once it closes.
        programDisabled = !f.window.programButton()->isEnabled();
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    QTest::keyClick(&f.window, Qt::Key_I, Qt::ControlModifier);
    // Names are padded to the longest one plus a space: "Abcdefg" has 7 letters, so "Abcd" gets 4
    // spaces and both versions start in the ninth column.
    EXPECT_EQ(shownText, "Abcd    v1.00\nAbcdefg v2.10");
    // Each line has 13 characters, giving 9 * 13 + 10 = 127 wide; two lines plus one spare give 17
    // * 3 + 10 = 61 high.
    EXPECT_EQ(shownSize, QSize(9 * 13 + 10, 17 * 3 + 10));
    EXPECT_TRUE(programDisabled);
    EXPECT_TRUE(f.window.programButton()->isEnabled());
}

} // namespace
} // namespace isp::test

namespace isp::test {
namespace ISP_TEST_FILE {

TEST(ExpanderDialog, AllAndNoneChangeOnlyTheEnabledLinesAndTheDialogGrowsWithThem) {
    WindowFixture f;
    CheckListRequest request{"Choose which ones you want to update", {}};
    for (int i = 0; i < 6; ++i) request.items.push_back({"Expander " + std::to_string(i), i, i != 2, i == 2});
    std::vector<Qt::CheckState> afterNone, afterAll;
    int listHeight = 0;
    f.answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<TISP_EXP&>(d);
        listHeight = dialog.list()->height();
        const auto states = [&] {
            std::vector<Qt::CheckState> out;
            for (int i = 0; i < dialog.list()->count(); ++i) out.push_back(dialog.list()->item(i)->checkState());
            return out;
        };
        dialog.noneButton()->click();
        afterNone = states();
        dialog.allButton()->click();
        afterAll = states();
        // Unticking one line after All shows that the answer follows the single ticks and not the
        // last button pressed.
        dialog.list()->item(0)->setCheckState(Qt::Unchecked);
        dialog.okButton()->click();
    });
    const CheckListAnswer answer = f.tool.op.chooseChecked(request);
    // Six lines give 68 + 96 - 64 = 100 pixels.
    EXPECT_EQ(listHeight, 68 + 16 * 6 - 64);
    // The disabled line (2) keeps its tick through None and All.
    EXPECT_EQ(afterNone, (std::vector<Qt::CheckState>{Qt::Unchecked, Qt::Unchecked, Qt::Checked, Qt::Unchecked,
                                                      Qt::Unchecked, Qt::Unchecked}));
    EXPECT_EQ(afterAll, std::vector<Qt::CheckState>(6, Qt::Checked));
    ASSERT_TRUE(answer.accepted);
    // The answer has one flag for each line in request order, the disabled line included.
    EXPECT_EQ(answer.checked, (std::vector<bool>{false, true, true, true, true, true}));

    f.answerNextDialog([&](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_FALSE(f.tool.op.chooseChecked(request).accepted);
}

} // namespace
} // namespace isp::test
