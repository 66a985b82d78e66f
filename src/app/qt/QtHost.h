#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <random>

#include "platform/Host.h"

namespace isp {

/// The host of the real program: Qt's event loop, a steady clock, the system's randomness.
class QtHost final : public Host {
public:
    QtHost();
    std::uint32_t tickMs() override;
    void sleepMs(std::uint32_t ms) override;
    void processEvents() override;
    void reseedRandom() override;
    std::uint32_t random(std::uint32_t bound) override;

private:
    QElapsedTimer clock_;
    QTimer wake_; ///< bounds the wait for the next event to about 1 ms
    std::mt19937 random_;
};

} // namespace isp
