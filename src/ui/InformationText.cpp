/*
 * Builds the text in two passes over the list: the first finds the rightmost version mark, the
 * second pads the other entries up to it. The wireless directory is then appended if the first
 * entry calls for it. The size is worked out separately, from the finished text alone.
 */
#include "ui/InformationText.h"

#include <algorithm>

#include "devices/DeviceCatalogue.h"
#include "ui/WirelessDirectory.h"

namespace isp {
namespace {

std::string_view withoutLeadingBlanks(std::string_view line) {
    // A line of nothing but blanks gives npos, on which substr would throw; the line's size in its
    // place gives an empty view.
    return line.substr(std::min(line.find_first_not_of(' '), line.size()));
}

} // namespace

std::string InformationText(const std::vector<FirmwareListEntry>& list, const FirmwareImage& image) {
    constexpr std::string_view kVersionMark = " v";
    std::size_t column = 0;
    bool aligned = false;
    for (const auto& entry : list)
        if (const auto p = entry.text.find(kVersionMark); p != std::string::npos) {
            // With marks at 5 and 9 the column is 9, and the first entry gets 4 blanks before its
            // mark.
            column = std::max(column, p);
            aligned = true;
        }
    std::string text;
    for (const auto& entry : list) {
        const auto p = entry.text.find(kVersionMark);
        if (p == std::string::npos)
            text += entry.text;
        else
            text += entry.text.substr(0, p) + std::string(column - p, ' ') + entry.text.substr(p);
        text += "\r\n";
    }
    if (list.empty() || list.front().text.find(DeviceCatalogue::kWirelessControllerDesignation) == std::string::npos)
        return text;

    // The list's "v" stands one place after its column; the directory's lines pad up to it.
    auto lines = WirelessDirectoryLines(image, aligned ? column + 1 : 0);
    // The padding stands before the names, so comparing whole lines would put the shorter names
    // first.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return withoutLeadingBlanks(a) < withoutLeadingBlanks(b);
    });
    text += "\r\n";
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

InformationSize InformationTextSize(const std::string& text) {
    std::size_t longest = 0;
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        longest = std::max(longest, end - start);
        ++lines;
        start = end + 2;
    }
    // Two lines, the longer of 20 characters, give 9 * 20 + 10 = 190 by 17 * 3 + 10 = 61 pixels.
    return {static_cast<int>(9 * longest + 10), static_cast<int>(17 * (lines + 1) + 10)};
}

} // namespace isp
