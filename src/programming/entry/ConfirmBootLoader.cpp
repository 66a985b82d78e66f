/*
 * Decides whether the boot loader just entered has confirmed itself, by comparing the latest
 * received characters with a text chosen by the stored image size. Device traits determine whether
 * a confirmation is expected at all and whether it must be asked for first. The wait shares the
 * run's countdown and time-out flag with the code that pumps events.
 */
#include "programming/entry/ConfirmBootLoader.h"

#include <string>
#include <string_view>

#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/session/MappedType.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

/// The confirmation text by the stored size of the image (its data and 4-byte check).
struct Confirmation {
    std::int32_t storedLength;
    std::string_view text;
};
// Matched by exact size and case; a size without a row expects the usual text.
constexpr Confirmation kBySize[] = {
    {29636, "ISP-Ready"},   {54980, "ISP-Ready"},   {59204, "ISP-Ready"},   {63428, "ISP-Ready"},
    {118340, "ISP-Ready"},  {120452, "ISP-Ready"},  {122884, "ISP-Ready"},  {253508, "ISP-Ready"},
    {261956, "ISP-Ready"},  {532292, "ISP-Ready"},  {1051716, "ISP-Ready"}, {1051844, "ISP-Ready"},
    {1064516, "ISP-Ready"}, {1068740, "ISP-Ready"}, {2145860, "ISP-Ready"}, {6475, "ISP READY"},
    {8523, "ISP READY"},    {28676, "ISP READY"},   {33867, "ISP READY"},   {34923, "ISP READY"},
    {57348, "ISP READY"},   {67659, "ISP READY"},   {105675, "ISP READY"},  {132075, "ISP READY"},
    {135243, "ISP READY"},  {137355, "ISP READY"},
};
constexpr std::string_view kUsual = "ISP ready";
// Images of 524,288 bytes: their boot loaders vary the start of the text.
constexpr std::int32_t kLooseLength = 524292;
constexpr std::string_view kLooseText = "SP-Ready";

// The three full texts are 9 characters long, so a window of 9 can be compared whole. The loose
// text has 8 and may sit at either offset within it.
constexpr std::size_t kKept = 9;
// The wait starts at 1400 and ends once the countdown is below 200, which leaves about 1200 ms for
// the text.
constexpr std::uint32_t kCountdownMs = 1400;
constexpr std::uint32_t kWaitEndsBelowMs = 200;

// False means there is nothing to wait for, which the caller reports as success. The restart flag
// matters just for types marked `NotUnderRestart`.
bool applies(const Tool& tool, const DeviceTraits& traits) {
    if (IsUsbDevice(tool) || traits.confirm == ConfirmRule::Never) return false;
    return !(tool.run.entry.restartEntry && traits.confirm == ConfirmRule::NotUnderRestart);
}

/// Whether the last bytes received are the confirmation the image's boot loader gives.
bool confirms(std::int32_t storedLength, std::string_view last) {
    if (storedLength == kLooseLength) return last.find(kLooseText) != std::string_view::npos;
    std::string_view expected = kUsual;
    for (const Confirmation& c : kBySize)
        if (c.storedLength == storedLength) expected = c.text;
    return last == expected;
}

} // namespace

bool ConfirmBootLoader(Tool& tool) {
    RunState& run = tool.run;
    const DeviceTraits& traits = deviceTraits(MappedType(tool, run.deviceType));
    if (!applies(tool, traits)) return true;
    if (!traits.confirmUnasked) SendFrame(tool, tool.settings.entry.startRequest, 0);

    const std::int32_t storedLength = tool.firmware.image.storedLength;
    std::string last;
    run.timeoutMs = kCountdownMs;
    while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs) {
        Pump(tool, Wake::countdownBelow(kWaitEndsBelowMs));
        std::uint8_t b = 0;
        // Received bytes are drained before the countdown is looked at again, so a text already in
        // the buffer still counts when time runs out.
        while (ReceiveByte(tool, b)) {
            last.push_back(static_cast<char>(b));
            // Dropping the oldest characters lets the text be recognised after any amount of other
            // output.
            if (last.size() > kKept) last.erase(0, last.size() - kKept);
            if (!confirms(storedLength, last)) continue;
            if (traits.confirmShowsAddress && !run.entry.restartEntry)
                tool.console.AMstatus("ok #" + std::to_string(run.busAddress), 4, AttrNormal);
            else
                tool.console.AMstatus("ok", 4, AttrNormal);
            return true;
        }
    }
    return false;
}

} // namespace isp
