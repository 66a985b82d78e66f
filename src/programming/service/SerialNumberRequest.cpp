/*
 * Turns the last positional argument into a request about the serial number, with
 * ParseSerialNumber() checking the digits and the range.
 */
#include "programming/service/SerialNumberRequest.h"

#include <charconv>

#include "programming/service/SerialNumberReply.h"

namespace isp {
namespace {

constexpr std::string_view kAsk = "SetSN";
constexpr std::string_view kGiven = "SetSN=";

} // namespace

std::uint32_t ParseSerialNumber(const std::string& text) {
    std::uint32_t n = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, n);
    // The whole text must be digits: "12a" stops early, and a sign, a leading space or an
    // overflowing number fails as well.
    if (text.empty() || ec != std::errc() || stop != end || n < 1 || n > kHighestSerialNumber) return 0;
    return n;
}

SerialNumberRequest SerialNumberRequestOf(const std::vector<std::string>& args) {
    if (args.empty()) return {};
    const std::string& last = args.back();
    if (last == kAsk) return {SerialNumberRequest::Kind::Ask, 0};
    if (!last.starts_with(kGiven)) return {};
    const std::uint32_t n = ParseSerialNumber(last.substr(kGiven.size()));
    // Zero means unusable, so "SetSN=0" gives no request.
    if (n == 0) return {};
    return {SerialNumberRequest::Kind::Given, n};
}

} // namespace isp
