/*
 * Turns a payload into the encrypted, checksummed packet the tool sends, and picks a device's
 * packets out of its byte stream. buildSealedPacket lays out the plain body, takes its CRC and
 * only then seals it, so the CRC travels encrypted; the reader has to unseal first and check
 * afterwards. Both directions share startBlock, combineTail and bodyCheck, so a change to one of
 * these changes sending and receiving together. The reader keeps its stage, mark count and partial
 * body between calls of feed, which takes one byte at a time.
 */
#include "link/SealedPacket.h"

#include "platform/Checksums.h"

namespace isp {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kRandomHead = 4;
constexpr std::size_t kCheckBytes = 4;
constexpr std::size_t kPlainMinimum = 12; ///< random head, payload and filler before the CRC
constexpr std::uint8_t kMark = 0xFF;
constexpr unsigned kMarksNeeded = 3;
constexpr std::uint8_t kFromTool = 0x80;

Aes128Block blockAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Aes128Block b{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, b.begin());
    return b;
}

Aes128Block startBlock(const Aes128Key& key) { return aes128Encrypt(key, Aes128Block{}); }

/// The short final block: exclusive-or with the encryption of the last sealed block.
void combineTail(const Aes128Key& key, const Aes128Block& chain, std::span<const std::uint8_t> in,
                 std::vector<std::uint8_t>& out, std::size_t from) {
    // The same step seals and unseals: exclusive-or undoes itself, and both callers pass the last
    // sealed block as `chain`. They leave fewer than 16 bytes from `from` on, which keeps the
    // index into `pad` in range.
    const Aes128Block pad = aes128Encrypt(key, chain);
    for (std::size_t i = from; i < in.size(); ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ pad[i - from]);
}

std::uint32_t bodyCheck(std::uint8_t high, std::uint8_t low, std::span<const std::uint8_t> covered) {
    const std::uint8_t length[] = {high, low};
    // The CRC of the length bytes is the starting value for the body's, giving one CRC over both
    // without joining them in a buffer.
    return crc32Mpeg2(covered, crc32Mpeg2(length));
}

} // namespace

std::vector<std::uint8_t> sealBody(const Aes128Key& key, std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out(plain.size());
    Aes128Block chain = startBlock(key);
    std::size_t at = 0;
    // Whole blocks only: a 17-byte body (payload of 9) has one, and its last byte is left to
    // combineTail.
    for (; at + kBlock <= plain.size(); at += kBlock) {
        Aes128Block b = blockAt(plain, at);
        for (std::size_t i = 0; i < kBlock; ++i) b[i] ^= chain[i];
        chain = aes128Encrypt(key, b);
        std::copy(chain.begin(), chain.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    combineTail(key, chain, plain, out, at);
    return out;
}

std::vector<std::uint8_t> unsealBody(const Aes128Key& key, std::span<const std::uint8_t> sealed) {
    std::vector<std::uint8_t> out(sealed.size());
    Aes128Block chain = startBlock(key);
    std::size_t at = 0;
    for (; at + kBlock <= sealed.size(); at += kBlock) {
        const Aes128Block c = blockAt(sealed, at);
        const Aes128Block b = aes128Decrypt(key, c);
        for (std::size_t i = 0; i < kBlock; ++i) out[at + i] = static_cast<std::uint8_t>(b[i] ^ chain[i]);
        // The next block was chained on this sealed block, not on its plain text.
        chain = c;
    }
    combineTail(key, chain, sealed, out, at);
    return out;
}

std::vector<std::uint8_t> buildSealedPacket(const Aes128Key& key, std::span<const std::uint8_t> payload,
                                            const std::function<std::uint8_t()>& randomByte) {
    if (payload.size() > kSealedPayloadMax) return {};
    // Past the limit check the quotient is 0, so this is 0x80, and the CRC covers it in that form.
    const auto high = static_cast<std::uint8_t>(kFromTool + payload.size() / 256);
    const auto low = static_cast<std::uint8_t>(payload.size() % 256);

    std::vector<std::uint8_t> body;
    // A payload of 5 gives 4 + 5 = 9 bytes, filled up to 12; the CRC makes 16, as
    // sealedBodyLength(5) says.
    body.reserve(sealedBodyLength(payload.size()));
    for (std::size_t i = 0; i < kRandomHead; ++i) body.push_back(randomByte());
    body.insert(body.end(), payload.begin(), payload.end());
    while (body.size() < kPlainMinimum) body.push_back(randomByte());
    const std::uint32_t check = bodyCheck(high, low, body);
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(check >> shift));

    std::vector<std::uint8_t> packet = {kMark, kMark, kMark, kMark, high, low};
    const std::vector<std::uint8_t> sealed = sealBody(key, body);
    packet.insert(packet.end(), sealed.begin(), sealed.end());
    return packet;
}

void SealedPacketReader::restart() {
    stage_ = Stage::Marks;
    marks_ = 0;
    body_.clear();
}

std::optional<std::vector<std::uint8_t>> SealedPacketReader::feed(std::uint8_t byte) {
    switch (stage_) {
    case Stage::Marks:
        marks_ = byte == kMark ? marks_ + 1 : 0;
        if (marks_ == kMarksNeeded) stage_ = Stage::MoreMarks;
        return std::nullopt;
    case Stage::MoreMarks:
        // Absorbs every further FF, so a fourth mark is not taken for the high length byte.
        if (byte == kMark) return std::nullopt;
        lengthHigh_ = byte;
        stage_ = Stage::LengthLow;
        return std::nullopt;
    case Stage::LengthLow:
        length_ = std::size_t{lengthHigh_} * 256 + byte;
        // This also turns away packets in the tool's own form: a high byte of 0x80 makes the
        // length at least 32768.
        if (length_ > kSealedPayloadMax) {
            restart();
            return std::nullopt;
        }
        body_.clear();
        stage_ = Stage::Body;
        return std::nullopt;
    case Stage::Body: break;
    }
    body_.push_back(byte);
    if (body_.size() < sealedBodyLength(length_)) return std::nullopt;

    const std::vector<std::uint8_t> plain = unsealBody(key_, body_);
    const auto lengthLow = static_cast<std::uint8_t>(length_ % 256);
    // Done before the check, so that a good and a bad packet both leave the reader searching. The
    // length fields survive a restart and are still needed below.
    restart();
    // A body has at least 16 bytes, so this is 12 or more and cannot wrap.
    const std::size_t covered = plain.size() - kCheckBytes;
    std::uint32_t stored = 0;
    for (std::size_t i = covered; i < plain.size(); ++i) stored = stored << 8 | plain[i];
    if (bodyCheck(lengthHigh_, lengthLow, std::span(plain).first(covered)) != stored) return std::nullopt;
    // Counting `length_` bytes from the end of the random head leaves out the filler of a short
    // payload.
    const auto from = plain.begin() + kRandomHead;
    return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(length_));
}

} // namespace isp
