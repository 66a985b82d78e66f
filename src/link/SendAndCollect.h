#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace isp {

class Tool;

/// The repetition below ends in an automatic run at the device answer limit
/// (`DeviceAnswerLimit`), which ends the run: nothing is returned then.
///
/// Sends `payload` (with SendCommand at level 0 when `viaCommand`, else with SendFrame
/// without a pause) and collects reply bytes until exactly `expectedLength` arrived or
/// `waitMs` passed. With `retryUntilComplete` a reply of another length sends again, for
/// as long as it takes; with `silenceOnlyRetries` as well, only a wait in which not one byte
/// came back sends again (devices answering at once garble their replies into bytes that
/// make no reply, and asking again would only garble them again). Returns the bytes
/// collected (at most 255); nothing when `run.timedOut` ended the wait. For the Crc32 family
/// while its replies carry the marker, FF goes before the payload.
std::vector<std::uint8_t> SendAndCollect(Tool& tool, std::span<const std::uint8_t> payload, bool viaCommand,
                                         std::size_t expectedLength, bool retryUntilComplete, std::uint32_t waitMs,
                                         bool silenceOnlyRetries = false);

} // namespace isp
