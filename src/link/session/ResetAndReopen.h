#pragma once
#include <cstdint>
#include <span>

namespace isp {

struct LinkSession;

/// For devices whose USB serial port vanishes while they restart: sends the reset `phrase`
/// in the device's frame, then keeps closing and reopening the chosen port at 115,200 bit/s
/// until it failed to open four times in a row (the device went) and then opened four times
/// in a row (it is back). The port is left open. Gives up with `run.timedOut` set when the
/// device has not gone and come back within about 24 s, or on a stop.
void ResetAndReopen(LinkSession& session, std::span<const std::uint8_t> phrase);

} // namespace isp
