#pragma once
#include <cstdint>
#include <span>

namespace isp {

struct LinkSession;

/// Sends `payload` to the current device in the frame of its family (FrameKindOf of
/// `run.deviceType`) on the serial port. The addressed and checked families first forget the
/// reply being collected and drain the receive path, so every reply read after this belongs
/// to this frame. With `pauseMs`, incoming bytes are discarded for that long before the last
/// byte goes out (text and Vg frames go out at once). Returns false, sending nothing, when
/// the payload is too long for the family: a device must never see a truncated command.
bool SendFrame(LinkSession& session, std::span<const std::uint8_t> payload, std::uint16_t pauseMs);

} // namespace isp
