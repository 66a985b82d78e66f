/*
 * Prints the hardware and file versions as two console lines of equal width.
 */
#include "programming/policy/VersionLines.h"

#include "programming/policy/CurrentImageRecord.h"
#include "programming/policy/VersionText.h"
#include "programming/run/Tool.h"

namespace isp {

void ShowVersionTexts(Tool& tool) {
    std::string hardware = RecordText(tool.run.device.hardwareRecord);
    std::string file = RecordText(CurrentImageRecord(tool).versionRecord);
    const std::size_t width = std::max(hardware.size(), file.size());
    hardware.resize(width, ' ');
    file.resize(width, ' ');
    // This status belongs to a line the caller has already opened with AMadd, so that call must
    // come first.
    tool.console.AMstatus(hardware, 0, AttrNormal);
    tool.console.AMadd("Firmware version in file");
    tool.console.AMstatus(file, 0, AttrNormal);
}

} // namespace isp
