#include "programming/SerialNumberStep.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/Tool.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"
#include "link/SendFrame.h"
#include "programming/LineSpeed.h"
#include "programming/SerialAuthorisation.h"
#include "programming/SerialNumberReply.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 4> kAsk = {0xFF, '#', '?', '\r'};
constexpr std::uint16_t kDivisor = bps(4800);
constexpr unsigned kTries = 7;
constexpr std::uint32_t kSettleMs = 60;
constexpr std::uint32_t kReplyLimitMs = 800;
// Two replies agreeing on the number and its check: one alone may be a garbled line.
constexpr std::size_t kAgreeingBytes = 14;

std::vector<std::uint8_t> ask(Tool& tool) {
    RunState& run = tool.run;
    tool.serial.RSinit(kDivisor, 'N');
    tool.serial.RSclear(kSettleMs);
    SendFrame(tool, kAsk, 0);
    std::vector<std::uint8_t> reply;
    run.timeoutMs = kReplyLimitMs;
    while (!run.timedOut && reply.size() < kSerialNumberReplyLength) {
        Pump(tool);
        std::uint8_t b = 0;
        while (reply.size() < kSerialNumberReplyLength && ReceiveByte(tool, b)) reply.push_back(b);
    }
    return reply;
}

bool agree(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return a.size() >= kAgreeingBytes && b.size() >= kAgreeingBytes &&
           std::equal(a.begin(), a.begin() + kAgreeingBytes, b.begin());
}

} // namespace

bool SerialNumberStep(Tool& tool) {
    RunState& run = tool.run;
    tool.console.AMadd("Reading serial number");
    std::vector<std::uint8_t> previous;
    std::optional<SerialNumberReply> read;
    for (unsigned t = 0; t < kTries && !read; ++t) {
        std::vector<std::uint8_t> reply = ask(tool);
        if (run.stopRequested) return false;
        // A reply cut short by its countdown is no reply; the next try starts afresh.
        const bool inTime = !run.timedOut;
        run.timedOut = false;
        if (inTime && agree(reply, previous)) read = ParseSerialNumberReply(reply);
        previous = std::move(reply);
    }
    if (!read) {
        tool.console.AMstatus("?", 4, AttrNormal);
        return false;
    }
    tool.console.AMstatus("ok", 4, AttrNormal);

    // A new number ("SetSN", "SetSN=n" as the last argument) is written with this value and
    // read back. Writing needs a service station and the in-house permission server; until
    // that server is built here, every write request is ignored, as without a service station.
    [[maybe_unused]] const std::uint32_t authorisation = SerialAuthorisation(read->k, tool.settings.serialNumber);

    const bool valid = IsValidSerialNumber(*read);
    tool.console.AMstatus("SN = " + SerialNumberText(*read), 0, valid ? AttrBoldBlue : AttrBoldRed);
    return true;
}

} // namespace isp
