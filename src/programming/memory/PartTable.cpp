/*
 * Reads the descriptor table at the head of a part-table image. The first word of the image marks
 * where the table ends, and the part count follows from it. The other functions pick fields out of
 * the 128-byte descriptor of one part, unless byte 63 says that the image goes out in one piece.
 */
#include "programming/memory/PartTable.h"

#include <algorithm>

#include "programming/memory/ImageWord.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::size_t kDescriptorSize = 128;
constexpr std::size_t kWholeImageByte = 63;
constexpr std::size_t kRecordAt = 64;
constexpr std::size_t kCheckAt = 8;
constexpr std::size_t kEraseListAt = 12;
constexpr std::uint32_t kMaxParts = 255;

std::size_t descriptor(std::uint8_t part) { return kDescriptorSize * part; }

} // namespace

bool writesWholeImage(const FirmwareImage& image) { return image.byteAt(kWholeImageByte) != 0; }

std::uint8_t PartCountOf(const Tool& tool) {
    const FirmwareImage& image = tool.firmware.image;
    if (image.kind != EntryKind::PartTable || writesWholeImage(image)) return 1;
    // A table that starts below its second descriptor still holds one part.
    const std::uint32_t tableEnd = ImageWord(tool, 0);
    // The test also keeps the unsigned subtraction from wrapping. A table end of 512 gives (512 -
    // 128) / 128 = 3 parts.
    const std::uint32_t parts = tableEnd < 2 * kDescriptorSize ? 1 : (tableEnd - kDescriptorSize) / kDescriptorSize;
    // The cap keeps the count within the byte it is returned in.
    return static_cast<std::uint8_t>(std::min(parts, kMaxParts));
}

PartBlocks partBlocks(const Tool& tool, std::uint8_t part) {
    if (writesWholeImage(tool.firmware.image)) {
        const std::uint32_t tableEnd = ImageWord(tool, 0);
        const std::uint32_t last = tableEnd < 2 * kDescriptorSize ? 0 : (tableEnd - kDescriptorSize) / kDescriptorSize - 1;
        const std::size_t at = kDescriptorSize * last;
        // The span runs from offset 0 to the end of the last part: data at 4096 with 10 blocks
        // gives (4096 + 1280) / 128 = 42 blocks. The 64-bit sum cannot overflow.
        return {0, static_cast<std::uint32_t>((std::uint64_t{ImageWord(tool, at)} + 128ull * ImageWord(tool, at + 4)) / 128)};
    }
    const std::size_t at = descriptor(part);
    return {ImageWord(tool, at), ImageWord(tool, at + 4)};
}

std::string partRecord(const FirmwareImage& image, std::uint8_t part) {
    std::string record(kRecordSize, '\0');
    for (std::size_t i = 0; i < kRecordSize; ++i) record[i] = static_cast<char>(image.byteAt(descriptor(part) + kRecordAt + i));
    return record;
}

std::vector<std::uint8_t> partCheckValue(const FirmwareImage& image, std::uint8_t part) {
    const std::size_t at = descriptor(part) + kCheckAt;
    // The four bytes are returned in the reverse of their order in the image.
    return {image.byteAt(at + 3), image.byteAt(at + 2), image.byteAt(at + 1), image.byteAt(at)};
}

std::vector<std::uint8_t> partEraseList(const FirmwareImage& image, std::uint8_t part) {
    if (writesWholeImage(image)) return {};
    const std::size_t at = descriptor(part) + kEraseListAt;
    // The first byte is the length of the list, so a zero gives an empty one.
    std::vector<std::uint8_t> list(image.byteAt(at));
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = image.byteAt(at + 1 + i);
    return list;
}

} // namespace isp
