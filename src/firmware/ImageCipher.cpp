#include "firmware/ImageCipher.h"

#include "platform/Checksums.h"

namespace isp {

// The keystream depends on the plain byte (through S), on the position and on the stored byte,
// so both directions run the same register updates and differ only in which byte is stored.

std::uint32_t decipherInPlace(std::span<std::uint8_t> bytes, CipherSeeds seeds) {
    std::uint32_t k = seeds.imageKey;
    std::uint32_t s = seeds.check;
    const std::size_t n = bytes.size();
    std::uint8_t* p = bytes.data();
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t c = p[j];
        const std::uint8_t plain = static_cast<std::uint8_t>(c ^ k);
        p[j] = plain;
        s = rotl32(s + plain);
        k = rotl32(k + s);
        k = rotl32(k + static_cast<std::uint32_t>(j));
        k = rotl32(k + c);
    }
    return s;
}

std::uint32_t encipherInPlace(std::span<std::uint8_t> bytes, CipherSeeds seeds) {
    std::uint32_t k = seeds.imageKey;
    std::uint32_t s = seeds.check;
    const std::size_t n = bytes.size();
    std::uint8_t* p = bytes.data();
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t plain = p[j];
        const std::uint8_t c = static_cast<std::uint8_t>(plain ^ k);
        p[j] = c;
        s = rotl32(s + plain);
        k = rotl32(k + s);
        k = rotl32(k + static_cast<std::uint32_t>(j));
        k = rotl32(k + c);
    }
    return s;
}

} // namespace isp
