#pragma once
#include <vector>

#include "sim/FrameReceiver.h"
#include "sim/LoaderPacketReceiver.h"
#include "support/ByteText.h"

namespace isp::test {

/// The frames a device of the family reads from a byte stream.
inline std::vector<sim::ReceivedFrame> framesOf(FrameKind kind, const Bytes& stream, unsigned* rejected = nullptr) {
    sim::FrameReceiver receiver(kind);
    std::vector<sim::ReceivedFrame> frames;
    for (std::uint8_t b : stream)
        if (auto frame = receiver.feed(b)) frames.push_back(*frame);
    if (rejected != nullptr) *rejected = receiver.rejected();
    return frames;
}

/// The packets a boot loader reads from a byte stream, unscrambling with `scrambler`.
inline std::vector<sim::ReceivedPacket> packetsOf(const Bytes& stream, sim::DeviceScrambler scrambler = {}) {
    sim::LoaderPacketReceiver receiver(scrambler);
    std::vector<sim::ReceivedPacket> packets;
    for (std::uint8_t b : stream)
        if (auto packet = receiver.feed(b)) packets.push_back(*packet);
    return packets;
}

} // namespace isp::test
