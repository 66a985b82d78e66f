/*
 * Appends a 16-bit speed word to a command and records it in the run: 0x1234 goes out as 34 12.
 */
#include "programming/speed/SpeedWord.h"

#include "programming/run/Tool.h"

namespace isp {

std::vector<std::uint8_t> WithSpeedWord(Tool& tool, std::span<const std::uint8_t> bytes, std::uint16_t word) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    out.push_back(static_cast<std::uint8_t>(word));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    tool.run.speedWord = word;
    return out;
}

} // namespace isp
