#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/FrameBytes.h"
#include "link/FrameKind.h"

namespace isp {

/// What a frame carries besides its payload.
struct FrameTarget {
    std::uint16_t busAddress = 0; ///< address of the bus families
    std::uint16_t deviceType = 0; ///< picks the type byte of a Vg frame
};

/// The longest payload a kind carries: every framed kind keeps its frame within 255 bytes;
/// text, Vg and raw frames carry any payload of up to 255 bytes.
std::size_t maxPayload(FrameKind kind);

/// Builds the frame of `kind` around `payload` into `out`. Returns false, leaving `out` empty,
/// when the payload is too long for the kind: a truncated command must never reach a device.
bool BuildFrame(FrameKind kind, const FrameTarget& target, std::span<const std::uint8_t> payload, FrameBytes& out);

} // namespace isp
