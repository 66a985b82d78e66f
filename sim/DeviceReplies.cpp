/*
 * Builds the bytes and texts a simulated device answers with, and patches versions into its
 * records. The replies are assembled front to back, so a closing check byte covers what was added
 * before it. The record layouts differ in where the version sits and which bytes their check byte
 * covers.
 */
#include "sim/DeviceReplies.h"

#include <algorithm>
#include <span>

#include "platform/Checksums.h"

namespace isp::sim {
namespace {

bool wellFormed(const std::string& v) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return v.size() == 4 && digit(v[0]) && v[1] == '.' && digit(v[2]) && digit(v[3]);
}

// Both ends are included: first 1 and last 4 cover four bytes.
std::uint8_t sumOf(const Bytes& b, std::size_t first, std::size_t last, std::uint8_t start = 0) {
    return byteSum(std::span<const std::uint8_t>(b.data() + first, last - first + 1), start);
}

} // namespace

Bytes ispVersionReply(const IspModule& module, std::uint16_t code) {
    // The fallback keeps the text at four characters, so each format has a fixed reply length.
    const std::string v = wellFormed(module.version) ? module.version : "1.00";
    const auto hi = static_cast<std::uint8_t>(code >> 8);
    const auto lo = static_cast<std::uint8_t>(code);
    Bytes r;
    auto text = [&](char letter) {
        r.push_back(static_cast<std::uint8_t>(letter));
        r.insert(r.end(), v.begin(), v.end());
    };
    auto withSum = [&] { r.push_back(byteSum(r)); };
    switch (module.format) {
    // Ignores version and code; 0x94 is already the sum of the three characters (0x31 + 0x30 +
    // 0x33).
    case IspReplyFormat::OldModule: return Bytes{'1', '0', '3', 0x94};
    case IspReplyFormat::v: text('v'); withSum(); break;
    case IspReplyFormat::W: text('W'); r.push_back(lo); withSum(); break;
    case IspReplyFormat::Y: text('Y'); r.insert(r.end(), {hi, lo}); withSum(); break;
    case IspReplyFormat::L: text('L'); r.insert(r.end(), {hi, lo, module.variant}); withSum(); break;
    case IspReplyFormat::V:
        // Two free bytes and their complements close the reply instead of a sum.
        text('V');
        r.insert(r.end(), {hi, lo, 0x5A, 0xC3, 0xA5, 0x3C});
        break;
    }
    return r;
}

Bytes versionRecordReply(const Bytes& record) {
    Bytes r(record);
    r.resize(64, 0xFF);
    // The sum starts from 13, not 0, and covers exactly 64 bytes because the record was padded or
    // cut first.
    r.push_back(byteSum(r, 13));
    return r;
}

std::string confirmationText(std::uint32_t storedSize) {
    static constexpr std::uint32_t kDash[] = {29636,   54980,   59204,   63428,   118340,  120452,  122884,  253508,
                                              261956,  532292,  1051716, 1051844, 1064516, 1068740, 2145860};
    static constexpr std::uint32_t kCapitals[] = {6475,  8523,   28676,  33867,  34923, 57348,
                                                  67659, 105675, 132075, 135243, 137355};
    // Sizes must match exactly: 59204 gives "ISP-Ready", 59205 falls through to "ISP ready".
    if (storedSize == 524292) return "SP-Ready";
    if (std::ranges::find(kDash, storedSize) != std::end(kDash)) return "ISP-Ready";
    if (std::ranges::find(kCapitals, storedSize) != std::end(kCapitals)) return "ISP READY";
    return "ISP ready";
}

Bytes withRecordVersion(Bytes r, const std::string& version) {
    if (r.size() < 64 || !wellFormed(version)) return r;
    auto put = [&](std::size_t at) { std::copy(version.begin(), version.end(), r.begin() + static_cast<std::ptrdiff_t>(at)); };
    // The first byte selects the layout. An erased record starts with FF, matches none and stays
    // unchanged, so it takes no version.
    switch (r[0]) {
    // The version goes in before the sum is taken: "1.23" gives 31 + 2E + 32 + 33 = C4.
    case 1: put(1); r[5] = sumOf(r, 1, 4); break;
    case 2: put(1); r[16] = sumOf(r, 1, 15); break;
    case 3: put(2); r[50] = sumOf(r, 1, 17); break;
    // Byte 50 lies outside the summed range but counts too, so it is added separately.
    case 4: put(2); r[51] = static_cast<std::uint8_t>(sumOf(r, 1, 17) + r[50]); break;
    case 5: put(4); r[52] = sumOf(r, 0, 19); break;
    case 6:
        // This layout stores the three digits without the dot, and its sum includes the layout
        // byte.
        r[4] = static_cast<std::uint8_t>(version[0]);
        r[5] = static_cast<std::uint8_t>(version[2]);
        r[6] = static_cast<std::uint8_t>(version[3]);
        r[50] = sumOf(r, 0, 17);
        break;
    default: break;
    }
    return r;
}

} // namespace isp::sim
