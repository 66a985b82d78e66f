/*
 * Frames a payload for the device's family and writes it to the serial port. The frame kind
 * decides the path: Raw payloads go out as they are, binary frames first discard old reply bytes,
 * and HexText and Vg frames go through the port's add and flush calls.
 */
#include "link/SendFrame.h"

#include <string_view>

#include "app/Tool.h"
#include "link/FrameBuilder.h"
#include "link/ReceiveByte.h"

namespace isp {
namespace {

std::string_view asChars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Bytes left from an earlier exchange would otherwise be read as the answer to the frame about to
// go out.
void drainReplies(Tool& tool) {
    tool.link.accumulator.clear();
    tool.link.receivedCount = 0;
    std::uint8_t dropped = 0;
    while (ReceiveByte(tool, dropped)) {
    }
}

void writeWithPause(TAMRS& serial, std::span<const std::uint8_t> frame, std::uint16_t pauseMs) {
    // An empty frame has no last byte to hold back, and its size minus one would wrap.
    if (pauseMs == 0 || frame.empty()) {
        serial.RSwrite(asChars(frame));
        return;
    }
    serial.RSwrite(asChars(frame.first(frame.size() - 1)));
    serial.RSclear(pauseMs);
    serial.RSwrite(asChars(frame.last(1)));
}

} // namespace

bool SendFrame(Tool& tool, std::span<const std::uint8_t> payload, std::uint16_t pauseMs) {
    const FrameKind kind = FrameKindOf(tool, tool.run.deviceType);
    if (kind == FrameKind::Raw) {
        // The payload is the frame: no copy on the path every boot-loader packet takes.
        if (payload.size() > maxPayload(kind)) return false;
        writeWithPause(tool.serial, payload, pauseMs);
        return true;
    }
    FrameBytes frame;
    if (!BuildFrame(kind, {tool.run.busAddress, tool.run.deviceType}, payload, frame)) return false;
    switch (kind) {
    case FrameKind::Addressed16:
    case FrameKind::Sum8:
    case FrameKind::SLink:
    case FrameKind::Crc32:
    case FrameKind::Addressed0:
        drainReplies(tool);
        writeWithPause(tool.serial, frame.span(), pauseMs);
        break;
    case FrameKind::HexText:
    case FrameKind::Vg:
        // `pauseMs` has no effect on this path.
        tool.serial.RSadd(asChars(frame.span()));
        tool.serial.RSflush();
        break;
    case FrameKind::Raw: break;
    }
    return true;
}

} // namespace isp
