/*
 * Finds which addresses on the expander bus are occupied, by asking whole groups of addresses at
 * once and narrowing down where something answers. The mask scan halves 1,024 addresses level by
 * level into a caller's table; the range scan first settles a group address, then splits 0 to 126
 * recursively and marks the slot table. Both send a question, listen briefly and judge by how many
 * bytes came back, not by their content. A stop makes each step return early, and the callers pass
 * that up.
 */
#include "programming/bus/ExpanderScan.h"

#include <optional>
#include <string>

#include "link/session/DeviceAnswerLimit.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::uint32_t kListenStartMs = 280;
constexpr std::uint32_t kListenEndMs = 200;
constexpr std::uint16_t kAddresses = 1024;
constexpr unsigned kLevels = 10;
constexpr unsigned kMaskTries = 3;
/// A mask question counts as answered from two bytes on: a lone byte is line noise.
constexpr unsigned kAnswerBytes = 2;
constexpr std::uint16_t kRangeTop = 126;
constexpr std::int32_t kRangeCount = kRangeTop + 1;
constexpr unsigned kProbeMin = 2;
constexpr unsigned kProbeMax = 5;
constexpr std::uint16_t kGroupBit = 0x8000;
constexpr std::size_t kVersionReplySize = 11;

// Both values travel high byte first. The pump before sending lets a stop take effect before
// another question goes out; the answer's bytes are drained here and judged afterwards through
// `ReceivedSinceSend`.
bool ask(Tool& tool, std::uint8_t command, std::uint16_t a, std::uint16_t b) {
    const std::uint8_t frame[] = {command, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a),
                                  static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)};
    Pump(tool, Wake::atOnce());
    if (tool.run.timedOut) return false;
    SendFrame(tool, frame, 0);
    return ListenBriefly(tool);
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

/// "V", digit, ".", two digits, type, a value and its complement.
bool validProbeReply(const std::vector<std::uint8_t>& r) {
    // The size test comes first because it guards the indexing. The casts matter: `~` works on
    // int, so ~0x12 is negative and equals the byte 0xED only after narrowing.
    return r.size() == kVersionReplySize && r[0] == 'V' && isDigit(r[1]) && r[2] == '.' && isDigit(r[3]) &&
           isDigit(r[4]) && r[7] == static_cast<std::uint8_t>(~r[9]) && r[8] == static_cast<std::uint8_t>(~r[10]);
}

/// The top probe: the highest address of 0..126 that does not answer "Y" with garbage.
bool probeGroupAddress(Tool& tool) {
    RunState& run = tool.run;
    tool.console.AMadd("Identification");
    tool.console.AMprogress(0, kRangeCount, 1);
    run.busAddress = kRangeTop;
    for (;;) {
        std::vector<std::uint8_t> previous;
        std::vector<std::uint8_t> reply;
        for (unsigned i = 0; i < kProbeMax; ++i) {
            const std::uint8_t y[] = {bus::kVersion};
            SendFrame(tool, y, 0);
            reply.clear();
            if (!ListenBriefly(tool, &reply)) return false;
            // Two equal replies in a row settle an address, after at most five tries. The minimum
            // of two keeps a silent first try from matching the still empty `previous`.
            if (i + 1 >= kProbeMin && reply == previous) break;
            previous = reply;
        }
        if (reply.empty() || validProbeReply(reply) || run.busAddress == 0) break;
        --run.busAddress;
    }
    // The bit marks the address as a group address: 126 becomes 0x807E. The slots are then
    // cleared, since the range scan only marks addresses that answer.
    tool.marks.groupAddress = static_cast<std::uint16_t>(run.busAddress | kGroupBit);
    run.busAddress = tool.marks.groupAddress;
    for (ExpanderSlot& slot : tool.expanders.entries) slot.type = ExpanderSlot::kAbsent;
    return true;
}

/// One range question, repeated until two outcomes in a row agree. Nothing after a stop, and
/// nothing when an automatic run reached the device answer limit with outcomes that never settle.
std::optional<bool> rangeAnswered(Tool& tool, std::uint16_t low, std::uint16_t high) {
    DeviceAnswerLimit limit(tool, "No steady answer on the bus to the range question " + std::to_string(low) + " to " +
                                      std::to_string(high), ResultClass::NoBootLoader);
    std::optional<bool> previous;
    for (;;) {
        if (!ask(tool, bus::kRangeQuestion, low, high)) return std::nullopt;
        const bool answered = ReceivedSinceSend(tool) > 0;
        // An empty `previous` equals neither true nor false, so at least two questions are asked.
        // The limit is consulted only after two outcomes differ.
        if (previous == answered) return answered;
        if (previous && limit.exhausted()) return std::nullopt;
        previous = answered;
    }
}

bool rangeScan(Tool& tool, std::uint16_t low, std::uint16_t high, std::int32_t& done) {
    const auto answered = rangeAnswered(tool, low, high);
    if (!answered) return false;
    // An answer from several addresses is split: 0 to 126 becomes 0 to 63 and 64 to 126, down to
    // single addresses. A silent range is dropped whole.
    if (*answered && low != high) {
        const auto middle = static_cast<std::uint16_t>((low + high) / 2);
        return rangeScan(tool, low, middle, done) && rangeScan(tool, static_cast<std::uint16_t>(middle + 1), high, done);
    }
    if (*answered) tool.expanders.entries[low].type = ExpanderSlot::kUnidentified;
    // A silent range counts with its full width, 63 for 64 to 126, and a single answering address
    // with 1, so a finished scan adds up to 127.
    done += *answered ? 1 : high - low + 1;
    tool.console.AMprogress(done, kRangeCount, 1);
    return true;
}

} // namespace

bool ListenBriefly(Tool& tool, std::vector<std::uint8_t>* reply) {
    RunState& run = tool.run;
    // This overwrites the countdown and leaves it below 200, so a caller that needs its own must
    // set it again afterwards.
    run.timeoutMs = kListenStartMs;
    do {
        Pump(tool, Wake::countdownBelow(kListenEndMs));
        if (run.timedOut) return false;
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b))
            if (reply != nullptr) reply->push_back(b);
    } while (run.timeoutMs >= kListenEndMs);
    return true;
}

bool MaskScan(Tool& tool, std::string_view statusText, std::array<std::uint16_t, 1024>& types, std::uint8_t command) {
    types.fill(ExpanderSlot::kUnidentified);
    tool.console.AMadd(statusText);
    for (unsigned level = 0; level < kLevels; ++level) {
        // Level 0 has step 512 and mask 512 and asks for values 0 and 512; level 9 has step 1 and
        // mask 1023, so each value is one address.
        const std::uint16_t step = kAddresses >> (level + 1);
        const auto mask = static_cast<std::uint16_t>(kAddresses - step);
        tool.console.AMprogress(static_cast<std::int32_t>(level), kLevels, 1);
        for (std::uint16_t value = 0; value < kAddresses; value += step) {
            bool possible = false;
            for (std::uint16_t a = value; a < value + step && !possible; ++a)
                possible = types[a] != ExpanderSlot::kAbsent;
            if (!possible) continue;
            bool answered = false;
            // Repeating matters because one unanswered question rules out the whole block, and
            // later levels skip blocks with no possible address left.
            for (unsigned t = 0; t < kMaskTries && !answered; ++t) {
                if (!ask(tool, command, mask, value)) return false;
                answered = ReceivedSinceSend(tool) >= kAnswerBytes;
            }
            if (!answered)
                for (std::uint16_t a = value; a < value + step; ++a) types[a] = ExpanderSlot::kAbsent;
        }
    }
    tool.console.AMprogress(100, 100, 1);
    return true;
}

bool RangeScanAll(Tool& tool) {
    std::int32_t done = 0;
    return probeGroupAddress(tool) && rangeScan(tool, 0, kRangeTop, done);
}

} // namespace isp
