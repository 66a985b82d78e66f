#include "programming/entry/SealedExchange.h"

#include <string_view>

#include "link/SealedPacket.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::uint32_t kReceiveCountdownMs = 1400;
constexpr std::uint32_t kReceiveEndsBelowMs = 200;

} // namespace

bool SendSealed(Tool& tool, std::span<const std::uint8_t> payload) {
    const std::vector<std::uint8_t> packet = buildSealedPacket(
        tool.settings.sealed.sendKey, payload, [&tool] { return static_cast<std::uint8_t>(tool.host.random(256)); });
    if (packet.empty()) return false;
    // These families take their packets unframed. Written whole: a packet of a long payload
    // is longer than the 255 bytes of a frame.
    tool.serial.RSwrite(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
    return true;
}

std::vector<std::uint8_t> ReceiveSealed(Tool& tool) {
    RunState& run = tool.run;
    SealedPacketReader reader(tool.settings.sealed.receiveKey);
    run.timeoutMs = kReceiveCountdownMs;
    while (!run.timedOut && run.timeoutMs >= kReceiveEndsBelowMs) {
        Pump(tool, Wake::countdownBelow(kReceiveEndsBelowMs));
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b))
            if (auto payload = reader.feed(b)) return *std::move(payload);
    }
    return {};
}

} // namespace isp
