#pragma once

#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Network modules over USB (131, 144, 154, 191). First the running firmware: an empty request
/// finds a boot loader already up ("ISP"), else the type's wake command restarts the module
/// into it ("ISP-Ready") and it is followed back onto the bus. Then the boot loader: up to 16
/// times its ISP module is asked, and when silent woken with the short wake request and the
/// start request, waiting longer every other pair of attempts and from the ninth on.
EntryOutcome NetworkModuleEntry(Tool& tool);

} // namespace isp
