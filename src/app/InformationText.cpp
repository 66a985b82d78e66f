/*
 * Works in two passes, because the rightmost version mark must be known before any entry can be
 * padded.
 */
#include "app/InformationText.h"

#include <algorithm>

namespace isp {

std::string InformationText(const std::vector<FirmwareListEntry>& list) {
    constexpr std::string_view kVersionMark = " v";
    std::size_t column = 0;
    for (const auto& entry : list)
        if (const auto p = entry.text.find(kVersionMark); p != std::string::npos) column = std::max(column, p);
    std::string text;
    for (const auto& entry : list) {
        const auto p = entry.text.find(kVersionMark);
        // With marks at 5 and 8 the first entry gets three blanks; an entry without a mark stays
        // unpadded.
        if (p == std::string::npos)
            text += entry.text;
        else
            text += entry.text.substr(0, p) + std::string(column - p, ' ') + entry.text.substr(p);
        text += "\r\n";
    }
    return text;
}

} // namespace isp
