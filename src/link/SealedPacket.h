#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/Aes128.h"

namespace isp {

// Sealed packets carry one family's wake-up. On the wire, numbers big-endian: FF FF FF FF
// (a device sends three), the payload length L in two bytes (the tool adds 0x80 to the high
// byte), then the sealed body. The plain body holds 4 random bytes, the payload, random bytes
// up to 12 in all, and a CRC-32/MPEG-2 over the two length bytes as sent and the body before it.

/// The longest payload a sealed packet carries.
inline constexpr std::size_t kSealedPayloadMax = 247;

/// Length of the body of a packet with `payloadLength` bytes of payload: max(L + 8, 16).
constexpr std::size_t sealedBodyLength(std::size_t payloadLength) {
    return std::max(payloadLength + 8, std::size_t{16});
}

/// AES-128 in cipher-block chaining from the encryption of 16 zero bytes. A final block shorter
/// than 16 bytes is combined by exclusive-or with the encryption of the last sealed block, so
/// the sealed body is as long as the plain one.
std::vector<std::uint8_t> sealBody(const Aes128Key& key, std::span<const std::uint8_t> plain);
/// The inverse of `sealBody` with the same key.
std::vector<std::uint8_t> unsealBody(const Aes128Key& key, std::span<const std::uint8_t> sealed);

/// The tool's packet for `payload`, sealed with `key`, its random bytes drawn from
/// `randomByte`. Empty when the payload is longer than `kSealedPayloadMax`.
std::vector<std::uint8_t> buildSealedPacket(const Aes128Key& key, std::span<const std::uint8_t> payload,
                                            const std::function<std::uint8_t()>& randomByte);

/// Finds a device's sealed packets in the bytes it sends: three or more FF, the length (above
/// `kSealedPayloadMax` starts the search again), the body; unseals it with the key and checks
/// its CRC. A packet whose check fails is dropped and the search goes on.
class SealedPacketReader {
public:
    explicit SealedPacketReader(const Aes128Key& key) : key_(key) {}

    /// Takes one received byte; the payload once it completes a packet whose check holds.
    std::optional<std::vector<std::uint8_t>> feed(std::uint8_t byte);

private:
    enum class Stage : std::uint8_t { Marks, MoreMarks, LengthLow, Body };

    void restart();

    Aes128Key key_;
    Stage stage_ = Stage::Marks;
    unsigned marks_ = 0;
    std::uint8_t lengthHigh_ = 0;
    std::size_t length_ = 0;
    std::vector<std::uint8_t> body_;
};

} // namespace isp
