#include "app/qt/QtHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <climits>
#include <utility>

#include "platform/PreciseTimers.h"

namespace isp {
namespace {

// Waits that state no deadline of their own: they wait for at most this long for the next
// event, as they always did.
constexpr std::uint32_t kShortPassMs = 1;

} // namespace

QtHost::QtHost() : random_(std::random_device{}()) {
    clock_.start();
    usePreciseTimers();
    // Every event passes here first: the first one after a wait began is when it woke.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
}

QtHost::~QtHost() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

std::uint32_t QtHost::tickMs() { return static_cast<std::uint32_t>(clock_.elapsed()); }

void QtHost::sleepMs(std::uint32_t ms) { QThread::msleep(ms); }

std::uint64_t QtHost::tickUs() { return static_cast<std::uint64_t>(clock_.nsecsElapsed() / 1000); }

void QtHost::holdOffUs(std::uint32_t us) { QThread::usleep(us); }

void QtHost::processEvents() { waitForEvents(kShortPassMs); }

std::uint32_t QtHost::waitForEvents(std::uint32_t maxMs) {
    if (maxMs == 0) {
        QCoreApplication::processEvents();
        return 0;
    }
    Wait wait{clock_.nsecsElapsed()};
    Wait* const outer = std::exchange(wait_, &wait);
    // The deadline is an event like any other: its timer ends the wait when nothing else has.
    if (maxMs != kNoDeadline) armDeadline(maxMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wait_ = outer;
    const qint64 wokeNs = wait.firstEventNs >= 0 ? wait.firstEventNs : clock_.nsecsElapsed();
    return static_cast<std::uint32_t>(std::max<qint64>(0, wokeNs - wait.sinceNs) / 1'000'000);
}

void QtHost::armDeadline(std::uint32_t maxMs) {
    const qint64 spanNs = qint64{maxMs} * 1'000'000;
    const qint64 dueNs = clock_.nsecsElapsed() + spanNs;
    // A timer due a little earlier is kept: a wait for a device's answer has about the same
    // deadline as the one before it, and ending one early only makes its caller look again.
    // Not much earlier, though: a wait that ends long before its time is a wake-up for nothing.
    if (deadlineTimer_ != 0 && deadlineDueNs_ <= dueNs && deadlineDueNs_ >= dueNs - spanNs / 8) return;
    if (deadlineTimer_ != 0) killTimer(deadlineTimer_);
    deadlineTimer_ = startTimer(static_cast<int>(std::min<std::uint32_t>(maxMs, INT_MAX)), Qt::PreciseTimer);
    deadlineDueNs_ = dueNs;
}

void QtHost::timerEvent(QTimerEvent* event) {
    if (event->timerId() != deadlineTimer_) return;
    // Once is all it is for; Qt's timers repeat.
    killTimer(deadlineTimer_);
    deadlineTimer_ = 0;
}

void QtHost::wake() {
    // Posting is safe from any thread, and a posted event ends the wait of every kind of
    // event dispatcher.
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

int QtHost::watch(int fd, Readiness what, std::function<void()> ready) {
    auto* notice = new QSocketNotifier(fd, what == Readiness::Input ? QSocketNotifier::Read : QSocketNotifier::Write, this);
    connect(notice, &QSocketNotifier::activated, this, [ready = std::move(ready)] { ready(); });
    watches_[++lastId_] = notice;
    return lastId_;
}

void QtHost::unwatch(int id) {
    const auto it = watches_.find(id);
    if (it == watches_.end()) return;
    // A watch may end from its own handler: the notifier goes once that has returned.
    it->second->setEnabled(false);
    it->second->deleteLater();
    watches_.erase(it);
}

int QtHost::startTicking(std::uint32_t intervalMs, std::function<void()> tick) {
    auto* timer = new QTimer(this);
    timer->setInterval(static_cast<int>(std::min<std::uint32_t>(intervalMs, INT_MAX)));
    connect(timer, &QTimer::timeout, this, [tick = std::move(tick)] { tick(); });
    timer->start();
    tickers_[++lastId_] = timer;
    return lastId_;
}

void QtHost::stopTicking(int id) {
    const auto it = tickers_.find(id);
    if (it == tickers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    tickers_.erase(it);
}

bool QtHost::eventFilter(QObject* watched, QEvent* event) {
    if (wait_ != nullptr && wait_->firstEventNs < 0) wait_->firstEventNs = clock_.nsecsElapsed();
    return QObject::eventFilter(watched, event);
}

void QtHost::reseedRandom() { random_.seed(std::random_device{}()); }

std::uint32_t QtHost::random(std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
}

} // namespace isp
