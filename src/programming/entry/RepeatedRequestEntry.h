#pragma once
#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Entry of type 240: its request at 57600 bit/s up to four times, each wait for the prompt
/// 600 ms longer; no prompt after the fourth ends the run. Types 254 and 255: their phrase up
/// to six times, cycling through 4800, 9600 and 19200 bit/s with a speed word for each. Under
/// restart entry only the prompt, without a limit (240: 57600, 254: 19200, 255: 9600).
EntryOutcome RepeatedRequestEntry(Tool& tool);

} // namespace isp
