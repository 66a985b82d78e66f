#pragma once
#include <string>
#include <vector>

#include "firmware/FirmwareLibrary.h"

namespace isp {

/// The information command's text: one line per entry of the firmware list, each ending in
/// CR LF, with the " v" of every entry moved to the same column so the versions line up.
std::string InformationText(const std::vector<FirmwareListEntry>& list);

} // namespace isp
