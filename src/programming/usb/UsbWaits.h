#pragma once
#include <cstdint>
#include <string_view>

namespace isp {

class Tool;

/// Gathers reply bytes for up to `ms` until they hold `text`. False when they did not, or on a
/// stop (`run.timedOut` then tells).
bool AwaitReplyText(Tool& tool, std::string_view text, std::uint32_t ms);

/// The selected USB device is about to restart: lets it go (so its leaving stops nothing) and
/// waits up to `limitMs` for a device of the same name to come back and be selected again.
/// False with `run.timedOut` set when none came back in time, or on a stop.
bool AwaitUsbReturn(Tool& tool, std::uint32_t limitMs);

} // namespace isp
