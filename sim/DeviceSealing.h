#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Aes128.h"

namespace isp::sim {

/// The device's half of the sealed packets of the sealed-wake family. The tool's packets open
/// with four FF, the length with 0x80 on its high byte, the body sealed with the tool's sending
/// key; the device answers with three FF, the plain length and a body sealed with the tool's
/// receiving key. A body: 4 random bytes, the payload, random filler up to 12 bytes, then
/// CRC-32/MPEG-2 (big-endian) over the length bytes as sent and those bytes; sealed in AES-128
/// block chaining that starts from the encryption of a zero block, a short last block taken
/// by exclusive-or with the encryption of the block before it.
class DeviceSealing {
public:
    using Bytes = std::vector<std::uint8_t>;

    /// `openKey` opens the tool's packets, `sealKey` seals the answers.
    DeviceSealing(const Aes128Key& openKey, const Aes128Key& sealKey) : openKey_(openKey), sealKey_(sealKey) {}

    /// Takes one byte from the tool; the payload of a packet that opened with a good check.
    /// A packet sealed with another key fails its check and is not recognised.
    std::optional<Bytes> feed(std::uint8_t byte);

    /// The device's packet carrying `payload`, its random bytes from `random`.
    [[nodiscard]] Bytes seal(const Bytes& payload, const std::function<std::uint8_t()>& random) const;

private:
    Aes128Key openKey_;
    Aes128Key sealKey_;
    Bytes heard_; ///< from the first FF after a non-FF byte
};

} // namespace isp::sim
