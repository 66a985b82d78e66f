/*
 * Merges two input paths into one byte stream. USB reports are stored by HidReportArrived and
 * taken from link.hid, while serial bytes pass through a reply parser and are popped from
 * link.ring.
 */
#include "link/session/ReceiveByte.h"

#include "link/FrameKind.h"
#include "link/ReplyParsers.h"
#include "link/session/LinkSession.h"
#include "link/session/MappedType.h"

namespace isp {

bool ReceiveByte(LinkSession& session, std::uint8_t& byte) {
    LinkState& link = session.link;
    if (IsUsbDevice(session)) return link.hid.take(byte);
    std::uint8_t raw = 0;
    // The ring is popped even when the port had nothing, since bytes parsed in earlier calls may
    // still wait there.
    if (session.serial.RSread(raw))
        ParseReplyByte(link, ReplyKindOf(session, session.run.deviceType), raw, session.options.CBnorvant2expanders.on());
    return link.ring.pop(byte);
}

std::uint8_t ReceivedSinceSend(const LinkSession& session) { return session.link.receivedCount; }

std::uint8_t LastReplyCode(const LinkSession& session) { return session.link.lastReplyCode; }

void HidReportArrived(LinkSession& session, std::uint8_t reportId, std::span<const std::uint8_t> data) {
    if (!IsUsbDevice(session)) return;
    switch (hidLayoutOf(session.run.deviceType)) {
    case HidLayout::Chunked: session.link.hid.acceptChunked(reportId, data); break;
    case HidLayout::Single: session.link.hid.acceptSingle(reportId, data); break;
    case HidLayout::None: break;
    }
}

} // namespace isp
