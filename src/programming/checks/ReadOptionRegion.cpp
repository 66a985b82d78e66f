/*
 * Requests the option region until three replies of full length in succession are equal, then
 * stores that reply and derives the word's text and letter from it. Agreement alone decides
 * success, so a reply without the "REG" form is still accepted but yields no text.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "link/session/SendAndCollect.h"
#include "platform/Hex.h"
#include "programming/checks/OptionRegisters.h"
#include "programming/checks/OptionWords.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 1> kRegionRequest = {0xDD};
constexpr std::size_t kRegionLength = 12; // "REG", the option word, AA
constexpr std::uint32_t kReplyWaitMs = 600;
constexpr int kRequests = 8;
constexpr unsigned kEqualNeeded = 3;
constexpr std::uint16_t kDrainMs = 60;

/// Takes the word of an accepted reply into the run.
void takeRegion(RunState& run, const std::vector<std::uint8_t>& reply) {
    // The raw reply is kept whatever it holds, and the old text goes before the early returns, so
    // no earlier word outlives a new reading. The letter is left as it was on those returns.
    run.device.optionRegion.assign(reply.begin(), reply.end());
    run.device.optionText.clear();
    const bool isRegion = std::equal(reply.begin(), reply.begin() + 3, "REG") && reply[11] == 0xAA;
    if (!isRegion) return;
    const auto word = std::span(reply).subspan(3, 8);
    if (std::ranges::all_of(word, [](std::uint8_t b) { return b == 0xFF; })) return;
    run.request.optionLetter = '?';
    for (std::uint8_t b : word) run.device.optionText += HexByte(b);
    for (const OptionWord& known : KnownOptionWords()) {
        // After a match the text carries its suffix, such as "0100000000000000 = W", and can equal
        // no later row.
        if (run.device.optionText != known.digits) continue;
        run.device.optionText += std::string(" = ") + known.letter;
        run.request.optionLetter = known.letter;
    }
}

} // namespace

bool ReadOptionRegion(Tool& tool) {
    RunState& run = tool.run;
    std::vector<std::uint8_t> previous;
    unsigned equal = 0;
    for (int request = 0; request < kRequests; ++request) {
        tool.serial.RSclear(kDrainMs);
        const auto reply = SendAndCollect(tool, kRegionRequest, true, kRegionLength, false, kReplyWaitMs);
        if (run.timedOut) return false;
        // A reply of another length uses up a request but keeps the count: A, nothing, A, A still
        // succeeds.
        if (reply.size() != kRegionLength) continue;
        equal = reply == previous ? equal + 1 : 1;
        previous = reply;
        if (equal < kEqualNeeded) continue;
        takeRegion(run, reply);
        return true;
    }
    return false;
}

} // namespace isp
