/*
 * Measures the time since the last valid answer and, in automatic mode only, turns too long a
 * silence into the end of the run. A loop calls `answered` on success and `exhausted` after a
 * fruitless try, and passes its wake through `bound` so that a sleeping pass returns in time to
 * ask. `exhausted` and `giveUp` share `end`, which reports once and requests the stop.
 */
#include "link/session/DeviceAnswerLimit.h"

#include <utility>

#include "link/session/LinkSession.h"

namespace isp {

DeviceAnswerLimit::DeviceAnswerLimit(LinkSession& session, std::string missing, ResultClass failure)
    : session_(session), missing_(std::move(missing)), failure_(failure), since_(session.host.tickMs()) {}

void DeviceAnswerLimit::answered() { since_ = session_.host.tickMs(); }

bool DeviceAnswerLimit::exhausted() {
    const std::uint32_t limitMs = session_.settings.unattended.answerLimitMs;
    // The unsigned difference stays right when the tick counter wraps past zero.
    if (!session_.run.autoMode || session_.host.tickMs() - since_ < limitMs) return false;
    // Rounds up to whole seconds: 1500 ms is reported as 2 s.
    return end(missing_ + " in " + std::to_string((limitMs + 999) / 1000) + " s");
}

Wake DeviceAnswerLimit::bound(Wake wake) const {
    if (!session_.run.autoMode || ended_) return wake;
    const std::uint32_t passed = session_.host.tickMs() - since_;
    const std::uint32_t limitMs = session_.settings.unattended.answerLimitMs;
    // With a limit of 5000 ms and 4200 ms gone the pass sleeps at most 800 ms; past the limit it
    // does not sleep.
    return wake.orAfter(passed < limitMs ? limitMs - passed : 0);
}

bool DeviceAnswerLimit::giveUp() { return session_.run.autoMode && end(missing_); }

bool DeviceAnswerLimit::end(const std::string& line) {
    if (ended_) return true; // said once
    ended_ = true;
    LinkRunState& run = session_.run;
    session_.console.AMstatus("no answer", 0, AttrBoldRed);
    session_.console.AMadd(line);
    run.exitCode = static_cast<std::uint32_t>(failure_);
    run.requestStop();
    return true;
}

std::optional<DeviceAnswerLimit> LimitOnceEntered(LinkSession& session, std::string missing) {
    if (!session.run.ispEntered) return std::nullopt;
    return std::optional<DeviceAnswerLimit>(std::in_place, session, std::move(missing));
}

Wake bound(Wake wake, const std::optional<DeviceAnswerLimit>& limit) { return limit ? limit->bound(wake) : wake; }

} // namespace isp
