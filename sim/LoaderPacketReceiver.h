#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/DeviceScrambler.h"

namespace isp::sim {

/// What a boot loader made of one packet: the plain payload, and whether its check held.
struct ReceivedPacket {
    std::vector<std::uint8_t> payload;
    bool checkOk = false;
};

/// The boot loader's packet receiver. Packets start with 00 00 00 and end with 00 69; after
/// every 00 between them a 55 follows that is not data. Data and check bytes are unscrambled
/// one by one as they come, so the shared scrambler state moves exactly as the tool's did.
class LoaderPacketReceiver {
public:
    explicit LoaderPacketReceiver(DeviceScrambler& scrambler) : scrambler_(scrambler) {}

    /// Feeds one byte from the line; returns a packet when this byte ended one. A packet that
    /// breaks off (a start inside it, a bad end) is dropped and the receiver waits for a start.
    std::optional<ReceivedPacket> feed(std::uint8_t b);

    /// Forgets a packet in progress and waits for the next start.
    void reset() { restart(false); }

private:
    enum class Stage { Start, Length, Body, End };

    void restart(bool sawZero);
    std::optional<ReceivedPacket> takeLogical(std::uint8_t value);

    DeviceScrambler& scrambler_;
    Stage stage_ = Stage::Start;
    unsigned zeros_ = 0;     ///< 00 bytes in a row while waiting for a start
    bool afterZero_ = false; ///< the last byte inside a packet was 00
    std::uint8_t length_ = 0;
    std::vector<std::uint8_t> plain_;
    std::uint8_t r1_ = 0, r2_ = 0;
    std::uint8_t checks_[2] = {};
    unsigned checkCount_ = 0;
};

} // namespace isp::sim
