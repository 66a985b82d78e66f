#pragma once
#include "programming/EnterBootLoader.h"

namespace isp {

class Tool;

/// Entry of the panels on a tester bus (166..168) and of the tester 179, whose boot loaders
/// are recognised by their ISP module answering "Y": it is asked until it gave three equal
/// replies of its length in a row (9 bytes, 7 for 179; 500 ms each). A reply of another
/// length restarts the device into its boot loader (`ResetTesterBus`, `ResetTester`). Ends
/// only then, on a stop, when a restarted device did not come back, or in an automatic run at
/// the device answer limit (the run then ends with result 3).
EntryOutcome ReplyPollingEntry(Tool& tool);

/// Entry of the keypads (208, 210..214, 228, 233..238): asks "Y" at 115200 bit/s until three
/// equal 11-byte replies came in a row (400 ms each). In the first pass the operator
/// power-cycles the keypad meanwhile and nothing limits the wait; in the second pass the
/// keypad finishes its update by itself and is given 150 tries, with progress.
EntryOutcome CountedPollingEntry(Tool& tool);

} // namespace isp
