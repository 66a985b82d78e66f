#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace isp {

class Tool;
struct FirmwareImage;

/// Where one part's blocks lie in a part-table image, as its 128-byte descriptor states.
struct PartBlocks {
    std::uint32_t dataOffset = 0;
    std::uint32_t count = 0;
};

/// Byte 63 of the data: set, the image is written as a single part from offset 0.
bool writesWholeImage(const FirmwareImage& image);

/// The number of parts the run handles: 1 for a sized or block image and for a part-table
/// image written as one; otherwise the count the descriptor table implies (at least 1).
/// The driver stores it in `marks.partCount` after boot-loader entry.
std::uint8_t PartCountOf(const Tool& tool);

/// The blocks written for part `part`; the whole table's span when the image is written as one.
PartBlocks partBlocks(const Tool& tool, std::uint8_t part);

/// The part's 64-byte information record, as the device reports it.
std::string partRecord(const FirmwareImage& image, std::uint8_t part);

/// The check value the device reports for the programmed part, in the order it sends it.
std::vector<std::uint8_t> partCheckValue(const FirmwareImage& image, std::uint8_t part);

/// The bytes the erase command of the part carries after it (none for an image written as one).
std::vector<std::uint8_t> partEraseList(const FirmwareImage& image, std::uint8_t part);

} // namespace isp
