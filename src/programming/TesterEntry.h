#pragma once
#include <cstdint>
#include <span>

namespace isp {

class Tool;

/// The entry of the testers: outside restart entry the preamble, `phrase` and the speed word
/// FFF3 at 57600 bit/s; then '?' is awaited at 57600 bit/s for 1200 ms, or under restart
/// entry at 19200 bit/s without limit. `run.timedOut` is set when no '?' came.
void TesterEntry(Tool& tool, std::span<const std::uint8_t> phrase);

/// Restarts a tester by its reset request and follows its USB serial port as it vanishes and
/// comes back (`ResetAndReopen`); `run.timedOut` is set when it did not within the limit.
void ResetTester(Tool& tool);

} // namespace isp
