#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <map>
#include <random>

#include "platform/Host.h"

class QSocketNotifier;
class QTimer;

namespace isp {

/// The host of the real program: Qt's event loop, a steady clock, the system's randomness.
/// Waits sleep in the event loop itself, so whatever Qt watches (the serial port, sockets,
/// timers, the window, the terminal's input and signals) ends them the moment it happens.
class QtHost final : public QObject, public Host {
public:
    /// Made after the application object, on the thread that runs its event loop.
    QtHost();
    ~QtHost() override;
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    std::uint32_t tickMs() override;
    void sleepMs(std::uint32_t ms) override;
    std::uint64_t tickUs() override;
    void holdOffUs(std::uint32_t us) override;
    void processEvents() override;
    std::uint32_t waitForEvents(std::uint32_t maxMs) override;
    void wake() override;
    int watch(int fd, Readiness what, std::function<void()> ready) override;
    void unwatch(int id) override;
    int startTicking(std::uint32_t intervalMs, std::function<void()> tick) override;
    void stopTicking(int id) override;
    void reseedRandom() override;
    std::uint32_t random(std::uint32_t bound) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    /// One `waitForEvents` in progress; they nest when a handler waits in turn.
    struct Wait {
        qint64 sinceNs;
        qint64 firstEventNs = -1; ///< when the loop first had something to deliver
    };

    /// Ends the waits no later than their deadlines, and is kept from one wait to the next
    /// while it would: a timer made and killed for every wait costs more than the wait's work.
    void armDeadline(std::uint32_t maxMs);

    QElapsedTimer clock_;
    Wait* wait_ = nullptr; ///< the innermost wait in progress
    int deadlineTimer_ = 0;  ///< 0: none armed
    qint64 deadlineDueNs_ = 0;
    int lastId_ = 0;
    std::map<int, QSocketNotifier*> watches_; ///< children of this host
    std::map<int, QTimer*> tickers_;          ///< children of this host
    std::mt19937 random_;
};

} // namespace isp
