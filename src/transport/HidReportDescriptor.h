#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace isp {

/// The length of the longest output report that a HID report descriptor declares, with the
/// report ID byte counted (as the capabilities of a device give it); 0 when it declares none.
std::size_t OutputReportLength(std::span<const std::uint8_t> descriptor);

} // namespace isp
