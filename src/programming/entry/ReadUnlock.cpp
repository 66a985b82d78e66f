/*
 * Sends two acknowledged 9-byte commands, the second carrying the bitwise complement of the first
 * one's data. Images of other kinds, layouts or older loader versions need neither and count as
 * success.
 */
#include "programming/entry/ReadUnlock.h"

#include <array>

#include "programming/run/CommandWithAck.h"
#include "programming/run/Tool.h"

namespace isp {

bool ReadUnlock(Tool& tool) {
    const FirmwareImage& image = tool.firmware.image;
    RunState& run = tool.run;
    if (image.kind != EntryKind::Sized || (image.layout != 65'536 && image.layout != 32'768) ||
        run.device.ispVersion < "103")
        return true;
    const auto& sums = tool.settings.readUnlock;
    std::uint8_t rest = image.layout == 65'536 ? sums.sum65536 : sums.sum32768;
    std::array<std::uint8_t, 9> open{'('};
    std::array<std::uint8_t, 9> inverted{'T'};
    for (std::size_t i = 1; i < open.size(); ++i) {
        // Seven bytes are random and the eighth is the remainder, so the data sums to the layout's
        // value modulo 256: for 100, with random bytes adding up to 40, it is 60.
        open[i] = i < open.size() - 1 ? static_cast<std::uint8_t>(tool.host.random(256)) : rest;
        rest = static_cast<std::uint8_t>(rest - open[i]);
        inverted[i] = static_cast<std::uint8_t>(~open[i]);
    }
    CommandWithAck(tool, open, false, 0);
    if (run.timedOut) return false;
    CommandWithAck(tool, inverted, false, 0);
    return !run.timedOut;
}

} // namespace isp
