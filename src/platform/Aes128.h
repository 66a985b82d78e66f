#pragma once
#include <array>
#include <cstdint>

namespace isp {

using Aes128Key = std::array<std::uint8_t, 16>;
using Aes128Block = std::array<std::uint8_t, 16>;

/// One AES-128 block through the platform's crypto library (electronic code book, no padding):
/// the primitive the sealed packets chain on both ends of the line. Throws std::runtime_error
/// only when the library cannot provide the cipher; the text never holds the key.
Aes128Block aes128Encrypt(const Aes128Key& key, const Aes128Block& block);
Aes128Block aes128Decrypt(const Aes128Key& key, const Aes128Block& block);

} // namespace isp
