#pragma once
#include <cstdint>

#include "config/SerialNumberConstants.h"

namespace isp {

/// The value a device takes a new serial number with, made from the key `k` it reported.
/// The mixing's parameters are settings shared with the devices and the permission server;
/// the value is a secret and never shown or logged.
std::uint32_t SerialAuthorisation(std::uint32_t k, const SerialNumberConstants& constants);

} // namespace isp
