#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// Tells the boot loaders of the legacy layouts (28,672, 32,768, 57,344, 65,536) how long the
/// next step may take, as a count `n` (doubled on a 24 MHz device). Sends nothing for other
/// layouts and for block and part-table images. Goes through CommandWithAck: an operator's
/// "no" leaves `run.timedOut` set.
void TimingCommand(Tool& tool, std::uint16_t n);

} // namespace isp
