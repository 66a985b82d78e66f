/*
 * Assembles four consecutive image bytes into one unsigned word.
 */
#include "programming/memory/ImageWord.h"

#include "programming/run/Tool.h"

namespace isp {

std::uint32_t ImageWord(const Tool& tool, std::size_t offset) {
    const FirmwareImage& image = tool.firmware.image;
    // Widening before the shift keeps the shift by 24 unsigned; bytes 78 56 34 12 give 0x12345678.
    return static_cast<std::uint32_t>(image.byteAt(offset)) | static_cast<std::uint32_t>(image.byteAt(offset + 1)) << 8 |
           static_cast<std::uint32_t>(image.byteAt(offset + 2)) << 16 |
           static_cast<std::uint32_t>(image.byteAt(offset + 3)) << 24;
}

} // namespace isp
