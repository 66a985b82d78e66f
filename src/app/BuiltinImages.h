#pragma once
#include <cstdint>
#include <span>

namespace isp {

/// The stored bytes of the legacy 32 KB image "PELIX7" (32,772 bytes: enciphered data and
/// check value), made by the build with isp-pack. Defined in the program only, not in the
/// core library: the program hands it to the core through EmbeddedResources.
std::span<const std::uint8_t> builtinPelix7();

} // namespace isp
