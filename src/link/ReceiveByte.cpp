#include "link/ReceiveByte.h"

#include "app/Tool.h"
#include "link/FrameKind.h"
#include "link/ReplyParsers.h"

namespace isp {

// Reads at most one raw byte per call, so false may only mean an unfinished frame. The byte that
// completes one can queue several, which later calls hand out.
bool ReceiveByte(Tool& tool, std::uint8_t& byte) {
    LinkState& link = tool.link;
    if (IsUsbDevice(tool)) return link.hid.take(byte);
    std::uint8_t raw = 0;
    if (tool.serial.RSread(raw))
        ParseReplyByte(link, ReplyKindOf(tool, tool.run.deviceType), raw, tool.options.CBnorvant2expanders.on());
    return link.ring.pop(byte);
}

std::uint8_t ReceivedSinceSend(const Tool& tool) { return tool.link.receivedCount; }

// A one-byte acknowledgement leaves the previous code standing, as does clearReceived.
std::uint8_t LastReplyCode(const Tool& tool) { return tool.link.lastReplyCode; }

void HidReportArrived(Tool& tool, std::uint8_t reportId, std::span<const std::uint8_t> data) {
    // With a serial port chosen, reports are dropped.
    if (!IsUsbDevice(tool)) return;
    switch (hidLayoutOf(tool.run.deviceType)) {
    case HidLayout::Chunked: tool.link.hid.acceptChunked(reportId, data); break;
    case HidLayout::Single: tool.link.hid.acceptSingle(reportId, data); break;
    case HidLayout::None: break;
    }
}

} // namespace isp
