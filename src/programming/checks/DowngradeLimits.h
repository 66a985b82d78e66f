#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace isp {

/// The lowest firmware version ("6.15") the boot loaders of a type accept once their option
/// region is set; nothing for types without a limit.
std::optional<std::string_view> DowngradeLimit(std::uint16_t deviceType);

} // namespace isp
