#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "link/FrameKind.h"

namespace isp::sim {

/// One frame as a device of the family received it.
struct ReceivedFrame {
    std::vector<std::uint8_t> payload;
    std::uint16_t address = 0; ///< the bus address the frame carried (addressed families)
    std::uint8_t typeByte = 0; ///< Vg: 01 or 03
};

/// A device's frame receiver for one family: it finds frames in the byte stream from the
/// tool, checks them and hands out their payloads. Bytes that make no valid frame are
/// skipped one at a time until a frame start lines up. Raw devices get every byte as a
/// one-byte frame.
class FrameReceiver {
public:
    explicit FrameReceiver(FrameKind kind) : kind_(kind) {}

    std::optional<ReceivedFrame> feed(std::uint8_t b);
    /// Drops a frame in progress: the line paused in the middle of it.
    void forget() { buffer_.clear(); }

    /// Frames whose checks failed, for tests that garble the line.
    [[nodiscard]] unsigned rejected() const { return rejected_; }

private:
    /// The total length of the frame at the front, 0 while its header is incomplete, or
    /// nothing when the front cannot start a frame.
    std::optional<std::size_t> frameLength() const;
    std::optional<ReceivedFrame> decode() const;

    FrameKind kind_;
    std::vector<std::uint8_t> buffer_;
    unsigned rejected_ = 0;
};

} // namespace isp::sim
