/*
 * Opens the sealed packets the tool sends and builds those the device returns. The receiving side
 * gathers bytes in heard_ until the marks, the length and a whole body are there, then decrypts
 * the body and compares its check value before giving out the payload. The sending side runs the
 * same steps backwards and seals last. heard_ is the one thing that changes between calls, so
 * bytes must be fed in the order they arrived.
 */
#include "sim/DeviceSealing.h"

#include <algorithm>
#include <iterator>

#include "platform/Checksums.h"

namespace isp::sim {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kMaxPayload = 247;
constexpr std::uint8_t kToolLengthFlag = 0x80;

// Adds 4 random and 4 check bytes, but never goes below one whole block: 3 payload bytes give 16,
// 20 give 28, which is one block and a 12-byte tail.
std::size_t bodySize(std::size_t payload) { return payload + 8 < 16 ? 16 : payload + 8; }

/// Runs the chaining over `in` in place. Opening decrypts each whole block and takes out the
/// block sealed before it; sealing mixes that block in before encrypting. The short tail is the
/// same both ways: an exclusive-or with the encryption of the last sealed block.
void chain(const Aes128Key& key, std::vector<std::uint8_t>& in, bool open) {
    Aes128Block previous = aes128Encrypt(key, Aes128Block{});
    std::size_t offset = 0;
    while (in.size() - offset >= kBlock) {
        Aes128Block block{};
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, block.begin());
        Aes128Block result{};
        if (open) {
            result = aes128Decrypt(key, block);
            for (std::size_t i = 0; i < kBlock; ++i) result[i] ^= previous[i];
            // The next block was mixed with the sealed form of this one, so that is kept and not
            // the opened result.
            previous = block;
        } else {
            for (std::size_t i = 0; i < kBlock; ++i) block[i] ^= previous[i];
            result = aes128Encrypt(key, block);
            previous = result;
        }
        std::copy(result.begin(), result.end(), in.begin() + static_cast<std::ptrdiff_t>(offset));
        offset += kBlock;
    }
    // Encryption serves both directions, as the same exclusive-or undoes itself; without a tail
    // the loop does nothing.
    const Aes128Block mask = aes128Encrypt(key, previous);
    for (std::size_t i = offset; i < in.size(); ++i) in[i] ^= mask[i - offset];
}

std::uint32_t check(std::uint8_t high, std::uint8_t low, const std::vector<std::uint8_t>& body, std::size_t count) {
    std::vector<std::uint8_t> covered = {high, low};
    covered.insert(covered.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(count));
    return crc32Mpeg2(covered);
}

} // namespace

std::optional<DeviceSealing::Bytes> DeviceSealing::feed(std::uint8_t byte) {
    // heard_: FF FF FF [FF ...] high low body...; anything that cannot be that starts over.
    if (heard_.empty() && byte != 0xFF) return std::nullopt;
    heard_.push_back(byte);
    std::size_t marks = 0;
    while (marks < heard_.size() && heard_[marks] == 0xFF) ++marks;
    // Extra marks do no harm: the run lasts until another byte ends it.
    if (marks == heard_.size()) return std::nullopt;
    if (marks < 3) {
        heard_.clear();
        return std::nullopt;
    }
    const std::uint8_t high = heard_[marks];
    if ((high & kToolLengthFlag) == 0) {
        heard_.clear();
        return std::nullopt;
    }
    if (heard_.size() < marks + 2) return std::nullopt;
    const std::uint8_t low = heard_[marks + 1];
    // The flag is masked off first: 0x80 0x05 means 5 payload bytes.
    const std::size_t length = static_cast<std::size_t>(high & 0x7F) << 8 | low;
    if (length > kMaxPayload) {
        heard_.clear();
        return std::nullopt;
    }
    const std::size_t size = bodySize(length);
    if (heard_.size() < marks + 2 + size) return std::nullopt;

    Bytes body(heard_.begin() + static_cast<std::ptrdiff_t>(marks + 2), heard_.end());
    // Cleared before the check, so that a packet failing it leaves nothing in front of the next
    // one.
    heard_.clear();
    chain(openKey_, body, true);
    std::uint32_t stored = 0;
    for (std::size_t i = size - 4; i < size; ++i) stored = stored << 8 | body[i];
    if (check(high, low, body, size - 4) != stored) return std::nullopt;
    return Bytes(body.begin() + 4, body.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

DeviceSealing::Bytes DeviceSealing::seal(const Bytes& payload, const std::function<std::uint8_t()>& random) const {
    const auto high = static_cast<std::uint8_t>(payload.size() >> 8);
    const auto low = static_cast<std::uint8_t>(payload.size());
    Bytes body;
    for (int i = 0; i < 4; ++i) body.push_back(random());
    body.insert(body.end(), payload.begin(), payload.end());
    while (body.size() + 4 < bodySize(payload.size())) body.push_back(random());
    // Taken once the filler is in, because it covers that too, and before the chaining, because
    // the check value is sealed with the rest.
    const std::uint32_t crc = check(high, low, body, body.size());
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(crc >> shift));
    chain(sealKey_, body, false);
    Bytes packet = {0xFF, 0xFF, 0xFF, high, low};
    std::copy(body.begin(), body.end(), std::back_inserter(packet));
    return packet;
}

} // namespace isp::sim
