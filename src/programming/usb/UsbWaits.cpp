/*
 * Waits for a reply text or for a restarting USB device by pumping the link until the condition
 * holds or the run's countdown ends it. Both functions overwrite run.timeoutMs.
 */
#include "programming/usb/UsbWaits.h"

#include <string>

#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::uint32_t kWaitEndsBelowMs = 200;

} // namespace

bool AwaitReplyText(Tool& tool, std::string_view text, std::uint32_t ms) {
    RunState& run = tool.run;
    std::string received;
    // The wait ends once the countdown drops below 200, so 600 ms starts it at 800.
    run.timeoutMs = ms + kWaitEndsBelowMs;
    while (run.timeoutMs >= kWaitEndsBelowMs) {
        Pump(tool, Wake::countdownBelow(kWaitEndsBelowMs));
        if (run.timedOut) return false;
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) received.push_back(static_cast<char>(b));
        // Searching everything gathered finds a text split across reports.
        if (received.find(text) != std::string::npos) return true;
    }
    return false;
}

bool AwaitUsbReturn(Tool& tool, std::uint32_t limitMs) {
    RunState& run = tool.run;
    HidLink& hid = tool.hidLink;
    // Must come first: the loop below ends as soon as a device is selected.
    hid.forget(tool);
    hid.AwaitingHidReturn = true;
    run.timeoutMs = limitMs;
    while (!hid.selected()) {
        Pump(tool, Wake::onEvent());
        if (run.timedOut) {
            hid.AwaitingHidReturn = false;
            return false;
        }
    }
    return true;
}

} // namespace isp
