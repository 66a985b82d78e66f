#include "app/qt/QtHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace isp {

QtHost::QtHost() : random_(std::random_device{}()) {
    clock_.start();
    wake_.setSingleShot(true);
    wake_.setInterval(1);
}

std::uint32_t QtHost::tickMs() { return static_cast<std::uint32_t>(clock_.elapsed()); }

void QtHost::sleepMs(std::uint32_t ms) { QThread::msleep(ms); }

void QtHost::processEvents() {
    // Wait for the next event, but never longer than the wake timer: waits stay responsive
    // without spinning a core.
    wake_.start();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

void QtHost::reseedRandom() { random_.seed(std::random_device{}()); }

std::uint32_t QtHost::random(std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
}

} // namespace isp
