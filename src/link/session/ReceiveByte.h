#pragma once
#include <cstdint>
#include <span>

namespace isp {

struct LinkSession;

/// The next reply byte, if one is there; never waits. On the serial path each call also reads
/// at most one byte from the port and feeds it to the reply parser of the device's family.
/// On the USB path it hands out the bytes of the last input message.
bool ReceiveByte(LinkSession& session, std::uint8_t& byte);

/// Raw bytes collected since the last framed send or FlushLink, 0..255. More than one
/// device answering shows as more bytes than one reply has.
std::uint8_t ReceivedSinceSend(const LinkSession& session);

/// The first byte of the last multi-byte reply of the Crc32 and Addressed0 families.
std::uint8_t LastReplyCode(const LinkSession& session);

/// One input report of the selected USB device (`data` follows the report ID), kept for
/// ReceiveByte in the layout of the device's type. Ignored when the device is not on USB.
void HidReportArrived(LinkSession& session, std::uint8_t reportId, std::span<const std::uint8_t> data);

} // namespace isp
