/*
 * Writes an option region together with an answer computed from the boot loader's previous reply.
 * Each full reply becomes the input of the next answer, so the writes form a chain through
 * tool.regionReply.
 */
#include "programming/memory/RegionUpdate.h"

#include <vector>

#include "link/session/SendAndCollect.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::uint8_t kRegionWrite = 0xDD;
constexpr std::size_t kReplyLength = 4;
constexpr std::uint32_t kReplyWaitMs = 600;

} // namespace

std::uint32_t RegionAnswer(std::uint32_t previous, const RegionUpdateConstants& constants) {
    // Unsigned arithmetic wraps modulo 2^32 here, and the answer relies on that.
    std::uint32_t x = (previous ^ constants.answerSeed) * constants.answerMultiplier + constants.answerAddend;
    return x ^ (x >> 13);
}

void WriteRegion(Tool& tool, const std::string& wanted) {
    std::vector<std::uint8_t> command{kRegionWrite};
    command.insert(command.end(), wanted.begin(), wanted.end());
    const std::uint32_t answer = RegionAnswer(tool.regionReply, tool.settings.regionUpdate);
    for (int shift = 24; shift >= 0; shift -= 8) command.push_back(static_cast<std::uint8_t>(answer >> shift));
    const auto reply = SendAndCollect(tool, command, true, kReplyLength, false, kReplyWaitMs);
    // Without a full reply the stored value stays as it was, and the next answer starts from it
    // again.
    if (reply.size() != kReplyLength) return;
    std::uint32_t next = 0;
    for (const std::uint8_t b : reply) next = next << 8 | b;
    tool.regionReply = next;
}

} // namespace isp
