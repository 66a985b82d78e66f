/*
 * Simulates two text-command services that are fed one byte at a time and return an answer on the
 * byte that completes a command. Both collect a line that restarts at its lead character, so noise
 * before a command does no harm. The serial number service also slides a four-byte window over the
 * same bytes to spot its read request, while a complete write goes to `write`, which checks it
 * before changing anything.
 */
#include "sim/FirmwareSettings.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace isp::sim {
namespace {

constexpr std::string_view kOpen = "$029D\r\n";
constexpr std::string_view kOpened = "$8295\r\n";
constexpr std::string_view kRestore = "$0FFF009D\r\n";
constexpr std::string_view kRestored = "$8F00\r\n";
constexpr std::array<std::uint8_t, 4> kAsk = {0xFF, '#', '?', '\r'};
constexpr std::size_t kLongestLine = 16;
constexpr std::size_t kWriteLength = 23; // "#!", 20 hexadecimal digits, CR

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

void appendHex(Bytes& out, std::uint32_t value, int digits) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(kDigits[(value >> (4 * i)) & 0xF]));
}

/// The value of `digits` hexadecimal digits (upper case) at `at`; nothing when one is not.
std::optional<std::uint32_t> hexAt(std::string_view text, std::size_t at, std::size_t digits) {
    // The caller must make sure the text reaches to `at + digits`; up to 8 digits fit the result.
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        const char c = text[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

} // namespace

std::optional<Bytes> DefaultSettingsService::feed(std::uint8_t b, unsigned& unanswered) {
    if (b == '$') line_.clear();
    line_.push_back(static_cast<char>(b));
    if (line_.size() > kLongestLine) line_.clear();
    if (line_ == kOpen) {
        line_.clear();
        opened_ = true;
        return bytesOf(kOpened);
    }
    // Before the settings are opened a restore gets no answer. Once set, `opened_` stays set, so
    // one opening serves several restores.
    if (line_ == kRestore && opened_) {
        line_.clear();
        if (unanswered > 0) {
            --unanswered;
            return std::nullopt;
        }
        ++restores_;
        return bytesOf(kRestored);
    }
    return std::nullopt;
}

std::optional<Bytes> SerialNumberService::feed(std::uint8_t b) {
    if (b == '#') line_.clear();
    line_.push_back(static_cast<char>(b));
    if (line_.size() > kWriteLength) line_.clear();
    // The length is checked along with the CR, so a shorter or longer line is never taken for a
    // write.
    if (line_.size() == kWriteLength && line_.starts_with("#!") && b == '\r') return write();
    window_.push_back(b);
    if (window_.size() > kAsk.size()) window_.erase(window_.begin());
    if (!std::equal(window_.begin(), window_.end(), kAsk.begin(), kAsk.end())) return std::nullopt;
    window_.clear();
    ++reads_;
    const std::uint32_t n = number_ & 0xFFFFFF;
    // For N = 000123 the complement is FFFEDC. A broken number sends FFFFFF instead, which is
    // wrong for every N but 0.
    const std::uint32_t m = broken_ ? 0xFFFFFF : n ^ 0xFFFFFF;
    Bytes reply{'#', '+'};
    appendHex(reply, n, 6);
    appendHex(reply, m, 6);
    appendHex(reply, key_, 8);
    reply.push_back('\r');
    return reply;
}

} // namespace isp::sim

namespace isp::sim {

std::optional<Bytes> SerialNumberService::write() {
    const std::string line = std::exchange(line_, {});
    const auto n = hexAt(line, 2, 6);
    const auto m = hexAt(line, 8, 6);
    const auto value = hexAt(line, 14, 8);
    std::uint32_t expected = key_ ^ mixing_.authSeed;
    // Each round rotates left by 7 bits (7 + 25 = 32), multiplies and adds, all modulo 2^32.
    for (unsigned round = 0; round < mixing_.authRounds; ++round)
        expected = ((expected << 7) | (expected >> 25)) * mixing_.authMultiplier + mixing_.authAddend;
    // 0xFFFFF has five digits, so the first of N's six must be 0. A refused write leaves the
    // number, its broken state and the count as they were.
    if (!n || !m || !value || (*n ^ *m) != 0xFFFFFF || *n < 1 || *n > 0xFFFFF || *value != expected)
        return bytesOf("#-\r");
    number_ = *n;
    broken_ = false;
    ++writes_;
    return bytesOf("#+\r");
}

} // namespace isp::sim
