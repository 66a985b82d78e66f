/*
 * Ends an automatic run when the device stays silent too long. Callers report each answer with
 * answered(), shorten their waits with bound() and test exhausted(); giveUp() skips the clock.
 * Outside automatic mode none of these ends the run.
 */
#include "link/DeviceAnswerLimit.h"

#include <utility>

#include "app/Tool.h"

namespace isp {

DeviceAnswerLimit::DeviceAnswerLimit(Tool& tool, std::string missing, ResultClass failure)
    : tool_(tool), missing_(std::move(missing)), failure_(failure), since_(tool.host.tickMs()) {}

void DeviceAnswerLimit::answered() { since_ = tool_.host.tickMs(); }

bool DeviceAnswerLimit::exhausted() {
    const std::uint32_t limitMs = tool_.settings.unattended.answerLimitMs;
    if (!tool_.run.autoMode || tool_.host.tickMs() - since_ < limitMs) return false;
    // Seconds are rounded up: 1500 ms is reported as 2 s.
    return end(missing_ + " in " + std::to_string((limitMs + 999) / 1000) + " s");
}

Wake DeviceAnswerLimit::bound(Wake wake) const {
    if (!tool_.run.autoMode || ended_) return wake;
    const std::uint32_t passed = tool_.host.tickMs() - since_;
    const std::uint32_t limitMs = tool_.settings.unattended.answerLimitMs;
    // With the limit already passed the extra wait is 0, so the caller need not sleep before it
    // tests exhausted().
    return wake.orAfter(passed < limitMs ? limitMs - passed : 0);
}

bool DeviceAnswerLimit::giveUp() { return tool_.run.autoMode && end(missing_); }

bool DeviceAnswerLimit::end(const std::string& line) {
    // Later calls still return true but leave the exit code and console alone.
    if (ended_) return true; // said once
    ended_ = true;
    RunState& run = tool_.run;
    tool_.console.AMstatus("no answer", 0, AttrBoldRed);
    tool_.console.AMadd(line);
    run.exitCode = static_cast<std::uint32_t>(failure_);
    run.requestStop();
    return true;
}

std::optional<DeviceAnswerLimit> LimitOnceEntered(Tool& tool, std::string missing) {
    // Before entry there is no limit; afterwards its clock starts with this call.
    if (!tool.run.ispEntered) return std::nullopt;
    return std::optional<DeviceAnswerLimit>(std::in_place, tool, std::move(missing));
}

Wake bound(Wake wake, const std::optional<DeviceAnswerLimit>& limit) { return limit ? limit->bound(wake) : wake; }

} // namespace isp
