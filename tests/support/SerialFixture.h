#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "programming/run/Tool.h"
#include "sim/SerialLine.h"
#include "support/ScriptedOperator.h"
#include "support/VirtualHost.h"

namespace isp::test {

/// A tool whose serial port is wired to a simulated line in virtual time. The line is
/// serviced on every tick, so the device end hears bytes while the tool merely waits.
struct SerialFixture {
    explicit SerialFixture(std::vector<std::string> ports = {"COM1"}, Settings settings = loadSettings())
        : tool(host, op, std::move(settings)) {
        line.host().answerTo(std::move(ports));
        tool.serial.attach(line.host());
        host.onTick([this](std::uint32_t) { line.service(); });
        line.device().onReceive = [this](std::uint8_t b, const sim::LineSettings&) { heard.push_back(char(b)); };
        line.device().onModemLine = [this](sim::ModemLine which, bool on) {
            modemEvents.push_back(std::string(which == sim::ModemLine::Dtr ? "DTR" : "RTS") + (on ? "+" : "-"));
        };
    }

    /// Opens `port` at the given settings through the component, as a run does.
    bool open(const std::string& port = "COM1", std::uint16_t divisor = 1, char parity = 'N') {
        tool.serial.SelectedPort = port;
        return tool.serial.RSinit(divisor, parity);
    }

    /// The tool's waits sleep as the program's do: until their own limit, the next byte on the
    /// line, or the time `alsoDue` names (a simulated device's next timer), whichever is first.
    void wakeOnlyWhenDue(std::function<std::optional<std::uint32_t>()> alsoDue = {}) {
        host.sleepUntilDue([this, alsoDue]() -> std::optional<std::uint32_t> {
            std::optional<std::uint32_t> due = alsoDue ? alsoDue() : std::nullopt;
            if (const auto arrival = line.nextArrivalNs()) {
                const std::uint64_t now = line.nowNs();
                const auto inMs = static_cast<std::uint32_t>(*arrival > now ? (*arrival - now + 999'999) / 1'000'000 : 0);
                const std::uint32_t at = host.tickMs() + inMs;
                if (!due || static_cast<std::int32_t>(at - *due) < 0) due = at;
            }
            return due;
        });
    }

    /// Everything the tool can read now.
    std::string drain() {
        std::string out;
        std::uint8_t b = 0;
        while (tool.serial.RSread(b)) out.push_back(char(b));
        return out;
    }

    VirtualHost host;
    ScriptedOperator op;
    Tool tool;
    sim::SerialLine line{host};
    std::string heard;                    ///< bytes the device end received
    std::vector<std::string> modemEvents; ///< "DTR+", "RTS-", ... as the device saw them
};

} // namespace isp::test
