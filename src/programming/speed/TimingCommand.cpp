/*
 * Sends the boot loader of a sized image the timing command that its layout plan calls for: a
 * fixed form, a counted form or nothing. Other image kinds, and layouts without a plan, return
 * before anything is sent.
 */
#include "programming/speed/TimingCommand.h"

#include <array>

#include "programming/memory/LayoutPlan.h"
#include "programming/run/CommandWithAck.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 2> kFixedTiming = {0x5A, 0x08};
constexpr std::uint8_t kCountedTiming = 0x8A;

} // namespace

void TimingCommand(Tool& tool, std::uint16_t n) {
    const FirmwareImage& image = tool.firmware.image;
    if (image.kind != EntryKind::Sized) return;
    const LayoutPlan* plan = findLayoutPlan(image.layout);
    if (plan == nullptr) return;
    // The doubled count is cut to 16 bits, so n has to stay below 32768 here.
    if (tool.run.device.deviceClock24) n = static_cast<std::uint16_t>(2 * n);
    switch (plan->timing) {
    case TimingForm::None: return;
    case TimingForm::Fixed: CommandWithAck(tool, kFixedTiming, false, 0); return;
    case TimingForm::Counted: {
        // The count travels as its 16-bit complement: n = 1000 gives 0xFC18, sent as 8A 18 FC.
        const auto value = static_cast<std::uint16_t>(0x10000 - n);
        const std::array<std::uint8_t, 3> command = {kCountedTiming, static_cast<std::uint8_t>(value),
                                                     static_cast<std::uint8_t>(value >> 8)};
        CommandWithAck(tool, command, false, 0);
        return;
    }
    }
}

} // namespace isp
