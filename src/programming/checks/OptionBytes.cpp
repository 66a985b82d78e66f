/*
 * Sends two commands that open and select the option bytes, then reads them in up to three
 * attempts and turns the reply into the outcome of the checks. A stop is tested after every
 * exchange, before the reply is looked at, so it is reported as Stopped and not as a failed read.
 */
#include "programming/checks/OptionBytes.h"

#include <array>

#include "link/session/SendAndCollect.h"
#include "platform/Hex.h"
#include "programming/run/CommandWithAck.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 2> kOpen = {'8', 'V'};
constexpr std::array<std::uint8_t, 2> kSelect = {'6', 0xAE};
constexpr std::array<std::uint8_t, 1> kRead = {'5'};
constexpr int kTries = 3;

// Indexes three bytes without a check, so the caller must test the size first.
bool expected(const std::vector<std::uint8_t>& r) { return r[0] == 0x05 && (r[1] == 0xAE || r[1] == 0xA6) && r[2] == 0x82; }

} // namespace

ChecksOutcome CheckOptionBytes(Tool& tool) {
    const FirmwareImage& image = tool.firmware.image;
    if (image.kind != EntryKind::Sized || (image.layout != 28'672 && image.layout != 57'344)) return ChecksOutcome::Continue;
    RunState& run = tool.run;
    CommandWithAck(tool, kOpen, false, 0);
    if (run.timedOut) return ChecksOutcome::Stopped;
    CommandWithAck(tool, kSelect, false, 0);
    if (run.timedOut) return ChecksOutcome::Stopped;
    tool.console.AMadd("Option registers");
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const auto reply = SendAndCollect(tool, kRead, true, 3, false, 1000);
        if (run.timedOut) return ChecksOutcome::Stopped;
        // Only a reply of the wrong length is retried. Three bytes decide at once: 05 00 82 fails
        // on the first attempt.
        if (reply.size() != 3) continue;
        if (expected(reply)) {
            tool.console.AMstatus("ok", 4, AttrNormal);
            return ChecksOutcome::Continue;
        }
        tool.console.AMstatus("(0x" + HexByte(reply[0]) + ", 0x" + HexByte(reply[1]) + ", 0x" + HexByte(reply[2]) + ")  ?",
                              4, AttrBoldRed);
        run.timeoutMs = 0;
        return ChecksOutcome::Failed;
    }
    tool.console.AMstatus("?", 4, AttrBoldRed);
    return ChecksOutcome::Failed;
}

} // namespace isp
