#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace isp {

class Tool;

/// Sends `payload` (at most 247 bytes) in a sealed packet, sealed with the sending key of the
/// settings and random bytes from the host. False, sending nothing, for a longer payload.
bool SendSealed(Tool& tool, std::span<const std::uint8_t> payload);

/// The payload of the device's next sealed packet, unsealed with the receiving key. Packets
/// whose check fails are passed over. Empty when none came before less than 200 ms of a
/// 1400 ms countdown were left, or on a stop (`run.timedOut`).
std::vector<std::uint8_t> ReceiveSealed(Tool& tool);

} // namespace isp
