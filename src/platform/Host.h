#pragma once
#include <cstdint>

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

    /// Runs pending events once (window, timers, device notifications). When nothing is
    /// pending it waits at most about 1 ms for the next one, so wait loops never spin a core.
    virtual void processEvents() = 0;

    /// Starts a new random sequence (each run request does).
    virtual void reseedRandom() = 0;

    /// A uniformly drawn integer in [0, bound); `bound` must be above 0.
    virtual std::uint32_t random(std::uint32_t bound) = 0;
};

} // namespace isp
