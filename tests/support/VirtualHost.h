#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Host.h"

namespace isp::test {

/// A host whose clock moves only when the code waits: every pump advances it by 1 ms and
/// runs the hooks (simulated devices, scripted events), so long waits cost nothing and every
/// time-out is exact and repeatable.
///
/// Asked to (`sleepUntilDue`), its waits sleep as the program's do: until their limit or until
/// something is due, whichever comes first.
class VirtualHost final : public Host {
public:
    std::uint32_t tickMs() override { return now_; }
    void sleepMs(std::uint32_t ms) override { advance(ms); }
    void processEvents() override {
        ++pumps_;
        advance(1);
        for (auto& handler : eventHandlers_) handler();
    }
    std::uint32_t waitForEvents(std::uint32_t maxMs) override {
        if (!nextDue_) return Host::waitForEvents(maxMs);
        ++pumps_;
        std::uint32_t ms = maxMs;
        auto until = [this](std::uint32_t at) {
            const auto d = static_cast<std::int32_t>(at - now_);
            return d > 0 ? static_cast<std::uint32_t>(d) : 0u;
        };
        for (const Event& e : events_) ms = std::min(ms, until(e.timeMs));
        if (const auto due = nextDue_()) ms = std::min(ms, until(*due));
        // Nothing can ever happen: the program would sleep for good. Count it and go on.
        if (ms == kNoDeadline) {
            ++sleptForGood_;
            ms = 1;
        }
        advance(ms);
        return ms;
    }
    /// Only noted: bytes on a simulated line arrive by the millisecond, so a hold-off shorter
    /// than that would change nothing a test can see.
    void holdOffUs(std::uint32_t us) override { heldOffUs_.push_back(us); }
    void reseedRandom() override { state_ = 0x2545F491u; }
    std::uint32_t random(std::uint32_t bound) override {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % bound;
    }

    /// Called at every round of events, after the clock moved: what an event loop delivers
    /// (timers, window handlers), so never while the code sleeps.
    void onEvents(std::function<void()> handler) { eventHandlers_.push_back(std::move(handler)); }
    /// Called with the new time after every advance.
    void onTick(std::function<void(std::uint32_t)> hook) { hooks_.push_back(std::move(hook)); }
    /// Runs `event` once when the clock reaches `timeMs` (at the next advance when that time
    /// has passed already). The clock stops at that time for it, so a long sleep does not
    /// skip it; events due at the same time run in the order they were scheduled.
    void at(std::uint32_t timeMs, std::function<void()> event) {
        events_.push_back({timeMs, std::move(event)});
    }
    /// Runs `event` `delayMs` from now.
    void after(std::uint32_t delayMs, std::function<void()> event) { at(now_ + delayMs, std::move(event)); }
    void setTime(std::uint32_t ms) { now_ = ms; }
    [[nodiscard]] unsigned long pumps() const { return pumps_; }

    /// From now on a wait sleeps until its limit, a scheduled event, or the time `nextDue`
    /// names (the next byte on a simulated line, a simulated device's next timer; nothing
    /// when none is pending), and returns the time it slept.
    void sleepUntilDue(std::function<std::optional<std::uint32_t>()> nextDue) { nextDue_ = std::move(nextDue); }
    /// Waits that had neither a limit nor anything to wait for: the program would hang there.
    [[nodiscard]] unsigned long sleptForGood() const { return sleptForGood_; }
    /// Each hold-off asked for, in microseconds.
    [[nodiscard]] const std::vector<std::uint32_t>& heldOff() const { return heldOffUs_; }

private:
    struct Event {
        std::uint32_t timeMs;
        std::function<void()> run;
    };

    void advance(std::uint32_t ms) {
        const std::uint32_t target = now_ + ms;
        while (runNextEvent(target)) {
        }
        now_ = target;
        for (auto& h : hooks_) h(now_);
    }

    /// Moves the clock to the earliest event due by `target` and runs it; false when none is.
    bool runNextEvent(std::uint32_t target) {
        // Distances from now, as signed 32-bit values, so the order survives the clock's wrap.
        auto distance = [this](const Event& e) { return static_cast<std::int32_t>(e.timeMs - now_); };
        const auto ms = static_cast<std::int32_t>(target - now_);
        auto next = std::min_element(events_.begin(), events_.end(),
                                     [&](const Event& a, const Event& b) { return distance(a) < distance(b); });
        if (next == events_.end() || distance(*next) > ms) return false;
        if (distance(*next) > 0) {
            now_ = next->timeMs;
            for (auto& h : hooks_) h(now_);
        }
        auto run = std::move(next->run);
        events_.erase(next);
        run();
        return true;
    }

    std::uint32_t now_ = 0;
    std::uint32_t state_ = 0x2545F491u;
    unsigned long pumps_ = 0;
    unsigned long sleptForGood_ = 0;
    std::vector<std::uint32_t> heldOffUs_;
    std::function<std::optional<std::uint32_t>()> nextDue_;
    std::vector<std::function<void(std::uint32_t)>> hooks_;
    std::vector<std::function<void()>> eventHandlers_;
    std::vector<Event> events_;
};

} // namespace isp::test
