#pragma once
#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Entry of types 3 and 8: the phrase at 19200 bit/s and, while nothing answers at 28800,
/// again at half the speed, down to 1200 bit/s; after that the run ends.
EntryOutcome SpeedDescentEntry(Tool& tool);

} // namespace isp
