#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace isp {

/// Reports of the chunked layout: report ID, piece number (bit 7 on the last), 62 bytes.
inline constexpr std::size_t kChunkedReportSize = 64;

/// The length of the longest output report that a HID report descriptor declares, with the
/// report ID byte counted (as the capabilities of a device give it); 0 when it declares none.
std::size_t OutputReportLength(std::span<const std::uint8_t> descriptor);

} // namespace isp
