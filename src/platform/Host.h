#pragma once
#include <cstdint>
#include <functional>

namespace isp {

/// What the core needs of the machine it runs on: time, waiting, the event loop and chance.
/// The product implements it over Qt; tests use a virtual-time host so long waits cost nothing.
class Host {
public:
    virtual ~Host() = default;

    /// Milliseconds of a steady clock. Wraps at 2^32, so callers subtract, never compare.
    virtual std::uint32_t tickMs() = 0;

    /// Returns after at least `ms` milliseconds without processing events.
    virtual void sleepMs(std::uint32_t ms) = 0;

    /// Microseconds of the same steady clock as `tickMs`, for spans shorter than a millisecond.
    virtual std::uint64_t tickUs() { return std::uint64_t{tickMs()} * 1000; }

    /// Sleeps `us` microseconds without running events, when a wait knows that nothing it waits
    /// for can happen sooner: one wake-up afterwards instead of one per arriving byte. Only for
    /// spans too short for a person to notice. A host of virtual time does nothing.
    virtual void holdOffUs(std::uint32_t us) { (void)us; }

    /// Runs pending events once (window, timers, device notifications). When nothing is
    /// pending it waits at most about 1 ms for the next one, so wait loops never spin a core.
    virtual void processEvents() = 0;

    /// `waitForEvents` without a time limit: only an event ends the wait.
    static constexpr std::uint32_t kNoDeadline = 0xFFFF'FFFFu;

    /// Sleeps until an event arrives (bytes on a port, a device's report or arrival, a window
    /// or terminal event, a timer, `wake`) or `maxMs` milliseconds have passed, then runs what
    /// arrived; 0 runs what is pending without sleeping. Returns how many of those milliseconds
    /// it slept with nothing to do, as opposed to time spent in handlers. A host without
    /// events of its own (virtual time) passes once, as `processEvents` does, and slept none.
    virtual std::uint32_t waitForEvents(std::uint32_t maxMs) {
        (void)maxMs;
        processEvents();
        return 0;
    }

    /// Ends a `waitForEvents` in progress, or the next one, at once. The one call any thread
    /// may make: a device's read thread uses it to hand over a report without delay.
    virtual void wake() {}

    /// What a watched descriptor is watched for: input to read (or its end), room to write.
    enum class Readiness : std::uint8_t { Input, Output };

    /// Calls `ready` from the waits of this host whenever the POSIX descriptor `fd` is ready
    /// for `what`, until `unwatch`. Readiness is a level: a watch whose input nobody takes
    /// ends every wait at once, so a watch is kept only while its input is taken. Returns an
    /// id above 0, or 0 where this host watches no descriptors (virtual time).
    virtual int watch(int fd, Readiness what, std::function<void()> ready) {
        (void)fd;
        (void)what;
        (void)ready;
        return 0;
    }
    /// Ends a watch; nothing for 0 or an id already ended. A watch may end itself in `ready`.
    virtual void unwatch(int id) { (void)id; }

    /// Calls `tick` from the waits of this host every `intervalMs` milliseconds, until
    /// `stopTicking`. Returns an id above 0, or 0 where this host has no clock of its own.
    virtual int startTicking(std::uint32_t intervalMs, std::function<void()> tick) {
        (void)intervalMs;
        (void)tick;
        return 0;
    }
    /// Stops a ticker; nothing for 0 or an id already stopped.
    virtual void stopTicking(int id) { (void)id; }

    /// Starts a new random sequence (each run request does).
    virtual void reseedRandom() = 0;

    /// A uniformly drawn integer in [0, bound); `bound` must be above 0.
    virtual std::uint32_t random(std::uint32_t bound) = 0;
};

} // namespace isp
