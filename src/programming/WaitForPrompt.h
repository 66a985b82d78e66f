#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// How a wait for the boot loader's prompt ended.
struct PromptWait {
    bool prompted = false;     ///< '?' came; otherwise `run.timedOut` is set (time-out or stop)
    std::uint8_t lastByte = 0; ///< the last byte received meanwhile; 0 when none came
};

/// The common wait for the prompt '?': discards at most one pending byte, then receives until
/// '?' comes or `limitMs` runs out (0 = no limit: only a stop ends it, or, once a boot loader
/// of this run has answered, the device answer limit of an automatic run).
PromptWait WaitForPrompt(Tool& tool, std::uint32_t limitMs);

/// The same wait without discarding anything first. With a limit, `endsBelowMs` > 0 gives up
/// once less than that is left, without setting `run.timedOut`, so a further attempt can follow.
PromptWait ReceivePrompt(Tool& tool, std::uint32_t limitMs, std::uint32_t endsBelowMs = 0);

/// The usual limit of that wait: 1200 ms, none under restart entry (the operator
/// power-cycles the device first).
std::uint32_t CommonPromptLimit(const Tool& tool);

/// Pumps for `ms` milliseconds of the host's clock without touching the countdown. False
/// when `run.timedOut` ended it early (the countdown ran out, or a stop).
bool PumpFor(Tool& tool, std::uint32_t ms);

} // namespace isp
