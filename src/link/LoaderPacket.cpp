#include "link/LoaderPacket.h"

#include "link/PacketCheck.h"

namespace isp {
namespace {

void pushStuffed(FrameBytes& out, std::uint8_t sent) {
    out.push(sent);
    if (sent == 0x00) out.push(0x55);
}

} // namespace

bool BuildLoaderPacket(std::span<const std::uint8_t> payload, LinkScrambler& scrambler, FrameBytes& out) {
    out.clear();
    if (payload.size() > 255) return false;
    const auto length = static_cast<std::uint8_t>(payload.size());
    PacketCheck check;
    check.add(length);
    out.push(0x00);
    out.push(0x00);
    out.push(0x00);
    pushStuffed(out, length);
    for (std::uint8_t b : payload) {
        check.add(b);
        pushStuffed(out, scrambler.scramble(b));
    }
    // The check registers are final before either is scrambled: they cover plain bytes only.
    const std::uint8_t c1 = check.r1;
    const std::uint8_t c2 = check.r2;
    pushStuffed(out, scrambler.scramble(c1));
    pushStuffed(out, scrambler.scramble(c2));
    out.push(0x00);
    out.push(0x69);
    return true;
}

} // namespace isp
