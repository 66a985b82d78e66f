#pragma once
#include <cstdint>

namespace isp {

struct LinkSession;

/// What a wait does by time alone, so that a pass can sleep until then instead of waking every
/// millisecond to look: a pass sleeps until an event (bytes on the port, a USB report or
/// device, Stop, a timer, a window or terminal event), the countdown running out, or the
/// earliest time stated here, whichever comes first.
class Wake {
public:
    static constexpr std::uint32_t kNever = 0xFFFF'FFFFu;

    /// Nothing but an event, or the countdown running out, ends the wait.
    static constexpr Wake onEvent() { return {}; }
    /// The wait ends once the countdown has fallen below `ms`: the usual
    /// `while (run.timeoutMs >= ms)`.
    static constexpr Wake countdownBelow(std::uint32_t ms) { return Wake{}.orCountdownBelow(ms); }
    /// The wait has something to do `ms` from now (a poll, a pause's end, the next step of a
    /// progress display).
    static constexpr Wake after(std::uint32_t ms) { return Wake{}.orAfter(ms); }
    /// Nothing to sleep for: the pass runs what is pending and returns (a loop that does its
    /// waiting elsewhere, in a pause or a sleep of its own).
    static constexpr Wake atOnce() { return after(0); }

    /// Whichever comes first.
    [[nodiscard]] constexpr Wake orCountdownBelow(std::uint32_t ms) const {
        Wake w = *this;
        if (w.countdownBelow_ == kNever || ms > w.countdownBelow_) w.countdownBelow_ = ms;
        return w;
    }
    [[nodiscard]] constexpr Wake orAfter(std::uint32_t ms) const {
        Wake w = *this;
        if (ms < w.afterMs_) w.afterMs_ = ms;
        return w;
    }

    /// The wait needs `bytes` more bytes from the serial line and found none waiting. They
    /// cannot all be there before the line has carried them, after whatever the tool is still
    /// sending, so a pass first holds off that long (at most `kMaxHoldOffMs`) and then takes
    /// them with one wake-up instead of one per byte. The reaction to the last byte stays
    /// immediate: the hold-off ends no later than it could have arrived.
    [[nodiscard]] constexpr Wake needingBytes(std::uint32_t bytes) const {
        Wake w = *this;
        w.bytesNeeded_ = bytes;
        return w;
    }

    /// The countdown value below which the wait ends; kNever when it states none.
    [[nodiscard]] constexpr std::uint32_t countdownBelowMs() const { return countdownBelow_; }
    /// Milliseconds from the start of the pass; kNever when it states none.
    [[nodiscard]] constexpr std::uint32_t afterMs() const { return afterMs_; }
    /// Serial bytes the wait still needs; 0 when it states none.
    [[nodiscard]] constexpr std::uint32_t bytesNeeded() const { return bytesNeeded_; }

    /// The longest hold-off: short enough that a Stop or a window event waiting behind it goes
    /// unnoticed.
    static constexpr std::uint32_t kMaxHoldOffMs = 20;

private:
    std::uint32_t countdownBelow_ = kNever;
    std::uint32_t afterMs_ = kNever;
    std::uint32_t bytesNeeded_ = 0;
};

/// One pass of every wait: lets pending events run (Stop, timers, device notifications) and
/// the USB link take its input and look for devices that came or went, sleeping first until
/// something can have happened (see `Wake`); then counts the milliseconds since the previous
/// pass down from `run.timeoutMs`. The time slept with nothing to do counts in full; the rest
/// (handlers, the caller's own work, a stalled event loop) counts at most 100 ms, so a long
/// stall cannot eat a whole time-out. A countdown that runs out sets `run.timedOut` and stays
/// armed at 1, so later passes keep it set; a countdown of 0 is no limit and never times out.
void Pump(LinkSession& tool, Wake wake);

/// A pass for a wait that states nothing about its time: it returns within about a
/// millisecond, like the busy loop it stands for. Prefer stating the wake.
void Pump(LinkSession& tool);

/// How often a wait that shows its progress in whole percent of `totalMs` has a new step to show.
[[nodiscard]] constexpr std::uint32_t progressStepMs(std::uint32_t totalMs) { return totalMs / 100 + 1; }

} // namespace isp
