/*
 * Pumps the session against the host's clock until a given text has arrived or a HID link is
 * selected again; a missing text just yields false, while a missing device also sets
 * `run.timedOut`.
 */
#include "programming/UsbWaits.h"

#include <string>

#include "app/Tool.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"

namespace isp {

bool AwaitReplyText(Tool& tool, std::string_view text, std::uint32_t ms) {
    RunState& run = tool.run;
    std::string received;
    const std::uint32_t start = tool.host.tickMs();
    while (tool.host.tickMs() - start < ms) {
        Pump(tool);
        if (run.timedOut) return false;
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) received.push_back(static_cast<char>(b));
        // The search covers everything received since the call, so a text split between two pumps
        // is still found.
        if (received.find(text) != std::string::npos) return true;
    }
    return false;
}

bool AwaitUsbReturn(Tool& tool, std::uint32_t limitMs) {
    RunState& run = tool.run;
    HidLink& hid = tool.hidLink;
    hid.forget(tool);
    hid.AwaitingHidReturn = true;
    const std::uint32_t start = tool.host.tickMs();
    while (!hid.selected()) {
        Pump(tool);
        if (run.timedOut || tool.host.tickMs() - start >= limitMs) {
            hid.AwaitingHidReturn = false;
            run.timedOut = true;
            return false;
        }
    }
    return true;
}

} // namespace isp
