#pragma once
#include <functional>
#include <vector>

#include "app/Host.h"

namespace isp::test {

/// A host whose clock moves only when the code waits: every pump advances it by 1 ms and
/// runs the hooks (simulated devices, scripted events), so long waits cost nothing and every
/// time-out is exact and repeatable.
class VirtualHost final : public Host {
public:
    std::uint32_t tickMs() override { return now_; }
    void sleepMs(std::uint32_t ms) override { advance(ms); }
    void processEvents() override {
        ++pumps_;
        advance(1);
    }
    void reseedRandom() override { state_ = 0x2545F491u; }
    std::uint32_t random(std::uint32_t bound) override {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % bound;
    }

    /// Called with the new time after every advance.
    void onTick(std::function<void(std::uint32_t)> hook) { hooks_.push_back(std::move(hook)); }
    void setTime(std::uint32_t ms) { now_ = ms; }
    [[nodiscard]] unsigned long pumps() const { return pumps_; }

private:
    void advance(std::uint32_t ms) {
        now_ += ms;
        for (auto& h : hooks_) h(now_);
    }

    std::uint32_t now_ = 0;
    std::uint32_t state_ = 0x2545F491u;
    unsigned long pumps_ = 0;
    std::vector<std::function<void(std::uint32_t)>> hooks_;
};

} // namespace isp::test
