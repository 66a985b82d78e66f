/*
 * Builds device configurations from an image or an erased layout, leaving other fields at their
 * defaults.
 */
#include "sim/DeviceConfig.h"

namespace isp::sim {

DeviceConfig DeviceConfig::holding(std::uint16_t type, Bytes image, EntryKind kind) {
    DeviceConfig c;
    c.type = type;
    c.kind = kind;
    // Size is taken before the move below; other kinds keep layout 0.
    if (kind == EntryKind::Sized) c.layout = static_cast<std::uint32_t>(image.size());
    c.image = std::move(image);
    return c;
}

DeviceConfig DeviceConfig::erased(std::uint16_t type, std::uint32_t layout) {
    DeviceConfig c;
    c.type = type;
    c.layout = layout;
    return c;
}

} // namespace isp::sim
