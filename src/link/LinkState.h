#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "link/FrameAccumulator.h"
#include "link/HidReports.h"
#include "link/ReplyRing.h"

namespace isp {

/// Everything the link layer keeps between calls: the receive path's buffers and the few
/// flags that tie a reply to the command that asked for it.
struct LinkState {
    ReplyRing ring;
    FrameAccumulator accumulator;
    std::uint8_t receivedCount = 0; ///< raw bytes collected since the last send; stops at 255

    /// The characters of a hexadecimal-text reply at positions 1..1024 (index 0 unused).
    std::array<std::uint8_t, 1025> text{};
    std::uint16_t textCount = 0;

    HidInput hid;

    std::uint8_t pendingLevel = 0; ///< forwarding level of the last Crc32 command, until its reply
    bool markerFlag = false;       ///< Crc32 replies carry FF before their data
    std::uint8_t lastReplyCode = 0;

    /// Timer ticks since the last command while the keep-alive runs; 0 when it is off.
    std::uint16_t idleTicks = 0;

    /// The received input as the previous pump left it: bytes held for reading (port, decoded
    /// replies, USB message) and bytes the port had handed out. A wait that is reading them,
    /// or bytes that came in since, keep the next pass from sleeping.
    struct InputMark {
        std::size_t waiting = 0;
        std::uint32_t taken = 0;
        bool operator==(const InputMark&) const = default;
    };
    InputMark inputAfterPump;

    /// Forgets every received byte: ring, frame, text and USB message alike.
    void clearReceived() {
        ring.clear();
        accumulator.clear();
        receivedCount = 0;
        textCount = 0;
        hid.count = 0;
    }
};

} // namespace isp
