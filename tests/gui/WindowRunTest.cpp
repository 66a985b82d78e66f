// A whole update driven through the window: the Program button, the port dialog answered,
// the device written, in virtual time.
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include "app/Startup.h"
#include "gui/WindowFixture.h"
#include "sim/Device.h"
#include "support/CommandLineRun.h"
#include "ui/qt/TAMImage.h"
#include "ui/qt/TISP_RS.h"

namespace isp::test {
namespace {

/// Picks the device's port in the port dialog and says yes to every question.
void answerLikeATechnician(QDialog& dialog, std::vector<std::string>& seen) {
    seen.push_back(dialog.windowTitle().toStdString());
    if (auto* ports = dynamic_cast<TISP_RS*>(&dialog)) {
        for (auto* button : ports->portButtons())
            if (button->text().remove('&') == "COM1") button->click();
        ports->okButton()->click();
        return;
    }
    if (auto* box = dynamic_cast<QMessageBox*>(&dialog)) {
        if (auto* yes = box->button(QMessageBox::Yes)) yes->click();
        else box->accept();
        return;
    }
    dialog.reject();
}

TEST(WindowRun, ProgramButtonUpdatesTheDevice) {
    constexpr std::uint16_t kType = 12;
    const Bytes older = sizedImage(29'632, kType, "1.00", 1);
    const Bytes newer = sizedImage(29'632, kType, "1.01", 2);
    WindowFixture f;
    sim::Device device(f.host, f.line.device(), f.tool.settings, updatingDevice(kType, older, newer));
    f.host.onTick([&](std::uint32_t) { device.poll(); });
    f.host.after(60 * 60 * 1000, [&] { f.tool.run.requestStop(); });
    TempDir dir;
    f.tool.executablePath = writeContainer(dir / "isp", {entry(newer)});
    ConsoleTranscript transcript;
    f.tool.console.attach(transcript);
    std::vector<std::string> dialogs;
    f.window.onDialogShown([&](QDialog& d) {
        QTimer::singleShot(0, &d, [&d, &dialogs] { answerLikeATechnician(d, dialogs); });
    });

    startCommandLineRun(f.tool, startUp(f.tool));
    ASSERT_TRUE(f.window.programButton()->isEnabled());
    QTest::mouseClick(f.window.programButton(), Qt::LeftButton);

    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.front(), "Choose port");
    bool success = false;
    std::string console;
    for (const auto& line : transcript.lines) {
        success = success || line.status == "firmware successfully updated";
        console += line.text + " | " + line.status + "\n";
    }
    EXPECT_TRUE(success) << console;
    EXPECT_TRUE(device.memory() == newer);
    EXPECT_EQ(f.tool.run.exitCode & 0xFFu, 6u);
    EXPECT_TRUE(f.window.programButton()->isEnabled()); // idle again
    f.tool.console.detach(transcript);
}

TEST(WindowRun, ClosingTheWindowMidWriteIsRefusedAndTheRunCompletes) {
    constexpr std::uint16_t kType = 12;
    const Bytes older = sizedImage(29'632, kType, "1.00", 1);
    const Bytes newer = sizedImage(29'632, kType, "1.01", 2);
    // A technician's run, and a station's whose Stop is locked: neither is cut short.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1"}, std::vector<std::string>{"1", "AUTO"}}) {
        const std::string shown = args.size() == 1 ? "manual run" : "automatic run";
        WindowFixture f;
        sim::Device device(f.host, f.line.device(), f.tool.settings, updatingDevice(kType, older, newer));
        f.host.onTick([&](std::uint32_t) { device.poll(); });
        f.host.after(60 * 60 * 1000, [&] { f.tool.run.requestStop(); });
        TempDir dir;
        f.tool.executablePath = writeContainer(dir / "isp", {entry(newer)});
        f.tool.args = args;
        std::vector<std::string> dialogs;
        f.window.onDialogShown([&](QDialog& d) {
            QTimer::singleShot(0, &d, [&d, &dialogs] { answerLikeATechnician(d, dialogs); });
        });
        std::optional<bool> closed;
        f.host.onTick([&](std::uint32_t) {
            if (!closed && device.counters().blocksWritten >= 3) closed = f.window.close();
        });

        startCommandLineRun(f.tool, startUp(f.tool));

        ASSERT_TRUE(closed) << shown << ": the run never wrote";
        EXPECT_FALSE(*closed) << shown;
        EXPECT_TRUE(f.window.isVisible()) << shown;
        EXPECT_EQ(f.tool.run.exitCode & 0xFFu, 6u) << shown;
        EXPECT_TRUE(device.memory() == newer) << shown;
    }
}

} // namespace
} // namespace isp::test
