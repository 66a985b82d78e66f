// Pictures of the window and its dialogs for the documentation: a simulated device is
// updated through the window in virtual time, and every dialog is photographed as it opens.
// Usage: gui_screenshots OUTPUT_FOLDER (scripts/screenshots.sh runs it under Xvfb).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "app/Startup.h"
#include "gui/WindowFixture.h"
#include "sim/Device.h"
#include "support/CommandLineRun.h"
#include "ui/qt/TAMImage.h"
#include "ui/qt/TISP_CH.h"
#include "ui/qt/TISP_INFO.h"
#include "ui/qt/TISP_RS.h"

using namespace isp;
using namespace isp::test;

namespace {

// Runs one simulated firmware update through the window and writes PNG pictures of it into the
// folder named on the command line. The device is polled on the ticks of a virtual host, a second
// tick callback waits for the halfway picture, and a dialog callback photographs the dialogs it
// knows and answers them. These callbacks must be registered before the Program button is clicked,
// because the update runs inside that click. The last two dialogs are then opened directly,
// without a run.
void save(QWidget& widget, const std::filesystem::path& file) {
    if (!widget.grab().save(QString::fromStdString(file.string()))) std::cerr << "could not write " << file << "\n";
    else std::cout << file.string() << "\n";
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already taken the options Qt knows out of argc and argv, so only the
    // program's own arguments are counted here.
    if (argc != 2) {
        std::cerr << "usage: gui_screenshots OUTPUT_FOLDER\n";
        return 64;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    constexpr std::uint16_t kType = 12;
    const Bytes older = sizedImage(63'424, kType, "1.00", 1);
    const Bytes newer = sizedImage(63'424, kType, "1.01", 2);
    WindowFixture f;
    sim::Device device(f.host, f.line.device(), f.tool.settings, updatingDevice(kType, older, newer));
    f.host.onTick([&](std::uint32_t) { device.poll(); });
    TempDir dir;
    f.tool.executablePath = writeContainer(dir / "isp", {entry(newer), entry(sizedImage(63'424, 13, "2.04", 3))});
    startCommandLineRun(f.tool, startUp(f.tool));
    f.window.show();
    save(f.window, out / "window-idle.png");

    // The window halfway through writing.
    bool runShot = false;
    f.host.onTick([&](std::uint32_t) {
        const std::string& status = f.tool.console.LastStatus();
        // The status must be a number with a percent sign: "42%" passes the size and '%' tests,
        // and std::stoi reads 42 from it. runShot keeps later ticks from replacing the picture.
        if (!runShot && f.tool.console.LastText().starts_with("Programming") && status.size() > 1 &&
            status.back() == '%' && std::stoi(status) >= 40) {
            runShot = true;
            save(f.window, out / "window-run.png");
        }
    });
    f.window.onDialogShown([&](QDialog& dialog) {
        // The zero timer answers the dialog from the event loop, after this callback has returned.
        // With the dialog as its context, the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&] {
            if (auto* ports = dynamic_cast<TISP_RS*>(&dialog)) {
                ports->portButtons().at(1)->click();
                save(dialog, out / "dialog-port.png");
                ports->okButton()->click();
            } else if (auto* choice = dynamic_cast<TISP_CH*>(&dialog)) {
                choice->list()->setCurrentIndex(0);
                save(dialog, out / "dialog-choice.png");
                choice->okButton()->click();
            } else if (auto* box = dynamic_cast<QMessageBox*>(&dialog)) {
                save(dialog, out / "dialog-question.png");
                if (auto* yes = box->button(QMessageBox::Yes)) yes->click();
                else box->accept();
            } else {
                dialog.accept();
            }
        });
    });
    f.window.manualFirmwareBox()->setChecked(true);
    f.window.programButton()->click();
    save(f.window, out / "window-done.png");

    // The card address and information dialogs, opened on their own.
    f.window.onDialogShown([&](QDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            save(dialog, out / (dynamic_cast<TISP_INFO*>(&dialog) ? "dialog-info.png" : "dialog-address.png"));
            dialog.reject();
        });
    });
    ChoiceRequest address{"Choose card address", "", {{"auto", 255}}, 0, true};
    for (int a = 0; a <= 15; ++a) address.items.push_back({std::to_string(a), a});
    f.tool.op.choose(address);
    f.window.IinfoClick();
    // The exit code is 1 when no status of 40 % or more was seen during programming, so the
    // halfway picture is missing.
    return runShot ? 0 : 1;
}
