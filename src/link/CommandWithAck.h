#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace isp {

class Tool;

/// Sends a boot-loader command with SendCommand and waits for its acknowledgement "+".
/// A try waits the time-out of the image's layout (the long value for `longCommand`, the
/// erase commands); up to four tries, each retry after a new StartScrambling. When all
/// fail the operator is asked "Error - try again ?": yes repeats the whole cycle, no stops
/// the run. An automatic run asks nobody: it ends there as failed, with a console line that
/// names the command. While a stop is requested the question is skipped and the cycle
/// repeats until `run.timedOut` ends it. No result: callers read `run.timedOut`.
void CommandWithAck(Tool& tool, std::span<const std::uint8_t> payload, bool longCommand, std::uint8_t level);

/// The question after four failed tries. `replies` is the "Errors:" list of the bytes that
/// did arrive; only the layouts whose list helps the operator show it.
std::string TryAgainQuestion(std::uint32_t layout, const std::string& replies);

} // namespace isp
