#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/RunRequest.h"
#include "app/Startup.h"
#include "sim/UsbBus.h"
#include "support/ContainerFixture.h"
#include "support/ProgrammingFixture.h"
#include "support/SerialFixture.h"

namespace isp::test {

/// The program started as "isp 1 AUTO" with a container of one image, and simulated USB
/// devices on the bus of its HID library (COM1 is there too, for the port dialog of 159). The
/// console is written down line by line.
struct UsbRun : SerialFixture {
    explicit UsbRun(const std::vector<std::uint8_t>& image, std::vector<std::string> args = {"1", "AUTO"}) {
        tool.executablePath = writeContainer(dir / "isp", {entry(image, EntryKind::Sized)});
        tool.args = std::move(args);
        tool.hidLink.attach(&bus);
        tool.console.attach(transcript);
        host.onTick([this](std::uint32_t) { bus.poll(); });
        // A run that hangs is a failure, not a test that never ends.
        host.after(60 * 60 * 1000, [this] { tool.run.requestStop(); });
    }
    ~UsbRun() {
        tool.hidLink.forget(tool);
        tool.console.detach(transcript);
    }
    UsbRun(const UsbRun&) = delete;
    UsbRun& operator=(const UsbRun&) = delete;

    /// Puts a device holding `config`'s image on the bus under `path`.
    sim::UsbDevice& plug(sim::DeviceConfig config, const std::string& path) {
        return bus.add(std::make_unique<sim::UsbDevice>(host, tool.settings, std::move(config), path));
    }

    /// Runs the program's start-up and its automatic run; the exit code.
    std::uint32_t run() {
        startCommandLineRun(tool, startUp(tool));
        return tool.run.exitCode;
    }
    [[nodiscard]] bool showed(const std::string& text) const {
        for (const auto& line : transcript.lines)
            if (line.text == text || line.status == text) return true;
        return false;
    }
    [[nodiscard]] std::string console() const {
        std::string out;
        for (const auto& l : transcript.lines) out += l.text + " | " + l.status + "\n";
        return out;
    }

    TempDir dir;
    ConsoleTranscript transcript;
    sim::UsbBus bus;
};

} // namespace isp::test
