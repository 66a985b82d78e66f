#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareLibrary.h"

namespace isp {

/// The information command's text: one line per entry of the firmware list, each ending in
/// CR LF, with the " v" of every entry moved to the same column so the versions line up.
/// When the first entry is a wireless controller's firmware, the versions of the wireless
/// devices stored in `image` follow after an empty line, sorted by name, their "v" in the
/// same column.
std::string InformationText(const std::vector<FirmwareListEntry>& list, const FirmwareImage& image);

/// The information window's text area for `text`: 9 pixels per character of the longest line
/// and 17 per line, one line spare, 10 pixels of margin each way.
struct InformationSize {
    int width = 0;
    int height = 0;
};
InformationSize InformationTextSize(const std::string& text);

} // namespace isp
