/*
 * Derives the send, reply and USB layouts of a device type from its traits, adjusted by the tool's
 * options and the firmware present.
 */
#include "link/FrameKind.h"

#include "app/Tool.h"
#include "devices/DeviceTable.h"

namespace isp {

FrameKind frameKindOfMapped(std::uint16_t mappedType) { return deviceTraits(mappedType).frame; }

HidLayout hidLayoutOf(std::uint16_t deviceType) { return deviceTraits(deviceType).hid; }

std::uint16_t MappedType(const Tool& tool, std::uint16_t deviceType) {
    if (deviceType != 199) return deviceType;
    const auto& presence = tool.firmware.presence;
    // A second expander with firmware, or the RS-485 option, keeps 199 on its ordinary traits.
    const bool onlyExpander199 = presence.isSet(199) && !presence.anyExpanderExcept(199);
    return onlyExpander199 && !tool.options.CBrs485.on() ? kDirect199 : deviceType;
}

FrameKind FrameKindOf(const Tool& tool, std::uint16_t deviceType) {
    const FrameKind kind = frameKindOfMapped(MappedType(tool, deviceType));
    // The option is applied after the lookup and affects Vg alone; other kinds pass through
    // unchanged.
    return kind == FrameKind::Vg && tool.options.CBdirectRS.on() ? FrameKind::Raw : kind;
}

FrameKind ReplyKindOf(const Tool& tool, std::uint16_t deviceType) {
    const DeviceTraits& traits = deviceTraits(MappedType(tool, deviceType));
    // Vg replies come back unframed whatever the direct-connection option says.
    return traits.frame == FrameKind::Vg || traits.unframedReplies ? FrameKind::Raw : traits.frame;
}

bool IsUsbDevice(const Tool& tool) {
    // The layout is looked up by the unmapped type, and a chosen serial port overrides it.
    return tool.run.serialChosen == 0 && hidLayoutOf(tool.run.deviceType) != HidLayout::None;
}

} // namespace isp
