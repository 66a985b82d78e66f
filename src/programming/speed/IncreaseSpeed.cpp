/*
 * Moves the serial link to the speed listed for the device's type: it sends the request until the
 * module answers "+", then closes the port, waits and opens it at the new divisor. True also
 * covers the cases where the speed stays as it is; false follows a stop, a missing answer or a
 * port that does not open.
 */
#include "programming/speed/IncreaseSpeed.h"

#include <array>

#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/WaitMs.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeeds.h"

namespace isp {
namespace {

constexpr int kTries = 4;
constexpr int kReopenOnTry = 3;
constexpr std::uint32_t kAckWaitMs = 1000;
constexpr std::uint32_t kRetryPauseMs = 750;
constexpr std::uint32_t kClosedMs = 750;
constexpr std::uint16_t kSettleMs = 500;
constexpr std::uint32_t kHeadroomMs = 200;

/// Waits for "+" for about a second.
bool acknowledged(Tool& tool) {
    RunState& run = tool.run;
    // The countdown starts at 1200 ms and the wait ends below 200, which gives the second and
    // leaves timedOut for a stop.
    run.timeoutMs = kAckWaitMs + kHeadroomMs;
    do {
        Pump(tool, Wake::countdownBelow(kHeadroomMs));
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b))
            if (b == '+') return true;
    } while (!run.timedOut && run.timeoutMs >= kHeadroomMs);
    return false;
}

} // namespace

bool IncreaseSpeed(Tool& tool) {
    RunState& run = tool.run;
    // Type 79 alone is never asked, whatever its module says.
    if (tool.options.CBslow.on() || run.deviceType == 79 || run.device.ispVersion < "106") return true;
    const auto increase = SpeedIncreaseFor(run.deviceType);
    if (!increase || increase->word == run.speedWord) return true;
    tool.console.AMadd("Increase RS speed");
    // The word goes low byte first: 0x1234 would be sent as 0x34, 0x12.
    const std::array<std::uint8_t, 3> request = {':', static_cast<std::uint8_t>(increase->word),
                                                 static_cast<std::uint8_t>(increase->word >> 8)};
    bool done = false;
    for (int attempt = 1; attempt <= kTries && !done; ++attempt) {
        // Tries 1 and 2 go out at the current speed, tries 3 and 4 at the new one.
        if (attempt == kReopenOnTry) tool.serial.RSinit(increase->divisor, 'N');
        SendCommand(tool, request, 0);
        done = acknowledged(tool);
        if (run.timedOut) return false;
        if (!done) WaitMs(tool, kRetryPauseMs, true);
        if (run.timedOut) return false;
    }
    if (!done) {
        tool.console.AMstatus("ERROR", 4, AttrBoldRed);
        return false;
    }
    // The port is closed and opened afresh even when the third try has already set the new
    // divisor.
    tool.serial.RSdone();
    WaitMs(tool, kClosedMs, false);
    if (run.timedOut) return false;
    if (!tool.serial.RSinit(increase->divisor, 'N')) {
        tool.console.AMstatus("ERROR", 4, AttrBoldRed);
        tool.console.AMadd("The port could not be opened again: " + tool.serial.lastOpenError());
        return false;
    }
    tool.serial.RSclear(kSettleMs);
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

} // namespace isp
