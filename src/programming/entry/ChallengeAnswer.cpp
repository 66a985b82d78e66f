/*
 * Finds a 12-byte challenge in a stream of received bytes and computes the answer to it. The
 * collector keeps partial text between calls, so bytes must be fed in order of arrival; the answer
 * depends on nothing but its three arguments.
 */
#include "programming/entry/ChallengeAnswer.h"

#include <algorithm>
#include <string_view>

#include "link/Wrapping.h"

namespace isp {
namespace {

constexpr std::string_view kHead = "ISP";
constexpr std::uint8_t kCR = 0x0D;
constexpr int kRounds = 9;
constexpr std::size_t kFirstMixed = 3;
constexpr std::size_t kLastMixed = 10;

std::uint8_t swapHalves(std::uint8_t b) { return static_cast<std::uint8_t>(b << 4 | b >> 4); }

std::uint8_t lowerCase(std::uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + 32) : b; }

} // namespace

std::optional<Challenge> ChallengeCollector::feed(std::uint8_t byte) {
    text_.push_back(static_cast<char>(byte));
    while (!text_.empty() && !kHead.starts_with(std::string_view(text_).substr(0, kHead.size()))) text_.erase(0, 1);
    Challenge challenge{};
    if (text_.size() < challenge.size()) return std::nullopt;
    const bool complete = static_cast<std::uint8_t>(text_.back()) == kCR;
    if (complete) std::copy(text_.begin(), text_.end(), challenge.begin());
    text_.clear();
    return complete ? std::optional(challenge) : std::nullopt;
}

Challenge ChallengeAnswer(const Challenge& challenge, std::uint8_t state, std::uint8_t addend) {
    Challenge answer = challenge;
    for (std::size_t i = 0; i < kHead.size(); ++i) answer[i] = lowerCase(answer[i]);
    std::uint8_t s = state;
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = kFirstMixed; i <= kLastMixed; ++i) {
            answer[i] = wrapAdd<std::uint8_t>(swapHalves(answer[i]), s);
            // The state chains through bytes and rounds: 0x41 with state 0x10 becomes 0x14 + 0x10
            // = 0x24, and the next state is 0xDB + `addend`.
            s = wrapAdd<std::uint8_t>(static_cast<std::uint8_t>(255 - answer[i]), addend);
        }
    }
    return answer;
}

} // namespace isp
