#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "firmware/ContainerFormat.h"
#include "firmware/ImageCipher.h"

namespace isp {

/// One container entry in its appended form: marker, stored length L (data + 4), the
/// enciphered data, and the check value.
std::vector<std::uint8_t> makeContainerEntry(EntryKind kind, std::span<const std::uint8_t> plain, CipherSeeds seeds);

/// The stored bytes alone (enciphered data, then the check value): the form of a
/// compiled-in resource.
std::vector<std::uint8_t> makeStoredBytes(std::span<const std::uint8_t> plain, CipherSeeds seeds);

} // namespace isp
