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

/// Restarts the control panels of types 166..168 through their tester bus: the bus query
/// (sent without the reply marker) must come back as four bytes under the code FE; FE and
/// those bytes complemented arm the reset, and the query again, as the request of
/// `ResetAndReopen`, sets it off while the panel's USB serial port is followed out and back.
/// Does nothing more when the query is not answered so; `run.timedOut` as `ResetAndReopen`
/// leaves it.
void ResetTesterBus(Tool& tool);

} // namespace isp
