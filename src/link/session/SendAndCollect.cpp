#include "link/session/SendAndCollect.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "devices/DeviceTable.h"
#include "link/FrameBytes.h"
#include "link/FrameKind.h"
#include "link/session/DeviceAnswerLimit.h"
#include "link/session/LinkSession.h"
#include "link/session/MappedType.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/SendFrame.h"
#include "platform/Hex.h"

namespace isp {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::size_t kMaxReply = 255;
constexpr std::uint32_t kHeadroomMs = 200;

/// "No complete 11-byte answer to the request 59": what a repetition waits for. The request's
/// first bytes name it; the line stays within the console's width.
std::string missingAnswer(std::span<const std::uint8_t> payload, std::size_t expectedLength) {
    constexpr std::size_t kNamingBytes = 4;
    std::string text = "No complete " + std::to_string(expectedLength) + "-byte answer to the request";
    for (const std::uint8_t b : payload.first(std::min(payload.size(), kNamingBytes))) text += " " + HexByte(b);
    return text;
}

} // namespace

std::vector<std::uint8_t> SendAndCollect(LinkSession& session, std::span<const std::uint8_t> payload, bool viaCommand,
                                         std::size_t expectedLength, bool retryUntilComplete, std::uint32_t waitMs,
                                         bool silenceOnlyRetries) {
    LinkRunState& run = session.run;
    // A single report is offered whole, its zero fill included: the reply is its first bytes,
    // and the fill must not make a complete reply look too long.
    const bool wholeReports = IsUsbDevice(session) && hidLayoutOf(session.run.deviceType) == HidLayout::Single;
    FrameBytes message;
    const std::uint16_t type = run.deviceType;
    if (deviceTraits(type).frame == FrameKind::Crc32 && session.link.markerFlag) message.push(kMarker);
    message.append(payload.first(std::min(payload.size(), FrameBytes::kCapacity - message.size())));
    // The repetition ends in an automatic run once the device answer limit has passed.
    std::optional<DeviceAnswerLimit> limit;
    if (retryUntilComplete) limit.emplace(session, missingAnswer(payload, expectedLength));
    std::vector<std::uint8_t> collected;
    bool sent = false;
    do {
        if (std::exchange(sent, true) && limit->exhausted()) return {};
        if (viaCommand) SendCommand(session, message.span(), 0);
        else SendFrame(session, message.span(), 0);
        collected.clear();
        run.timeoutMs = waitMs + kHeadroomMs;
        do {
            // Every byte there was taken below; those still missing are yet to cross the line.
            const std::size_t missing = expectedLength > collected.size() ? expectedLength - collected.size() : 0;
            Pump(session, Wake::countdownBelow(kHeadroomMs).needingBytes(static_cast<std::uint32_t>(missing)));
            if (run.timedOut) return {};
            std::uint8_t b = 0;
            while ((!wholeReports || collected.size() < expectedLength) && ReceiveByte(session, b))
                if (collected.size() < kMaxReply) collected.push_back(b);
        } while (collected.size() != expectedLength && run.timeoutMs >= kHeadroomMs);
        if (silenceOnlyRetries && (!collected.empty() || ReceivedSinceSend(session) > 0)) break;
    } while (collected.size() != expectedLength && retryUntilComplete);
    return collected;
}

} // namespace isp
