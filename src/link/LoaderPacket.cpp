#include "link/LoaderPacket.h"

#include "link/PacketCheck.h"

namespace isp {

bool BuildLoaderPacket(std::span<const std::uint8_t> payload, LinkScrambler& scrambler, FrameBytes& out) {
    out.clear();
    if (payload.size() > 255) return false;
    // Local copies: stores into the packet bytes could otherwise alias the state and the
    // write position, and every byte would reload them from memory.
    LinkScrambler s = scrambler;
    PacketCheck check;
    std::uint8_t* const start = out.room();
    std::uint8_t* p = start;
    auto put = [&p](std::uint8_t sent) {
        *p++ = sent;
        if (sent == 0x00) *p++ = 0x55;
    };
    const auto length = static_cast<std::uint8_t>(payload.size());
    *p++ = 0x00;
    *p++ = 0x00;
    *p++ = 0x00;
    check.add(length);
    put(length);
    for (std::uint8_t b : payload) {
        check.add(b);
        put(s.scramble(b));
    }
    // The check registers are final before either is scrambled: they cover plain bytes only.
    const std::uint8_t c1 = check.r1;
    const std::uint8_t c2 = check.r2;
    put(s.scramble(c1));
    put(s.scramble(c2));
    *p++ = 0x00;
    *p++ = 0x69;
    out.commit(static_cast<std::size_t>(p - start));
    scrambler = s;
    return true;
}

} // namespace isp
