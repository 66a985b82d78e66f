/*
 * Decides how the device is framed and whether it is reached over USB. MappedType settles type 199
 * first, and both frame functions build on its result, while IsUsbDevice looks at the unmapped
 * type.
 */
#include "link/session/MappedType.h"

#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/session/LinkSession.h"

namespace isp {

std::uint16_t MappedType(const LinkSession& session, std::uint16_t deviceType) {
    if (deviceType != 199) return deviceType;
    const auto& presence = session.firmware.presence;
    // Type 199 counts as direct only if its firmware is present, no other expander's is, and the
    // RS485 option is off.
    const bool onlyExpander199 = presence.isSet(199) && !presence.anyExpanderExcept(199);
    return onlyExpander199 && !session.options.CBrs485.on() ? kDirect199 : deviceType;
}

FrameKind FrameKindOf(const LinkSession& session, std::uint16_t deviceType) {
    const FrameKind kind = frameKindOfMapped(MappedType(session, deviceType));
    // The option changes Vg alone; other kinds pass through unchanged.
    return kind == FrameKind::Vg && session.options.CBdirectRS.on() ? FrameKind::Raw : kind;
}

FrameKind ReplyKindOf(const LinkSession& session, std::uint16_t deviceType) {
    const DeviceTraits& traits = deviceTraits(MappedType(session, deviceType));
    // Vg replies come back unframed whatever the direct-connection option says.
    return traits.frame == FrameKind::Vg || traits.unframedReplies ? FrameKind::Raw : traits.frame;
}

bool IsUsbDevice(const LinkSession& session) {
    // Any nonzero `serialChosen` rules USB out, even for a type that has a HID layout.
    return session.run.serialChosen == 0 && hidLayoutOf(session.run.deviceType) != HidLayout::None;
}

} // namespace isp
