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
namespace ISP_TEST_FILE {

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

/// The window with a type-12 device on COM1 that holds 1.00 and takes the carried 1.01, and a
/// technician who picks COM1 and says yes to every question.
struct WindowWithDevice : WindowFixture {
    static constexpr std::uint16_t kType = 12;

    explicit WindowWithDevice(std::vector<std::string> args = {}) {
        host.onTick([this](std::uint32_t) { device.poll(); });
        host.after(60 * 60 * 1000, [this] { tool.run.requestStop(); });
        tool.executablePath = writeContainer(dir / "isp", {entry(newer)});
        tool.args = std::move(args);
        window.onDialogShown([this](QDialog& d) {
            QTimer::singleShot(0, &d, [&d, this] { answerLikeATechnician(d, dialogs); });
        });
    }

    Bytes older = sizedImage(29'632, kType, "1.00", 1);
    Bytes newer = sizedImage(29'632, kType, "1.01", 2);
    sim::Device device{host, line.device(), tool.settings, updatingDevice(kType, older, newer)};
    TempDir dir;
    std::vector<std::string> dialogs; ///< the captions of the dialogs shown, in order
};

TEST(WindowRun, ProgramButtonUpdatesTheDevice) {
    WindowWithDevice f;
    ConsoleTranscript transcript;
    f.tool.console.attach(transcript);

    startCommandLineRun(f.tool, startUp(f.tool));
    ASSERT_TRUE(f.window.programButton()->isEnabled());
    QTest::mouseClick(f.window.programButton(), Qt::LeftButton);

    ASSERT_FALSE(f.dialogs.empty());
    EXPECT_EQ(f.dialogs.front(), "Choose port");
    bool success = false;
    std::string console;
    for (const auto& line : transcript.lines) {
        success = success || line.status == "firmware successfully updated";
        console += line.text + " | " + line.status + "\n";
    }
    EXPECT_TRUE(success) << console;
    EXPECT_TRUE(f.device.memory() == f.newer);
    EXPECT_EQ(f.tool.run.exitCode & 0xFFu, 6u);
    EXPECT_TRUE(f.window.programButton()->isEnabled()); // idle again
    f.tool.console.detach(transcript);
}

TEST(WindowRun, ClosingTheWindowMidWriteIsRefusedAndTheRunCompletes) {
    // A technician's run, and a station's whose Stop is locked: neither is cut short.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1"}, std::vector<std::string>{"1", "AUTO"}}) {
        const std::string shown = args.size() == 1 ? "manual run" : "automatic run";
        WindowWithDevice f(args);
        std::optional<bool> closed;
        f.host.onTick([&](std::uint32_t) {
            if (!closed && f.device.counters().blocksWritten >= 3) closed = f.window.close();
        });

        startCommandLineRun(f.tool, startUp(f.tool));

        ASSERT_TRUE(closed) << shown << ": the run never wrote";
        EXPECT_FALSE(*closed) << shown;
        EXPECT_TRUE(f.window.isVisible()) << shown;
        EXPECT_EQ(f.tool.run.exitCode & 0xFFu, 6u) << shown;
        EXPECT_TRUE(f.device.memory() == f.newer) << shown;
    }
}

} // namespace
} // namespace isp::test
