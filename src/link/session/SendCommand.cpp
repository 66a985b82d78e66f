#include "link/session/SendCommand.h"

#include <charconv>
#include <string>

#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/HidReports.h"
#include "link/LoaderPacket.h"
#include "link/session/LinkSession.h"
#include "link/session/MappedType.h"
#include "link/session/SendFrame.h"
#include "platform/Hex.h"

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
bool refuse(LinkSession& session, std::span<const std::uint8_t> payload, const std::string& why) {
    std::string line = "Command";
    if (!payload.empty()) line += " " + HexByte(payload[0]);
    line += " not sent: " + why;
    if (session.console.LastText() != line) session.console.AMadd(line);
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

bool writeReport(LinkSession& session, HidDevice& device, std::span<const std::uint8_t> report) {
    if (device.writeReport(report)) return true;
    const HidError error = device.lastError();
    session.console.AMadd(hidWriteErrorText(error.text, error.code));
    return false;
}

bool sendHid(LinkSession& session, std::span<const std::uint8_t> payload) {
    session.link.hid.count = 0;
    if (session.hidDevice == nullptr) return false;
    HidDevice& device = *session.hidDevice;
    const std::uint16_t type = session.run.deviceType;
    if (hidLayoutOf(type) == HidLayout::Single) {
        const std::size_t reportLength = device.outputReportLength();
        const auto report = BuildSingleReport(payload, reportLength);
        if (!report.empty()) return writeReport(session, device, report);
        // The report's ID takes its first byte.
        const std::size_t room = reportLength > 0 ? reportLength - 1 : 0;
        return refuse(session, payload, tooLong(payload.size(), "the USB report", room));
    }
    FrameBytes message;
    if (session.run.hidPacketMode) {
        // Packets inside USB messages are never scrambled: the boot loader expects them plain.
        LinkScrambler plain;
        FrameBytes packet;
        if (!BuildLoaderPacket(payload, plain, packet))
            return refuse(session, payload, tooLong(payload.size(), "a packet", kMaxPayload));
        if (deviceTraits(type).reachedThroughModule) message.push(kForwardMark);
        message.append(packet.span());
    } else if (payload.size() > kMaxChunkedData) {
        return refuse(session, payload, tooLong(payload.size(), "a USB message", kMaxChunkedData));
    } else {
        message.append(payload);
    }
    const auto reports = BuildChunkedReports(message.span(), session.run.hidRestartMark);
    if (reports.empty()) return refuse(session, payload, tooLong(message.size(), "a USB message", kMaxChunkedData));
    session.run.hidRestartMark = false;
    bool allWritten = true;
    for (const auto& report : reports) allWritten = writeReport(session, device, report) && allWritten;
    return allWritten;
}

bool sendCrc32(LinkSession& session, std::span<const std::uint8_t> payload, std::uint8_t level) {
    if (payload.size() > kMaxPayload) return refuse(session, payload, tooLong(payload.size(), "a frame", kMaxPayload));
    FrameBytes framed;
    if (level == 1 || level == 2) {
        framed.push(kCrcMarker);
        framed.push(static_cast<std::uint8_t>(0xE0 + level));
    }
    framed.push(kCrcMarker);
    framed.append(payload);
    session.link.pendingLevel = level;
    return SendFrame(session, framed.span(), 0);
}

bool sendPieces(LinkSession& session, std::span<const std::uint8_t> packet) {
    bool sent = true;
    for (std::size_t at = 0; at < packet.size(); at += kPacketPieceLimit + 1)
        sent = SendFrame(session, packet.subspan(at, std::min(kPacketPieceLimit + 1, packet.size() - at)), 0) && sent;
    return sent;
}

bool sendPacket(LinkSession& session, std::span<const std::uint8_t> payload, std::uint8_t level) {
    LinkScrambler scrambler = scramblerOf(session);
    FrameBytes packet;
    if (!BuildLoaderPacket(payload, scrambler, packet))
        return refuse(session, payload, tooLong(payload.size(), "a packet", kMaxPayload));
    if (level == 1) {
        // The whole inner packet rides in one outer packet. Sending pieces of it unwrapped
        // would hand a fragment to the first processor and a cut packet to the second. Its
        // stuffing grows with the zero bytes the scrambler happens to make, so a command
        // refused now may fit after the next agreement of the scrambler.
        FrameBytes inner;
        inner.push(kForwardMark);
        inner.append(packet.span());
        if (!BuildLoaderPacket(inner.span(), scrambler, packet))
            return refuse(session, payload, tooLong(inner.size(), "a packet for processor 2", kMaxPayload));
    }
    session.run.scrambleState = scrambler.state;
    return sendPieces(session, packet.span());
}

} // namespace

LinkScrambler scramblerOf(const LinkSession& session) {
    return {session.run.scrambleOn, session.run.scrambleState, session.settings.link.scramblerStep};
}

std::uint8_t Scramble(LinkSession& session, std::uint8_t b) {
    LinkScrambler scrambler = scramblerOf(session);
    const std::uint8_t sent = scrambler.scramble(b);
    session.run.scrambleState = scrambler.state;
    return sent;
}

bool SendCommand(LinkSession& session, std::span<const std::uint8_t> payload, std::uint8_t level) {
    if (session.link.idleTicks != 0) session.link.idleTicks = 1;
    if (session.firmware.image.kind == EntryKind::PartTable) level = session.run.partIndex;
    if (IsUsbDevice(session)) return sendHid(session, payload);
    switch (FrameKindOf(session, session.run.deviceType)) {
    case FrameKind::Addressed16:
    case FrameKind::Sum8:
    case FrameKind::SLink:
    case FrameKind::Addressed0: return SendFrame(session, payload, 0);
    case FrameKind::Crc32: return sendCrc32(session, payload, level);
    case FrameKind::Raw:
    case FrameKind::HexText:
    case FrameKind::Vg: return sendPacket(session, payload, level);
    }
    return false;
}

} // namespace isp
