/*
 * Takes the record from the image's own fields, or for a part table parses it from the current
 * part's descriptor, so the result follows run.partIndex.
 */
#include "programming/policy/CurrentImageRecord.h"

#include <algorithm>
#include <array>

#include "programming/memory/PartTable.h"
#include "programming/run/Tool.h"

namespace isp {

RecordResult CurrentImageRecord(const Tool& tool) {
    const FirmwareImage& image = tool.firmware.image;
    if (image.kind != EntryKind::PartTable) return {image.versionRecord, image.deviceType, image.language};
    const std::string part = partRecord(image, tool.run.partIndex);
    std::array<std::uint8_t, kRecordSize> record{};
    // Bytes the part does not supply stay zero.
    std::copy_n(part.begin(), std::min(part.size(), record.size()), record.begin());
    return parseInfoRecord(record);
}

} // namespace isp
