/*
 * Builds container entries in memory from plain data. The data is copied and enciphered in the
 * copy, so the caller's bytes stay unchanged, and the check value that enciphering returns is
 * appended low byte first.
 */
#include "firmware/ContainerWriter.h"

namespace isp {
namespace {
void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
} // namespace

std::vector<std::uint8_t> makeStoredBytes(std::span<const std::uint8_t> plain, CipherSeeds seeds) {
    std::vector<std::uint8_t> out(plain.begin(), plain.end());
    const std::uint32_t check = encipherInPlace(out, seeds);
    appendLe32(out, check);
    return out;
}

std::vector<std::uint8_t> makeContainerEntry(EntryKind kind, std::span<const std::uint8_t> plain, CipherSeeds seeds) {
    const auto marker = markerBytes(kind);
    std::vector<std::uint8_t> out(marker.begin(), marker.end());
    // L counts the check value too: 100 plain bytes give L = 104 and an entry of 16 + 4 + 104 =
    // 124 bytes.
    appendLe32(out, static_cast<std::uint32_t>(plain.size() + 4));
    const auto stored = makeStoredBytes(plain, seeds);
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

} // namespace isp
