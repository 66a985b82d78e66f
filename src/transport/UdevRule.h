#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace isp {

/// Where the rule goes when an administrator adds it by hand; the package installs the same
/// file name among the system's rules.
inline constexpr std::string_view kUdevRulePath = "/etc/udev/rules.d/70-isp.rules";

/// The udev rule line that lets members of the group plugdev, and the user at the machine's
/// seat, use the hidraw devices of `vendorId` (no line break at the end).
std::string UdevRule(std::uint16_t vendorId);

} // namespace isp
