#include "sim/FirmwareSettings.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace isp::sim {
namespace {

constexpr std::string_view kOpen = "$029D\r\n";
constexpr std::string_view kOpened = "$8295\r\n";
constexpr std::string_view kRestore = "$0FFF009D\r\n";
constexpr std::string_view kRestored = "$8F00\r\n";
constexpr std::array<std::uint8_t, 4> kAsk = {0xFF, '#', '?', '\r'};
constexpr std::size_t kLongestLine = 16;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

void appendHex(Bytes& out, std::uint32_t value, int digits) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(kDigits[(value >> (4 * i)) & 0xF]));
}

} // namespace

std::optional<Bytes> DefaultSettingsService::feed(std::uint8_t b) {
    if (b == '$') line_.clear();
    line_.push_back(static_cast<char>(b));
    if (line_.size() > kLongestLine) line_.clear();
    if (line_ == kOpen) {
        line_.clear();
        opened_ = true;
        return bytesOf(kOpened);
    }
    if (line_ == kRestore && opened_) {
        line_.clear();
        ++restores_;
        return bytesOf(kRestored);
    }
    return std::nullopt;
}

std::optional<Bytes> SerialNumberService::feed(std::uint8_t b) {
    window_.push_back(b);
    if (window_.size() > kAsk.size()) window_.erase(window_.begin());
    if (!std::equal(window_.begin(), window_.end(), kAsk.begin(), kAsk.end())) return std::nullopt;
    window_.clear();
    ++reads_;
    const std::uint32_t n = number_ & 0xFFFFFF;
    const std::uint32_t m = broken_ ? 0xFFFFFF : n ^ 0xFFFFFF;
    Bytes reply{'#', '+'};
    appendHex(reply, n, 6);
    appendHex(reply, m, 6);
    appendHex(reply, key_, 8);
    reply.push_back('\r');
    return reply;
}

} // namespace isp::sim
