#include "programming/policy/ReplaceWithLegacyImage.h"

#include "programming/policy/VersionLines.h"
#include "programming/run/FirmwareLoader.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::string_view kLegacyImage = "PELIX7";
constexpr std::int32_t kLegacyStoredLength = 32'772;

} // namespace

void ReplaceWithLegacyImage(Tool& tool) {
    // The image names no device type: the loader asks for it, as for every such image.
    OpenFile(tool, kLegacyImage, kLegacyStoredLength, 0);
    if (tool.firmware.image.data.empty() || tool.run.deviceType == 0) {
        tool.firmware.image.data.clear();
        tool.console.AMadd("Firmware version in file");
        tool.console.AMstatus("built-in firmware not loaded", 0, AttrBoldRed);
        return;
    }
    tool.console.AMadd("Firmware version in hardware");
    ShowVersionTexts(tool);
    tool.run.entry.moduleUpdateAdvised = true;
}

} // namespace isp
