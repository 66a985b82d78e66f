/*
 * Rebuilds packets from a byte stream with a small state machine. `feed` handles the zeros that
 * mark starts, ends and stuffing, and passes each remaining byte to `takeLogical`, which sorts it
 * into length, data or check. The scrambler is shared and advances with every data and check byte,
 * and dropping a packet does not turn it back.
 */
#include "sim/LoaderPacketReceiver.h"

namespace isp::sim {
namespace {

std::uint8_t rotl(std::uint8_t v) { return static_cast<std::uint8_t>(v << 1 | v >> 7); }

} // namespace

void LoaderPacketReceiver::restart(bool sawZero) {
    stage_ = Stage::Start;
    zeros_ = sawZero ? 1 : 0;
    afterZero_ = false;
}

// The check registers start at 49 and 247 and run over the length and the plain data.
std::optional<ReceivedPacket> LoaderPacketReceiver::takeLogical(std::uint8_t value) {
    if (stage_ == Stage::Length) {
        length_ = value;
        plain_.clear();
        r1_ = 49;
        r2_ = 247;
        checkCount_ = 0;
    } else if (plain_.size() < length_) {
        value = scrambler_.unscramble(value);
        plain_.push_back(value);
    } else {
        // Check bytes are unscrambled but return early, so they do not enter the registers they
        // are compared with.
        checks_[checkCount_++] = scrambler_.unscramble(value);
        if (checkCount_ == 2) stage_ = Stage::End;
        return std::nullopt;
    }
    // For a length of 2, `r1_` goes from 49 to 98 + 2 + 9 = 109 and `r2_` from 247 to 160.
    r1_ = static_cast<std::uint8_t>(rotl(r1_) + value + 9);
    r2_ = rotl(static_cast<std::uint8_t>((r2_ + 91) ^ value));
    stage_ = Stage::Body;
    return std::nullopt;
}

std::optional<ReceivedPacket> LoaderPacketReceiver::feed(std::uint8_t b) {
    switch (stage_) {
    case Stage::Start:
        if (b == 0x00) {
            ++zeros_;
            return std::nullopt;
        }
        // Fewer than three zeros in a row make no start, and the count begins anew.
        if (zeros_ < 3) {
            zeros_ = 0;
            return std::nullopt;
        }
        stage_ = Stage::Length;
        // Four zeros and a 55: the fourth was a length of 0, stuffed.
        return takeLogical(zeros_ >= 4 && b == 0x55 ? 0x00 : b);
    case Stage::Length:
    case Stage::Body:
        if (afterZero_) {
            afterZero_ = false;
            if (b == 0x55) return takeLogical(0x00);
            restart(b == 0x00);
            return std::nullopt;
        }
        if (b == 0x00) {
            afterZero_ = true;
            return std::nullopt;
        }
        return takeLogical(b);
    case Stage::End:
        if (!afterZero_) {
            afterZero_ = b == 0x00;
            if (!afterZero_) restart(false);
            return std::nullopt;
        }
        const bool ended = b == 0x69;
        restart(b == 0x00);
        if (!ended) return std::nullopt;
        // `restart` leaves the data, checks and registers alone, so they can still be read here. A
        // failed check still yields the packet, marked as such.
        return ReceivedPacket{plain_, checks_[0] == r1_ && checks_[1] == r2_};
    }
    return std::nullopt;
}

} // namespace isp::sim
