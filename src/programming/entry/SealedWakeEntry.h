#pragma once
#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Entry of the sealed-wake family: at 19200 bit/s the preamble, then the wake-up FF 00 00 00 00
/// in a sealed packet; the firmware answers with a sealed FF and four bytes of its own, which
/// sent back sealed start its boot loader, announcing itself at 115200 within 6 s. An answer
/// that does not come (silence, other keys) ends the entry timed out, the console saying so.
/// Under restart entry only the announcement, without a limit (6 s in the second pass).
EntryOutcome SealedWakeEntry(Tool& tool);

} // namespace isp
