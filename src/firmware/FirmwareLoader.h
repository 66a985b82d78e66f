#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace isp {

class Tool;
struct Settings;
struct FirmwareImage;

/// Makes one firmware current: entry `tool.run.choice.firmwareIndex` of the executable's container,
/// a stored image (by requested type, or the default type once the library is scanned), or the
/// named compiled-in resource of stored length `resourceLength`. Identifies it, asks for the
/// device when the image names none, sets the version label, and during the start-up scan
/// keeps the image, its presence flag and its list entry. The outcome is left in the tool:
/// the working image, run.deviceType, run.choice.firmwareIndex (0 after a failure or a missing
/// entry), run.choice.firmwarePath and the label.
void OpenFile(Tool& tool, std::string_view resourceName, std::int32_t resourceLength, std::uint16_t requestedType);

/// Whether the service marker file exists and holds exactly the service code and CR LF.
bool serviceModeEnabled(const Settings& settings);

/// The version part of a label: " v" and the version text, or " ???" when the image holds
/// no usable version; trailing blanks removed.
std::string versionText(const FirmwareImage& image);

/// The device choice: every known type in a sorted list. Returns the chosen type, or 0 when
/// the operator cancels.
std::uint16_t chooseDevice(Tool& tool);

} // namespace isp
