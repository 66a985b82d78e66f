/*
 * Wraps a payload in the frame of the device's family and writes it to the serial port. Raw
 * payloads skip the builder, the addressed and checked families clear old replies before they
 * write, and the text and Vg kinds are added and flushed without a pause. A refused payload
 * returns before the reply state is touched.
 */
#include "link/session/SendFrame.h"

#include <string_view>

#include "link/FrameBuilder.h"
#include "link/session/LinkSession.h"
#include "link/session/MappedType.h"
#include "link/session/ReceiveByte.h"

namespace isp {
namespace {

std::string_view asChars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void drainReplies(LinkSession& session) {
    session.link.accumulator.clear();
    session.link.receivedCount = 0;
    std::uint8_t dropped = 0;
    while (ReceiveByte(session, dropped)) {
    }
}

void writeWithPause(TAMRS& serial, std::span<const std::uint8_t> frame, std::uint16_t pauseMs) {
    // An empty frame must leave here: below, frame.size() - 1 would wrap around and last(1) would
    // reach outside the span.
    if (pauseMs == 0 || frame.empty()) {
        serial.RSwrite(asChars(frame));
        return;
    }
    serial.RSwrite(asChars(frame.first(frame.size() - 1)));
    serial.RSclear(pauseMs);
    serial.RSwrite(asChars(frame.last(1)));
}

} // namespace

bool SendFrame(LinkSession& session, std::span<const std::uint8_t> payload, std::uint16_t pauseMs) {
    const FrameKind kind = FrameKindOf(session, session.run.deviceType);
    if (kind == FrameKind::Raw) {
        // The payload is the frame: no copy on the path every boot-loader packet takes.
        if (payload.size() > maxPayload(kind)) return false;
        // Nothing is drained on this path, so replies already received stay readable after a raw
        // frame.
        writeWithPause(session.serial, payload, pauseMs);
        return true;
    }
    FrameBytes frame;
    if (!BuildFrame(kind, {session.run.busAddress, session.run.deviceType}, payload, frame)) return false;
    switch (kind) {
    case FrameKind::Addressed16:
    case FrameKind::Sum8:
    case FrameKind::SLink:
    case FrameKind::Crc32:
    case FrameKind::Addressed0:
        drainReplies(session);
        writeWithPause(session.serial, frame.span(), pauseMs);
        break;
    case FrameKind::HexText:
    case FrameKind::Vg:
        session.serial.RSadd(asChars(frame.span()));
        session.serial.RSflush();
        break;
    case FrameKind::Raw: break;
    }
    return true;
}

} // namespace isp
