#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/DeviceScrambler.h"
#include "sim/LoaderPacketReceiver.h"
#include "sim/SerialLine.h"

namespace isp::test {

/// A boot loader that announces itself with "????????" and agrees the scrambler state: it
/// unscrambles the tool's greeting from the shared start state, answers with four bytes and
/// its own state (lowest byte first), and sends the prompt for the "????????" that follows,
/// scrambled from that state. With `plain` it is the plain variant: "?" as announcement, an
/// unscrambled greeting, the prompt as answer.
class AnnouncingDevice {
public:
    AnnouncingDevice(sim::SerialLine::DeviceEnd& end, std::uint32_t baud, std::uint32_t startState,
                     std::uint32_t step, std::uint32_t ownState, bool plain = false)
        : end_(end), baud_(baud), ownState_(ownState), plain_(plain) {
        scrambler_ = {!plain, startState, step};
        end_.onReceive = [this](std::uint8_t b, const sim::LineSettings&) { onByte(b); };
    }

    /// Starts listening at the device's speed and announces.
    void announce() {
        end_.listen({baud_});
        end_.send(plain_ ? "?" : "????????");
    }

    std::vector<sim::ReceivedPacket> packets; ///< every packet it received, unscrambled
    bool prompted = false;                    ///< it sent the prompt

private:
    void onByte(std::uint8_t b) {
        auto packet = receiver_.feed(b);
        if (!packet) return;
        packets.push_back(*packet);
        if (!packet->checkOk) return;
        if (plain_ || packets.size() > 1) {
            prompted = true;
            end_.send("?");
            return;
        }
        std::string answer = "ISP!";
        for (int i = 0; i < 4; ++i) answer.push_back(static_cast<char>(ownState_ >> (8 * i)));
        scrambler_.state = ownState_;
        end_.send(answer);
    }

    sim::SerialLine::DeviceEnd& end_;
    std::uint32_t baud_;
    std::uint32_t ownState_;
    bool plain_;
    sim::DeviceScrambler scrambler_;
    sim::LoaderPacketReceiver receiver_{scrambler_};
};

} // namespace isp::test
