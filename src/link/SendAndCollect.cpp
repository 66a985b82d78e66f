/*
 * Sends a request and gathers its reply in two nested loops. The inner one pumps and empties
 * ReceiveByte until the length fits or the countdown falls below the headroom; the outer one
 * repeats the same message if the caller wants a complete reply. Each send clears the collected
 * bytes and sets the countdown anew, so attempts never mix.
 */
#include "link/SendAndCollect.h"

#include <algorithm>

#include "app/Tool.h"
#include "link/FrameBytes.h"
#include "link/FrameKind.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"
#include "link/SendCommand.h"
#include "link/SendFrame.h"

namespace isp {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::size_t kMaxReply = 255;
constexpr std::uint32_t kHeadroomMs = 200;

} // namespace

std::vector<std::uint8_t> SendAndCollect(Tool& tool, std::span<const std::uint8_t> payload, bool viaCommand,
                                         std::size_t expectedLength, bool retryUntilComplete, std::uint32_t waitMs) {
    RunState& run = tool.run;
    // A single report is offered whole, its zero fill included: the reply is its first bytes,
    // and the fill must not make a complete reply look too long.
    const bool wholeReports = IsUsbDevice(tool) && hidLayoutOf(tool.run.deviceType) == HidLayout::Single;
    FrameBytes message;
    const std::uint16_t type = run.deviceType;
    if (type >= 166 && type <= 168 && tool.link.markerFlag) message.push(kMarker);
    message.append(payload.first(std::min(payload.size(), FrameBytes::kCapacity - message.size())));
    std::vector<std::uint8_t> collected;
    do {
        if (viaCommand) SendCommand(tool, message.span(), 0);
        else SendFrame(tool, message.span(), 0);
        collected.clear();
        // With a `waitMs` of 300 the countdown starts at 500 and the wait ends below 200. That
        // ordinary end keeps what was collected, while `timedOut` returns nothing.
        run.timeoutMs = waitMs + kHeadroomMs;
        do {
            Pump(tool, Wake::countdownBelow(kHeadroomMs));
            if (run.timedOut) return {};
            std::uint8_t b = 0;
            while ((!wholeReports || collected.size() < expectedLength) && ReceiveByte(tool, b))
                if (collected.size() < kMaxReply) collected.push_back(b);
        } while (collected.size() != expectedLength && run.timeoutMs >= kHeadroomMs);
    } while (collected.size() != expectedLength && retryUntilComplete);
    return collected;
}

} // namespace isp
