#pragma once
#include <string>
#include <utility>

#include "link/session/SendCommand.h"
#include "sim/Device.h"
#include "support/ByteText.h"
#include "support/SerialFixture.h"

namespace isp::test {

/// A tool on a simulated line with a simulated device at the far end, both in virtual time:
/// every tick services the line and lets the device do what is due.
struct DeviceFixture : SerialFixture {
    explicit DeviceFixture(sim::DeviceConfig config, Settings settings = loadSettings())
        : SerialFixture({"COM1"}, std::move(settings)), device(host, line.device(), tool.settings, std::move(config)) {
        host.onTick([this](std::uint32_t) { device.poll(); });
        // A device that restarts behind a USB serial converter takes the tool's port with it.
        device.onPortPresence = [this](bool present) { line.host().setPresent("COM1", present); };
        tool.run.deviceType = device.config().type;
        tool.run.serialChosen = 1;
    }

    /// The tool's waits sleep as the program's do, woken by the line and the device's timers.
    void wakeOnlyWhenDue() {
        SerialFixture::wakeOnlyWhenDue([this] { return device.nextDueMs(); });
    }

    /// Opens the tool's port at `baud` bit/s.
    void toolListensAt(std::uint32_t baud, char parity = 'N') {
        open("COM1", static_cast<std::uint16_t>(115200 / baud), parity);
    }
    /// Raw bytes from the tool, as a frame of the Raw family is sent.
    void toolSends(const Bytes& bytes) { tool.serial.RSwrite(std::string(bytes.begin(), bytes.end())); }
    /// A boot-loader command as the tool sends it (a packet, scrambled while the tool's
    /// scrambler is on).
    void command(const Bytes& payload, std::uint8_t level = 0) { SendCommand(tool, payload, level); }
    /// What reaches the tool within `ms` virtual milliseconds.
    Bytes received(std::uint32_t ms) {
        Bytes out;
        for (std::uint32_t t = 0; t < ms; ++t) {
            host.sleepMs(1);
            std::uint8_t b = 0;
            while (tool.serial.RSread(b)) out.push_back(b);
        }
        return out;
    }
    /// The answer to one command, within `ms`.
    Bytes ask(const Bytes& payload, std::uint32_t ms = 200, std::uint8_t level = 0) {
        received(1);
        command(payload, level);
        return received(ms);
    }

    sim::Device device;
};

} // namespace isp::test
