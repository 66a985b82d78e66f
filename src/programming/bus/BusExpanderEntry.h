#pragma once
#include <cstdint>

#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// The expanders on a panel's RS-485 bus, reached over a serial port.
bool IsBusExpanderType(std::uint16_t entryType);

/// The bus expanders' way in: the port at 38,400 bit/s; on the first pass of a bus run the
/// scan and the operator's choice (`IdentifyExpanders`), after which `marks.busIndex` counts
/// the positions from 0. The group-updated families are then updated together and the run
/// is over (`BusRunOver`); for the others `run.busAddress` and `marks.busIndex` are set to the
/// next chosen address and the pass goes on with it (`Entered`), or, with none left, the run
/// is over. `TimedOut` after a stop, a cancelled choice or an empty bus.
EntryOutcome BusExpanderEntry(Tool& tool);

} // namespace isp
