#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace isp {

/// Ctrl+C at the terminal (SIGINT), delivered as a call on the event loop's thread the next
/// time events are processed — inside whatever wait the run is in — never inside the signal
/// handler. While an instance lives, Ctrl+C no longer ends the process by itself; at most one
/// instance may live at a time.
class InterruptSignal final : public QObject {
public:
    explicit InterruptSignal(std::function<void()> onInterrupt);
    ~InterruptSignal() override;
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

private:
    void drain();

    std::function<void()> onInterrupt_;
    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace isp
