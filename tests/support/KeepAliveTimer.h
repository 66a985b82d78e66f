#pragma once
#include <cstdint>

#include "app/Tool.h"
#include "link/KeepAlive.h"
#include "support/VirtualHost.h"

namespace isp::test {

/// The window's 100 ms timer in virtual time: it ticks the keep-alive from inside the event
/// pump, as a timer of the event loop does, and never inside its own tick.
class KeepAliveTimer {
public:
    KeepAliveTimer(VirtualHost& host, Tool& tool) {
        host.onEvents([this, &host, &tool] {
            if (ticking_ || host.tickMs() - last_ < kIntervalMs) return;
            last_ = host.tickMs();
            ticking_ = true;
            KeepAliveTick(tool);
            ticking_ = false;
        });
    }
    KeepAliveTimer(const KeepAliveTimer&) = delete;
    KeepAliveTimer& operator=(const KeepAliveTimer&) = delete;

private:
    static constexpr std::uint32_t kIntervalMs = 100;
    std::uint32_t last_ = 0;
    bool ticking_ = false;
};

} // namespace isp::test
