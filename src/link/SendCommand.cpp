#include "link/SendCommand.h"

#include <charconv>
#include <string>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/Hex.h"
#include "link/HidReports.h"
#include "link/LoaderPacket.h"
#include "link/SendFrame.h"

namespace isp {
namespace {

constexpr std::uint8_t kForwardMark = 0xE1;
constexpr std::uint8_t kCrcMarker = 0xFF;
// A packet longer than this goes out in pieces of one byte more.
constexpr std::size_t kPacketPieceLimit = 248;
// Frames and packets carry a length byte.
constexpr std::size_t kMaxPayload = 255;

/// A command that cannot go out says why on the console, once for refusals in a row (a
/// command with acknowledgement tries four times before it asks the operator).
bool refuse(Tool& tool, std::span<const std::uint8_t> payload, const std::string& why) {
    std::string line = "Command";
    if (!payload.empty()) line += " " + HexByte(payload[0]);
    line += " not sent: " + why;
    if (tool.console.LastText() != line) tool.console.AMadd(line);
    return false;
}

/// "270 bytes, a packet for processor 2 holds 255": short enough for the console's width.
std::string tooLong(std::size_t size, std::string_view holder, std::size_t most) {
    return std::to_string(size) + " bytes, " + std::string(holder) + " holds " + std::to_string(most);
}

// The system's text and its code in hexadecimal, as the console shows every write failure.
std::string hidWriteErrorText(const std::string& systemText, std::uint32_t code) {
    char hex[8];
    const auto end = std::to_chars(std::begin(hex), std::end(hex), code, 16).ptr;
    return "WRITE ERROR: " + systemText + " (" + std::string(hex, end) + ")";
}

bool writeReport(Tool& tool, HidDevice& device, std::span<const std::uint8_t> report) {
    if (device.writeReport(report)) return true;
    const HidError error = device.lastError();
    tool.console.AMadd(hidWriteErrorText(error.text, error.code));
    return false;
}

bool sendHid(Tool& tool, std::span<const std::uint8_t> payload) {
    tool.link.hid.count = 0;
    if (tool.hidDevice == nullptr) return false;
    HidDevice& device = *tool.hidDevice;
    const std::uint16_t type = tool.run.deviceType;
    if (hidLayoutOf(type) == HidLayout::Single) {
        const std::size_t reportLength = device.outputReportLength();
        const auto report = BuildSingleReport(payload, reportLength);
        if (!report.empty()) return writeReport(tool, device, report);
        // The report's ID takes its first byte.
        const std::size_t room = reportLength > 0 ? reportLength - 1 : 0;
        return refuse(tool, payload, tooLong(payload.size(), "the USB report", room));
    }
    FrameBytes message;
    if (tool.run.hidPacketMode) {
        // Packets inside USB messages are never scrambled: the boot loader expects them plain.
        LinkScrambler plain;
        FrameBytes packet;
        if (!BuildLoaderPacket(payload, plain, packet))
            return refuse(tool, payload, tooLong(payload.size(), "a packet", kMaxPayload));
        if (deviceTraits(type).reachedThroughModule) message.push(kForwardMark);
        message.append(packet.span());
    } else if (payload.size() > kMaxChunkedData) {
        return refuse(tool, payload, tooLong(payload.size(), "a USB message", kMaxChunkedData));
    } else {
        message.append(payload);
    }
    const auto reports = BuildChunkedReports(message.span(), tool.run.hidRestartMark);
    if (reports.empty()) return refuse(tool, payload, tooLong(message.size(), "a USB message", kMaxChunkedData));
    tool.run.hidRestartMark = false;
    bool allWritten = true;
    for (const auto& report : reports) allWritten = writeReport(tool, device, report) && allWritten;
    return allWritten;
}

bool sendCrc32(Tool& tool, std::span<const std::uint8_t> payload, std::uint8_t level) {
    if (payload.size() > kMaxPayload) return refuse(tool, payload, tooLong(payload.size(), "a frame", kMaxPayload));
    FrameBytes framed;
    if (level == 1 || level == 2) {
        framed.push(kCrcMarker);
        framed.push(static_cast<std::uint8_t>(0xE0 + level));
    }
    framed.push(kCrcMarker);
    framed.append(payload);
    tool.link.pendingLevel = level;
    return SendFrame(tool, framed.span(), 0);
}

bool sendPieces(Tool& tool, std::span<const std::uint8_t> packet) {
    bool sent = true;
    for (std::size_t at = 0; at < packet.size(); at += kPacketPieceLimit + 1)
        sent = SendFrame(tool, packet.subspan(at, std::min(kPacketPieceLimit + 1, packet.size() - at)), 0) && sent;
    return sent;
}

bool sendPacket(Tool& tool, std::span<const std::uint8_t> payload, std::uint8_t level) {
    LinkScrambler scrambler = scramblerOf(tool);
    FrameBytes packet;
    if (!BuildLoaderPacket(payload, scrambler, packet))
        return refuse(tool, payload, tooLong(payload.size(), "a packet", kMaxPayload));
    if (level == 1) {
        // The whole inner packet rides in one outer packet. Sending pieces of it unwrapped
        // would hand a fragment to the first processor and a cut packet to the second. Its
        // stuffing grows with the zero bytes the scrambler happens to make, so a command
        // refused now may fit after the next agreement of the scrambler.
        FrameBytes inner;
        inner.push(kForwardMark);
        inner.append(packet.span());
        if (!BuildLoaderPacket(inner.span(), scrambler, packet))
            return refuse(tool, payload, tooLong(inner.size(), "a packet for processor 2", kMaxPayload));
    }
    tool.run.scrambleState = scrambler.state;
    return sendPieces(tool, packet.span());
}

} // namespace

LinkScrambler scramblerOf(const Tool& tool) {
    return {tool.run.scrambleOn, tool.run.scrambleState, tool.settings.link.scramblerStep};
}

std::uint8_t Scramble(Tool& tool, std::uint8_t b) {
    LinkScrambler scrambler = scramblerOf(tool);
    const std::uint8_t sent = scrambler.scramble(b);
    tool.run.scrambleState = scrambler.state;
    return sent;
}

bool SendCommand(Tool& tool, std::span<const std::uint8_t> payload, std::uint8_t level) {
    if (tool.link.idleTicks != 0) tool.link.idleTicks = 1;
    if (tool.firmware.image.kind == EntryKind::PartTable) level = tool.run.partIndex;
    if (IsUsbDevice(tool)) return sendHid(tool, payload);
    switch (FrameKindOf(tool, tool.run.deviceType)) {
    case FrameKind::Addressed16:
    case FrameKind::Sum8:
    case FrameKind::SLink:
    case FrameKind::Addressed0: return SendFrame(tool, payload, 0);
    case FrameKind::Crc32: return sendCrc32(tool, payload, level);
    case FrameKind::Raw:
    case FrameKind::HexText:
    case FrameKind::Vg: return sendPacket(tool, payload, level);
    }
    return false;
}

} // namespace isp
