#pragma once

#include "programming/checks/RunBootLoaderChecks.h"

namespace isp {

class Tool;

/// The option bytes of the boot loaders of layouts 28,672 and 57,344: opened with "8V" and
/// "6" AE, read with "5"; they must read 05, AE or A6, 82. Anything else ends the run as
/// failed with the three bytes on the console. Nothing to do for other images.
ChecksOutcome CheckOptionBytes(Tool& tool);

} // namespace isp
