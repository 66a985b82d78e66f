#pragma once
#include <functional>

namespace isp {

class Host;

/// Ctrl+C at the terminal (SIGINT), delivered as a call on the event loop's thread the next
/// time events are processed — inside whatever wait the run is in — never inside the signal
/// handler. While an instance lives, Ctrl+C no longer ends the process by itself; at most one
/// instance may live at a time.
class InterruptSignal final {
public:
    InterruptSignal(Host& host, std::function<void()> onInterrupt);
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

private:
    void drain();

    Host& host_;
    std::function<void()> onInterrupt_;
    int readFd_ = -1;
    int writeFd_ = -1;
    int watch_ = 0;
};

} // namespace isp
