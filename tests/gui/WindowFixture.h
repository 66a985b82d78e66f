#pragma once
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

#include "app/qt/TispFORM.h"
#include "config/Settings.h"
#include "programming/run/Tool.h"
#include "sim/SerialLine.h"
#include "support/VirtualHost.h"

namespace isp::test {

/// The main window with a tool in virtual time, its serial ports on a simulated line
/// ("COM1" and "COM2" answer).
struct WindowFixture {
    WindowFixture() {
        line.host().answerTo({"COM1", "COM2"});
        tool.serial.attach(line.host());
        host.onTick([this](std::uint32_t) { line.service(); });
        window.attach(tool);
        window.show();
    }

    /// Answers the next dialog the window shows with `answer`, once it is open.
    void answerNextDialog(std::function<void(QDialog&)> answer) {
        window.onDialogShown([answer = std::move(answer)](QDialog& dialog) {
            QTimer::singleShot(0, &dialog, [&dialog, answer] { answer(dialog); });
        });
    }

    VirtualHost host;
    sim::SerialLine line{host};
    TispFORM window{host};
    Tool tool{host, window, loadSettings()};
};

} // namespace isp::test
